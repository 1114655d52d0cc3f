/*
 * Builds the SQL Server logon dialog on three tabs: logon, SSH tunnel and connection security.
 * Install registers a maker with TDBLogon that returns this form for the type word "MsSql".
 * ShowOptions copies a TMsSqlDBLogonOption into the widgets and ReadOptions copies the widgets
 * back; each then runs the enable handlers so the dependent boxes match. Opening the database list
 * reads the boxes into the logon option, applies it to the connection with no database, and lists
 * the server's databases on a busy worker. ListRead then remembers the text, so the list is not
 * read again until that text changes.
 */
#include "workspace/UMsSqlLogonForm.h"

#include "db/UDAConnection.h"
#include "db/UDAError.h"
#include "db/UDBLogon.h"
#include "db/UDBObjectFactory.h"
#include "db/UMsSqlDBDictionary.h"
#include "db/UMsSqlDBLogonOption.h"
#include "workspace/UScreenScale.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QStandardItemModel>
#include <QToolButton>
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
    // Any other type word gets null from this maker.
    if (TDBObjectFactory::GetDBTypeWord(dbType) != QLatin1String("MsSql")) return nullptr;
    return std::make_unique<TMsSqlLogonForm>();
  });
}

// DropDown is emitted, and its direct slots run, before the base popup opens, so a slot can refill
// the items the popup then shows.
void TDropDownComboBox::showPopup() {
  emit DropDown();
  QComboBox::showPopup();
}

