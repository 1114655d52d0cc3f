#include "workspace/UMsSqlLogonForm.h"

#include "db/UDAConnection.h"
#include "db/UDAError.h"
#include "db/UDBLogon.h"
#include "db/UDBObjectFactory.h"
#include "db/UMsSqlDBDictionary.h"
#include "db/UMsSqlDBLogonOption.h"
#include "workspace/UScreenScale.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

void TMsSqlLogonForm::Install() {
  TDBLogon::SetDialogMaker([](const QString& dbType) -> std::unique_ptr<TDBLogonDialogIntf> {
    if (TDBObjectFactory::GetDBTypeWord(dbType) != QLatin1String("MsSql")) return nullptr;
    return std::make_unique<TMsSqlLogonForm>();
  });
}

void TDropDownComboBox::showPopup() {
  emit DropDown();
  QComboBox::showPopup();
}

namespace {

template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QLabel* BuddyLabel(const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

TMsSqlLogonForm::TMsSqlLogonForm(QWidget* parent) : TDBLogonForm(parent) {
  setObjectName(QStringLiteral("MsSqlLogonForm"));
  const double scale = ScreenScale(this);
  const int fieldWidth = int(230 * scale);

  pgcLogon = Named(new QTabWidget(this), "pgcLogon");

  auto* logonPage = new QWidget;
  logonPage->setObjectName(QStringLiteral("tsLogon"));
  auto* form = new QFormLayout(logonPage);
  cbbRecentDatabases = Named(new QComboBox, "cbbRecentDatabases");
  cbbRecentDatabases->setEditable(false);
  cbbRecentDatabases->setMinimumWidth(fieldWidth);
  cbbRecentDatabases->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  edServer = Named(new QLineEdit(DefaultServer), "edServer");
  edtPort = Named(new QSpinBox, "edtPort");
  edtPort->setRange(0, 65535);
  edtPort->setValue(1433);
  cbbAuthentication = Named(new QComboBox, "cbbAuthentication");
  cbbAuthentication->addItems(
      {TMsSqlDBLogonOption::WindowsAuthentication, TMsSqlDBLogonOption::SqlServerAuthentication});
  cbbAuthentication->setCurrentIndex(0);
  edUsername = Named(new QLineEdit, "edUsername");
  edPassword = Named(new QLineEdit, "edPassword");
  edPassword->setEchoMode(QLineEdit::Password);
  chkSavePassword = Named(new QCheckBox(QStringLiteral("Save Password")), "chkSavePassword");
  cbbDatabase = Named(new TDropDownComboBox, "cbbDatabase");
  cbbDatabase->setEditable(true);
  cbbDatabase->setInsertPolicy(QComboBox::NoInsert);
  cbbDatabase->addItem(QStringLiteral("master"));
  cbbDatabase->setCurrentText(QStringLiteral("master"));
  form->addRow(BuddyLabel(QStringLiteral("Recent Databases"), cbbRecentDatabases), cbbRecentDatabases);
  form->addRow(BuddyLabel(QStringLiteral("Server"), edServer), edServer);
  form->addRow(BuddyLabel(QStringLiteral("Port"), edtPort), edtPort);
  form->addRow(BuddyLabel(QStringLiteral("Authentication"), cbbAuthentication), cbbAuthentication);
  form->addRow(BuddyLabel(QStringLiteral("Username"), edUsername), edUsername);
  form->addRow(BuddyLabel(QStringLiteral("Password"), edPassword), edPassword);
  form->addRow(QString(), chkSavePassword);
  form->addRow(BuddyLabel(QStringLiteral("Database"), cbbDatabase), cbbDatabase);
  pgcLogon->addTab(logonPage, QStringLiteral("Logon"));

  auto* sshPage = new QWidget;
  sshPage->setObjectName(QStringLiteral("tsSSH"));
  auto* sshForm = new QFormLayout(sshPage);
  chkUseSSH = Named(new QCheckBox(QStringLiteral("Use SSH Tunnel")), "chkUseSSH");
  edtSSHHost = Named(new QLineEdit, "edtSSHHost");
  edtSSHPort = Named(new QSpinBox, "edtSSHPort");
  edtSSHPort->setRange(1, 65535);
  edtSSHPort->setValue(22);
  edtSSHUser = Named(new QLineEdit, "edtSSHUser");
  edtSSHPassword = Named(new QLineEdit, "edtSSHPassword");
  edtSSHPassword->setEchoMode(QLineEdit::Password);
  chkSSHSavePassword = Named(new QCheckBox(QStringLiteral("Save SSH Password")), "chkSSHSavePassword");
  sshForm->addRow(QString(), chkUseSSH);
  sshForm->addRow(BuddyLabel(QStringLiteral("SSH Host"), edtSSHHost), edtSSHHost);
  sshForm->addRow(BuddyLabel(QStringLiteral("SSH Port"), edtSSHPort), edtSSHPort);
  sshForm->addRow(BuddyLabel(QStringLiteral("SSH User"), edtSSHUser), edtSSHUser);
  sshForm->addRow(BuddyLabel(QStringLiteral("SSH Password"), edtSSHPassword), edtSSHPassword);
  sshForm->addRow(QString(), chkSSHSavePassword);
  auto* sshNote =
      new QLabel(QStringLiteral("Through the tunnel the database port is reached on the SSH host itself;\n"
                                "the Server field is not used."));
  sshNote->setObjectName(QStringLiteral("lblSSHNote"));
  sshForm->addRow(sshNote);
  pgcLogon->addTab(sshPage, QStringLiteral("SSH"));

  lblConnect = Named(new QLabel(QStringLiteral("Not Connected"), this), "lblConnect");
  btnHelp = Named(new QPushButton(QStringLiteral("Help"), this), "btnHelp");
  btnConnect = Named(new QPushButton(QStringLiteral("Connect"), this), "btnConnect");
  btnConnect->setDefault(true);
  btnConnect->setAutoDefault(true);
  btnHelp->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(lblConnect, 1);
  buttons->addWidget(btnHelp);
  buttons->addWidget(btnConnect);
  auto* main = new QVBoxLayout(this);
  main->addWidget(pgcLogon);
  main->addLayout(buttons);
  // Fixed size: the layout's own, so nothing clips at other fonts.
  main->setSizeConstraint(QLayout::SetFixedSize);

  connect(cbbAuthentication, &QComboBox::currentIndexChanged, this, &TMsSqlLogonForm::cbbAuthenticationChange);
  connect(cbbDatabase, &TDropDownComboBox::DropDown, this, &TMsSqlLogonForm::cbbDatabaseDropDown);
  connect(chkUseSSH, &QCheckBox::toggled, this, &TMsSqlLogonForm::chkUseSSHClick);
  cbbAuthenticationChange();
  chkUseSSHClick();
}

TMsSqlDBLogonOption& TMsSqlLogonForm::SqlOptions() const {
  auto* options = dynamic_cast<TMsSqlDBLogonOption*>(DBLogonOption());
  if (options == nullptr) throw Exception(QStringLiteral("The SQL Server logon dialog needs SQL Server options."));
  return *options;
}

void TMsSqlLogonForm::ConnectionAssigned(TDAConnection*) {
  if (!FillRecentDatabases()) edServer->setText(NoEntriesServer);
}

void TMsSqlLogonForm::cbbAuthenticationChange() {
  const bool login = cbbAuthentication->currentIndex() != 0;
  for (QWidget* w : std::initializer_list<QWidget*>{edUsername, edPassword, chkSavePassword}) w->setEnabled(login);
  for (QLineEdit* edit : {edUsername, edPassword}) {
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, palette().color(login ? QPalette::Base : QPalette::Button));
    edit->setPalette(p);
  }
}

void TMsSqlLogonForm::chkUseSSHClick() {
  const bool on = chkUseSSH->isChecked();
  for (QWidget* w :
       std::initializer_list<QWidget*>{edtSSHHost, edtSSHPort, edtSSHUser, edtSSHPassword, chkSSHSavePassword})
    w->setEnabled(on);
}

void TMsSqlLogonForm::ShowOptions(TDBLogonOption& options) {
  auto& o = dynamic_cast<TMsSqlDBLogonOption&>(options);
  edUsername->setText(o.Username);
  edPassword->setText(o.Password);
  chkSavePassword->setChecked(o.SavePassword);
  edServer->setText(o.Server);
  bool ok = false;
  const int port = o.Port.toInt(&ok);
  edtPort->setValue(ok ? port : 1433);
  cbbDatabase->setCurrentText(o.Database);
  int index = -1;
  for (int i = 0; i < cbbAuthentication->count(); ++i)
    if (cbbAuthentication->itemText(i).compare(o.Authentication, Qt::CaseInsensitive) == 0) {
      index = i;
      break;
    }
  cbbAuthentication->setCurrentIndex(index);
  cbbAuthenticationChange();

  chkUseSSH->setChecked(o.UseSSH);
  edtSSHHost->setText(o.SSHOption->SSHHost);
  edtSSHPort->setValue(o.SSHOption->SSHPort > 0 ? o.SSHOption->SSHPort : 22);
  edtSSHUser->setText(o.SSHOption->SSHUserName);
  edtSSHPassword->setText(o.SSHOption->SSHPassword);
  chkSSHSavePassword->setChecked(o.SSHOption->SSHSavePassword);
  chkUseSSHClick();
}

void TMsSqlLogonForm::ReadOptions(TDBLogonOption& options) {
  auto& o = dynamic_cast<TMsSqlDBLogonOption&>(options);
  o.Username = TrimControl(edUsername->text());
  o.Password = TrimControl(edPassword->text());
  o.Server = TrimControl(edServer->text());
  o.Database = TrimControl(cbbDatabase->currentText());
  o.SavePassword = chkSavePassword->isChecked();
  o.Port = QString::number(edtPort->value());
  o.Authentication = cbbAuthentication->currentText();

  o.UseSSH = chkUseSSH->isChecked();
  o.SSHOption->SSHHost = TrimControl(edtSSHHost->text());
  o.SSHOption->SSHPort = edtSSHPort->value();
  o.SSHOption->SSHUserName = TrimControl(edtSSHUser->text());
  // Blanks can belong to an SSH password; it goes to the server as typed.
  o.SSHOption->SSHPassword = edtSSHPassword->text();
  o.SSHOption->SSHSavePassword = chkSSHSavePassword->isChecked();
}

bool TMsSqlLogonForm::ValidateInput() {
  if (!edServer->text().isEmpty()) return true;
  QMessageBox box(QMessageBox::NoIcon, windowTitle(), ServerMissingText, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("LogonMessage"));
  box.exec();
  // The server field may be on the page that is not shown.
  if (edServer->isEnabled()) pgcLogon->setCurrentIndex(0);
  if (edServer->isEnabled() && edServer->isVisible()) edServer->setFocus();
  return false;
}

QString TMsSqlLogonForm::GetFailureHint() const {
  const TMsSqlDBLogonOption& o = SqlOptions();
  if (o.UseSSH)
    return QStringLiteral(" (database port %1 through SSH server %2, port %3)")
        .arg(o.Port, o.SSHOption->SSHHost)
        .arg(o.SSHOption->SSHPort);
  return QStringLiteral(" (server %1, port %2)").arg(o.Server, o.Port);
}

void TMsSqlLogonForm::cbbDatabaseDropDown() {
  if (IsBusy() || Connection() == nullptr || SSHConnection() == nullptr || DBLogonOption() == nullptr) return;
  if (FDatabaseListFilled && cbbDatabase->currentText() == FLastDatabaseText) return;
  if (!ValidateInput()) return;
  TDAConnection& connection = *Connection();
  const QString typed = cbbDatabase->currentText();
  try {
    ReadOptions(*DBLogonOption());
    connection.Close();
    DBLogonOption()->ApplyTo(connection, *SSHConnection());
    connection.SetDatabase(QString());
    QStringList names;
    RunBusy([&] {
      Connect();
      try {
        TMsSqlDBDictionary dictionary;
        dictionary.SetConnection(&connection);
        names = dictionary.GetDatabases();
      } catch (...) {
        connection.Close();
        throw;
      }
      // The tunnel stays open for the logon that follows.
      connection.Close();
    });
    cbbDatabase->clear();
    cbbDatabase->addItems(names);
    if (!names.isEmpty()) {
      int index = 0;
      for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(typed, Qt::CaseInsensitive) == 0) {
          index = i;
          break;
        }
      cbbDatabase->setCurrentIndex(index);
    } else {
      cbbDatabase->setCurrentText(typed);
    }
  } catch (const std::exception& e) {
    // Not only data-access errors: a tunnel that fails is told the same way,
    // and the list keeps its items.
    connection.Close();
    ShowError(ConnectErrorText(e));
  }
  // Also after a failure: opening the list again without a change in the
  // text does not retry.
  FLastDatabaseText = cbbDatabase->currentText();
  FDatabaseListFilled = true;
}