namespace {

// Sets the object name and returns the same widget, so creating and naming fit in one expression.
template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// The label has no parent here; adding it to a form layout row gives it one.
QLabel* BuddyLabel(const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

TMsSqlLogonForm::TMsSqlLogonForm(QWidget* parent) : TDBLogonForm(parent) {
  setObjectName(QStringLiteral("MsSqlLogonForm"));
  const double scale = ScreenScale(this);
  // 230 pixels at scale 1.0; at 1.5 the width is 345.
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
  // 1433 is SQL Server's standard port and is the value shown when no stored port parses.
  edtPort->setValue(1433);
  cbbAuthentication = Named(new QComboBox, "cbbAuthentication");
  cbbAuthentication->addItems(
      {TMsSqlDBLogonOption::WindowsAuthentication, TMsSqlDBLogonOption::SqlServerAuthentication});
  // Index 0 is Windows authentication, which cbbAuthenticationChange treats as no login, so the
  // username and password boxes start disabled.
  cbbAuthentication->setCurrentIndex(0);
  edUsername = Named(new QLineEdit, "edUsername");
  edPassword = Named(new QLineEdit, "edPassword");
  edPassword->setEchoMode(QLineEdit::Password);
  chkSavePassword = Named(new QCheckBox(QStringLiteral("Save Password")), "chkSavePassword");
  cbbDatabase = Named(new TDropDownComboBox, "cbbDatabase");
  cbbDatabase->setEditable(true);
  // A typed name becomes the current text but is not added to the items. "master" is the only item
  // until the list is read from the server.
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

  auto* connectionPage = new QWidget;
  connectionPage->setObjectName(QStringLiteral("tsConnection"));
  auto* connectionForm = new QFormLayout(connectionPage);
  cbbDriver = Named(new QComboBox, "cbbDriver");
  QStringList drivers = TConnectionSecurity::InstalledDrivers();
  // The default driver is put first when it is not installed, so it can still be chosen;
  // ReadOptions saves that choice as an empty Driver.
  if (!drivers.contains(TDAConnection::DefaultDriverName(), Qt::CaseInsensitive))
    drivers.prepend(TDAConnection::DefaultDriverName());
  cbbDriver->addItems(drivers);
  cbbEncryption = Named(new QComboBox, "cbbEncryption");
  // The items are added in enum order, so an item's index equals its TEncryption value.
  // ConnectionChoicesChange, ShowOptions and ReadOptions convert between the two by casting.
  for (TEncryption e : {TEncryption::Optional, TEncryption::Mandatory, TEncryption::Strict})
    cbbEncryption->addItem(TConnectionSecurity::EncryptionName(e));
  cbbEncryption->setItemData(0,
                             QStringLiteral("Encrypt when the server offers it; otherwise the password crosses "
                                            "the network in clear text"),
                             Qt::ToolTipRole);
  cbbEncryption->setItemData(1, QStringLiteral("Refuse a server that does not encrypt"), Qt::ToolTipRole);
  cbbEncryption->setItemData(2,
                             QStringLiteral("TDS 8: TLS before anything else, as Azure SQL and SQL Server 2022 "
                                            "with strict encryption ask"),
                             Qt::ToolTipRole);
  cbbEncryption->setCurrentIndex(int(TEncryption::Mandatory));
  lblEncryptionNote = Named(new QLabel, "lblEncryptionNote");
  lblEncryptionNote->setWordWrap(true);
  lblEncryptionNote->setMaximumWidth(fieldWidth);
  chkTrustServerCertificate =
      Named(new QCheckBox(QStringLiteral("Trust server certificate")), "chkTrustServerCertificate");
  chkTrustServerCertificate->setToolTip(
      QStringLiteral("Accept any certificate: only for a server you know, never across networks you do not trust"));
  edtCAFile = Named(new QLineEdit, "edtCAFile");
  edtCAFile->setPlaceholderText(QStringLiteral("the system's store"));
  btnCAFile = Named(new QToolButton, "btnCAFile");
  btnCAFile->setText(QStringLiteral("..."));
  auto* caRow = new QWidget;
  auto* caLayout = new QHBoxLayout(caRow);
  caLayout->setContentsMargins(0, 0, 0, 0);
  caLayout->addWidget(edtCAFile, 1);
  caLayout->addWidget(btnCAFile);
  edtCertHost = Named(new QLineEdit, "edtCertHost");
  edtCertHost->setPlaceholderText(QStringLiteral("the server name"));
  connectionForm->addRow(BuddyLabel(QStringLiteral("Driver"), cbbDriver), cbbDriver);
  connectionForm->addRow(BuddyLabel(QStringLiteral("Encryption"), cbbEncryption), cbbEncryption);
  connectionForm->addRow(QString(), lblEncryptionNote);
  connectionForm->addRow(QString(), chkTrustServerCertificate);
  connectionForm->addRow(BuddyLabel(QStringLiteral("CA file"), edtCAFile), caRow);
  connectionForm->addRow(BuddyLabel(QStringLiteral("Host name in certificate"), edtCertHost), edtCertHost);
  pgcLogon->addTab(connectionPage, QStringLiteral("Connection"));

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
  connect(cbbDriver, &QComboBox::currentIndexChanged, this, &TMsSqlLogonForm::ConnectionChoicesChange);
  connect(cbbEncryption, &QComboBox::currentIndexChanged, this, &TMsSqlLogonForm::ConnectionChoicesChange);
  connect(chkTrustServerCertificate, &QCheckBox::toggled, this, &TMsSqlLogonForm::ConnectionChoicesChange);
  connect(btnCAFile, &QToolButton::clicked, this, &TMsSqlLogonForm::btnCAFileClick);
  // Runs the three handlers once so the enabled states and the note match the initial values
  // before the dialog is shown.
  cbbAuthenticationChange();
  chkUseSSHClick();
  ConnectionChoicesChange();
}

void TMsSqlLogonForm::ConnectionChoicesChange() {
  // A choice the driver cannot do is shown, disabled, with the reason.
  auto* model = qobject_cast<QStandardItemModel*>(cbbEncryption->model());
  const QString driver = cbbDriver->currentText();
  QStringList notes;
  for (int i = 0; i < cbbEncryption->count(); ++i) {
    const QString reason = TConnectionSecurity::EncryptionUnsupported(driver, TEncryption(i));
    if (model) model->item(i)->setEnabled(reason.isEmpty());
    // Each unsupported choice adds one note line of the form "name: reason.".
    if (!reason.isEmpty()) notes << cbbEncryption->itemText(i) + QStringLiteral(": ") + reason + QLatin1Char('.');
  }
  // When the driver cannot do the current choice, the combo falls back to Mandatory. That
  // setCurrentIndex emits currentIndexChanged, so this handler runs again inside itself before the
  // outer call writes its own note.
  if (!TConnectionSecurity::EncryptionUnsupported(driver, TEncryption(cbbEncryption->currentIndex())).isEmpty())
    cbbEncryption->setCurrentIndex(int(TEncryption::Mandatory));
  // The CA file, browse button and host name boxes are enabled only while the certificate is not
  // trusted blindly.
  const bool checked = !chkTrustServerCertificate->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{edtCAFile, btnCAFile, edtCertHost}) w->setEnabled(checked);
  if (cbbEncryption->currentIndex() == int(TEncryption::Optional))
    notes << QStringLiteral("Optional: a server that does not offer encryption gets the password in clear text.");
  if (!checked) notes << QStringLiteral("The certificate is not checked: trust it only for a server you know.");
  lblEncryptionNote->setText(notes.join(QLatin1Char('\n')));
}

void TMsSqlLogonForm::btnCAFileClick() {
  QFileDialog dialog(this, QStringLiteral("CA file"), edtCAFile->text(),
                     QStringLiteral("Certificates (*.pem *.crt *.cer);;All files (*)"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    edtCAFile->setText(dialog.selectedFiles().constFirst());
}

// Throws instead of returning null when the logon option is not SQL Server's, so callers can use
// the reference directly.
TMsSqlDBLogonOption& TMsSqlLogonForm::SqlOptions() const {
  auto* options = dynamic_cast<TMsSqlDBLogonOption*>(DBLogonOption());
  if (options == nullptr) throw Exception(QStringLiteral("The SQL Server logon dialog needs SQL Server options."));
  return *options;
}

void TMsSqlLogonForm::ConnectionAssigned(TDAConnection*) {
  // When there are no recent entries, the server box shows NoEntriesServer.
  if (!FillRecentDatabases()) edServer->setText(NoEntriesServer);
}

void TMsSqlLogonForm::cbbAuthenticationChange() {
  // Index 0 is Windows authentication; any other index asks for a username and password.
  const bool login = cbbAuthentication->currentIndex() != 0;
  for (QWidget* w : std::initializer_list<QWidget*>{edUsername, edPassword, chkSavePassword}) w->setEnabled(login);
  for (QLineEdit* edit : {edUsername, edPassword}) {
    QPalette p = edit->palette();
    // Disabled boxes take the button colour as their background, and enabled boxes take the form's
    // base colour.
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
  // An empty or non-numeric stored port shows 1433.
  edtPort->setValue(ok ? port : 1433);
  cbbDatabase->setCurrentText(o.Database);
  int index = -1;
  for (int i = 0; i < cbbAuthentication->count(); ++i)
    if (cbbAuthentication->itemText(i).compare(o.Authentication, Qt::CaseInsensitive) == 0) {
      index = i;
      break;
    }
  // A stored authentication name that is not in the list gives -1, which clears the combo. The
  // next call then treats the form as a login, because -1 is not 0.
  cbbAuthentication->setCurrentIndex(index);
  // Called explicitly because setCurrentIndex emits no change signal when the index is already the
  // same.
  cbbAuthenticationChange();

  chkUseSSH->setChecked(o.UseSSH);
  edtSSHHost->setText(o.SSHOption->SSHHost);
  // A stored SSH port of 0 or less shows 22.
  edtSSHPort->setValue(o.SSHOption->SSHPort > 0 ? o.SSHOption->SSHPort : 22);
  edtSSHUser->setText(o.SSHOption->SSHUserName);
  edtSSHPassword->setText(o.SSHOption->SSHPassword);
  chkSSHSavePassword->setChecked(o.SSHOption->SSHSavePassword);
  chkUseSSHClick();

  const QString driver = o.Driver.isEmpty() ? TDAConnection::DefaultDriverName() : o.Driver;
  // A driver that is not installed stays visible; connecting names it.
  if (cbbDriver->findText(driver, Qt::MatchFixedString) < 0) cbbDriver->addItem(driver);
  // MatchFixedString compares without regard to case, so a stored name that differs only in case
  // selects the listed item instead of adding a new one.
  cbbDriver->setCurrentIndex(cbbDriver->findText(driver, Qt::MatchFixedString));
  // This cast relies on the combo's items following the TEncryption order.
  cbbEncryption->setCurrentIndex(int(o.Security.Encryption));
  chkTrustServerCertificate->setChecked(o.Security.TrustServerCertificate);
  edtCAFile->setText(o.Security.CAFile);
  edtCertHost->setText(o.Security.HostNameInCertificate);
  // Updates the disabled items and the note for the stored driver. If that driver cannot do the
  // stored encryption, the combo falls back to Mandatory.
  ConnectionChoicesChange();
}

void TMsSqlLogonForm::ReadOptions(TDBLogonOption& options) {
  auto& o = dynamic_cast<TMsSqlDBLogonOption&>(options);
  // The text boxes pass through TrimControl, except the SSH password further down.
  o.Username = TrimControl(edUsername->text());
  o.Password = TrimControl(edPassword->text());
  o.Server = TrimControl(edServer->text());
  o.Database = TrimControl(cbbDatabase->currentText());
  o.SavePassword = chkSavePassword->isChecked();
  // The port is stored as text; the spin box range keeps it within 0 to 65535.
  o.Port = QString::number(edtPort->value());
  o.Authentication = cbbAuthentication->currentText();

  o.UseSSH = chkUseSSH->isChecked();
  o.SSHOption->SSHHost = TrimControl(edtSSHHost->text());
  o.SSHOption->SSHPort = edtSSHPort->value();
  o.SSHOption->SSHUserName = TrimControl(edtSSHUser->text());
  // Blanks can belong to an SSH password; it goes to the server as typed.
  o.SSHOption->SSHPassword = edtSSHPassword->text();
  o.SSHOption->SSHSavePassword = chkSSHSavePassword->isChecked();

  // The default driver is saved as an empty string, and ShowOptions maps an empty string back to
  // the default. Any other choice is kept by its name.
  o.Driver = cbbDriver->currentText().compare(TDAConnection::DefaultDriverName(), Qt::CaseInsensitive) == 0
                 ? QString()
                 : cbbDriver->currentText();
  o.Security.Encryption = TEncryption(cbbEncryption->currentIndex());
  o.Security.TrustServerCertificate = chkTrustServerCertificate->isChecked();
  o.Security.CAFile = TrimControl(edtCAFile->text());
  o.Security.HostNameInCertificate = TrimControl(edtCertHost->text());
}

bool TMsSqlLogonForm::ValidateInput() {
  // Only the server box is required. When it is empty, ServerMissingText is shown and false is
  // returned.
  if (!edServer->text().isEmpty()) return true;
  QMessageBox box(QMessageBox::NoIcon, windowTitle(), ServerMissingText, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("LogonMessage"));
  box.exec();
  // The server field may be on the page that is not shown.
  if (edServer->isEnabled()) pgcLogon->setCurrentIndex(0);
  // The focus moves only when the box is visible after the tab switch.
  if (edServer->isEnabled() && edServer->isVisible()) edServer->setFocus();
  return false;
}

// The text is appended to a connection failure message. With SSH, port 1433 and SSH port 22 it
// reads " (database port 1433 through SSH server <host>, port 22)".
QString TMsSqlLogonForm::GetFailureHint() const {
  // SqlOptions throws when the option is not SQL Server's.
  const TMsSqlDBLogonOption& o = SqlOptions();
  if (o.UseSSH)
    return QStringLiteral(" (database port %1 through SSH server %2, port %3)")
        .arg(o.Port, o.SSHOption->SSHHost)
        .arg(o.SSHOption->SSHPort);
  return QStringLiteral(" (server %1, port %2)").arg(o.Server, o.Port);
}

void TMsSqlLogonForm::cbbDatabaseDropDown() {
  // No list is read while a busy run is in progress, or before the form has a connection, an SSH
  // connection and a logon option.
  if (IsBusy() || Connection() == nullptr || SSHConnection() == nullptr || DBLogonOption() == nullptr) return;
  // Opening the list again with unchanged text, after a read that worked or failed, does nothing.
  if (FDatabaseListFilled && cbbDatabase->currentText() == FLastDatabaseText) return;
  // An empty server stops here with the message, before the connection or the options are touched.
  if (!ValidateInput()) return;
  TDAConnection& connection = *Connection();
  // The typed text is kept so it can be selected again after the list is refilled.
  const QString typed = cbbDatabase->currentText();
  // The list keeps its items after a failure; a tunnel that fails is told
  // like a data-access error.
  auto failed = [this, &connection](const std::exception& e) {
    connection.Close();
    ShowError(ConnectErrorText(e));
  };
  try {
    ReadOptions(*DBLogonOption());
    connection.Close();
    // The options go onto the connection and the SSH session. The database is then cleared, so the
    // connection names none while the list is read.
    DBLogonOption()->ApplyTo(connection, *SSHConnection());
    connection.SetDatabase(QString());
  } catch (const std::exception& e) {
    failed(e);
    return;
  }
  // The list is shared by the worker and the completion callback, and each holds a copy of the
  // pointer.
  auto names = std::make_shared<QStringList>();
  RunBusy(
      [this, &connection, names] {
        Connect();
        try {
          TMsSqlDBDictionary dictionary;
          dictionary.SetConnection(&connection);
          *names = dictionary.GetDatabases();
        } catch (...) {
          // On failure the connection is closed before the error is passed on to the completion
          // callback.
          connection.Close();
          throw;
        }
        // The tunnel stays open for the logon that follows.
        connection.Close();
      },
      [this, names, typed, failed](std::exception_ptr error) {
        try {
          // The error is rethrown so every failure reaches the same handler as a std::exception.
          if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
          failed(e);
          ListRead();
          return;
        }
        // For the typed text "Sales" and the list master, sales, tempdb, the case-insensitive
        // match selects index 1. Text that matches nothing selects index 0.
        cbbDatabase->clear();
        cbbDatabase->addItems(*names);
        if (!names->isEmpty()) {
          int index = 0;
          for (int i = 0; i < names->size(); ++i)
            if ((*names)[i].compare(typed, Qt::CaseInsensitive) == 0) {
              index = i;
              break;
            }
          cbbDatabase->setCurrentIndex(index);
        } else {
          // An empty list keeps the typed text in the box.
          cbbDatabase->setCurrentText(typed);
        }
        ListRead();
      });
}

void TMsSqlLogonForm::ListRead() {
  // Also after a failure: opening the list again without a change in the
  // text does not retry.
  FLastDatabaseText = cbbDatabase->currentText();
  FDatabaseListFilled = true;
}
