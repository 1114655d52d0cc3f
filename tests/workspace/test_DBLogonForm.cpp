// The logon dialog, the host-key question and the help pages, driven as a
// user drives them (typing, clicks, keys) on the offscreen platform, against
// the project's test server and, for the tunnel, a private OpenSSH server.
#include "GuiTestSupport.h"
#include "SshTestServer.h"
#include "TdsTestServer.h"
#include "TestCertificates.h"

#include "base/ULogger.h"
#include "base/URegistry.h"
#include "db/UDAConnection.h"
#include "db/UDBLogon.h"
#include "db/UMsSqlDBLogonOption.h"
#include "db/USSHConnection.h"
#include "workspace/UHelp.h"
#include "workspace/UHostKeyDlg.h"
#include "workspace/UMsSqlLogonForm.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>

#include <thread>

namespace {

const QString ListKey = QStringLiteral("\\Software\\Vellmark\\SqlServerList");

// Pollers of earlier tests must not answer windows of later ones.
int Generation = 0;

// Acts on the next modal window of type T that opens (other modal windows,
// such as the logon dialog under a message box, are passed over).
template <class T>
void OnNext(std::function<void(T*)> act, bool* seen = nullptr, int timeoutMs = 60000) {
  const int generation = Generation;
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [=] {
    if (generation != Generation) return;
    if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
      if (seen) *seen = true;
      act(window);
      return;
    }
    if (timer->elapsed() < timeoutMs) QTimer::singleShot(20, *poll);
  };
  QTimer::singleShot(0, *poll);
}

struct TBoxAnswer {
  bool Seen = false;
  QString Text;
  QString Details;
  QString Name;
};

void AnswerBox(QMessageBox::StandardButton button, TBoxAnswer* answer) {
  OnNext<QMessageBox>([=](QMessageBox* box) {
    answer->Seen = true;
    answer->Text = box->text();
    answer->Details = box->informativeText();
    answer->Name = box->objectName();
    box->button(button)->click();
  });
}

void Type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

void TypePort(QSpinBox* spin, int port) {
  spin->setFocus();
  spin->selectAll();
  QTest::keyClicks(spin, QString::number(port));
}

// The form connects as a background job: a user waits for it to end.
void WaitWhileBusy(QWidget* widget) {
  if (auto* form = qobject_cast<TDBLogonForm*>(widget->window())) QTRY_VERIFY_WITH_TIMEOUT(!form->IsBusy(), 60000);
}

void Click(QAbstractButton* button) {
  // A check box is hit on its box and caption, not on the empty rest of its row.
  const QPoint at = qobject_cast<QCheckBox*>(button) ? QPoint(6, button->height() / 2) : button->rect().center();
  QTest::mouseClick(button, Qt::LeftButton, {}, at);
  WaitWhileBusy(button);
}

// Opens and closes the database list, as a user who looks at it does.
void DropDown(QComboBox* combo) {
  combo->showPopup();
  WaitWhileBusy(combo);
  combo->hidePopup();
}

// Chooses an item of a drop-down list with the keyboard, as a user does.
void Choose(QComboBox* combo, int index) {
  combo->setFocus();
  while (combo->currentIndex() < index) QTest::keyClick(combo, Qt::Key_Down);
  while (combo->currentIndex() > index) QTest::keyClick(combo, Qt::Key_Up);
}

QColor StatusColor(const TMsSqlLogonForm* form) { return form->lblConnect->palette().color(QPalette::WindowText); }

QStringList SavedEntries() {
  TMsSqlDBLogonOption options;
  QStringList entries;
  options.ListEntries(entries);
  return entries;
}

class TLogCatcher : public TMemoryLogAppender {
public:
  TLogCatcher() { TLog::GetGlobalLogger()->AddAppender(this); }
  ~TLogCatcher() override { TLog::GetGlobalLogger()->RemoveAppender(this); }
};

class LogonFormTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    guitest::App();
    TMsSqlLogonForm::Install();
    // A server with a certificate from the test CA, as a company server
    // would have: a new logon connects once the CA file is given.
    TdsTestServer::Options options;
    options.tlsCert = TestCertificates::Get().ServerCert();
    options.tlsKey = TestCertificates::Get().ServerKey();
    if (!Server) Server = new TdsTestServer(options);
  }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }

  void SetUp() override {
    ++Generation;
    TRegistry().DeleteKey(ListKey);
  }

  void TearDown() override {
    ++Generation;
    THelp::OpenUrlHook = {};
    TSSHConnection::SetDefaultHostKeyConfirm({});
    TRegistry().DeleteKey(ListKey);
  }

  int Port() const { return Server->port(); }
  QString Password() const { return QString::fromStdString(Server->password()); }
  QString KnownHosts() const { return FDir.filePath(QStringLiteral("known_hosts")); }

  // The logon object's own dialog, shown (not modally) as the logon shows it.
  TMsSqlLogonForm* OpenForm(TDBLogon& logon) {
    auto* form = dynamic_cast<TMsSqlLogonForm*>(logon.GetLogonForm());
    EXPECT_NE(form, nullptr);
    Prepare(logon);
    form->SetConnection(logon.GetConnection());
    form->SetFormUseMode(TFormUseMode::fumSingleLogon);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
    return form;
  }

  void Prepare(TDBLogon& logon) {
    logon.GetConnection()->SetLoginTimeout(3);
    logon.GetTunnel()->SetKnownHostsFile(KnownHosts());
  }

  void TypeSqlLogin(TMsSqlLogonForm* form, int port, const QString& password, const QString& database = "master") {
    Type(form->edServer, QStringLiteral("127.0.0.1"));
    TypePort(form->edtPort, port);
    Choose(form->cbbAuthentication, 1);
    Type(form->edUsername, QStringLiteral("sa"));
    Type(form->edPassword, password);
    form->cbbDatabase->setFocus();
    Type(form->cbbDatabase->lineEdit(), database);
    TypeCAFile(form);
  }

  // The Connection page: Mandatory with the certificate checked is a new
  // logon's default; the CA that issued the test server's certificate is
  // not in the system's store, so it is given.
  void TypeCAFile(TMsSqlLogonForm* form) {
    QTabBar* tabs = form->pgcLogon->tabBar();
    const int before = form->pgcLogon->currentIndex();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    EXPECT_EQ(form->pgcLogon->currentIndex(), 2);
    EXPECT_EQ(form->cbbEncryption->currentText(), QStringLiteral("Mandatory"));
    EXPECT_FALSE(form->chkTrustServerCertificate->isChecked());
    Type(form->edtCAFile, QString::fromStdString(TestCertificates::Get().CaFile()));
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(before).center());
  }

  void StartSsh() {
    const QString why = Ssh.Start();
    if (why == QLatin1String("sshd needs root")) GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
  }

  // Fills the SSH page for the private OpenSSH server; the database is the
  // test server's port on the SSH host itself.
  void TypeSshLogin(TMsSqlLogonForm* form, bool savePassword) {
    TypeSqlLogin(form, Port(), Password());
    Type(form->edServer, QStringLiteral("db.invalid"));  // not used through the tunnel
    QTabBar* tabs = form->pgcLogon->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    EXPECT_EQ(form->pgcLogon->currentIndex(), 1);
    Click(form->chkUseSSH);
    Type(form->edtSSHHost, QStringLiteral("127.0.0.1"));
    TypePort(form->edtSSHPort, Ssh.Port());
    Type(form->edtSSHUser, QString::fromLatin1(sshtest::kUser));
    Type(form->edtSSHPassword, QString::fromLatin1(sshtest::kPassword));
    if (savePassword != form->chkSSHSavePassword->isChecked()) Click(form->chkSSHSavePassword);
  }

  QByteArray KnownHostsText() const {
    QFile f(KnownHosts());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  static inline TdsTestServer* Server = nullptr;
  QTemporaryDir FDir;
  sshtest::TSshTestServer Ssh;
};

}  // namespace

// The first logon of a user: nothing saved, so the dialog offers Windows
// authentication on "localhost" with the login fields off.
TEST_F(LogonFormTest, WithoutSavedLogonsOffersWindowsAuthenticationOnLocalhost) {
  TDBLogon logon(QStringLiteral("Sql Server"));
  TMsSqlLogonForm* form = OpenForm(logon);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Logon - Corvalen"));
  EXPECT_EQ(form->lblConnect->text(), QStringLiteral("Not Connected."));
  EXPECT_EQ(form->cbbRecentDatabases->count(), 0);
  EXPECT_EQ(form->edServer->text(), QStringLiteral("localhost"));
  EXPECT_EQ(form->edtPort->value(), 1433);
  EXPECT_EQ(form->cbbAuthentication->currentText(), QStringLiteral("Windows Authentication"));
  EXPECT_FALSE(form->edUsername->isEnabled());
  EXPECT_FALSE(form->edPassword->isEnabled());
  EXPECT_FALSE(form->chkSavePassword->isEnabled());
  EXPECT_EQ(form->edPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(form->edtSSHPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(form->cbbDatabase->currentText(), QStringLiteral("master"));
  EXPECT_FALSE(form->chkUseSSH->isChecked());
  EXPECT_FALSE(form->edtSSHHost->isEnabled());
  EXPECT_EQ(form->edtSSHPort->value(), 22);
  // The user switches to a SQL login and back.
  Choose(form->cbbAuthentication, 1);
  EXPECT_TRUE(form->edUsername->isEnabled());
  EXPECT_TRUE(form->edPassword->isEnabled());
  EXPECT_TRUE(form->chkSavePassword->isEnabled());
  Choose(form->cbbAuthentication, 0);
  EXPECT_FALSE(form->edUsername->isEnabled());
  Click(form->chkUseSSH);
  EXPECT_TRUE(form->edtSSHHost->isEnabled());
  EXPECT_TRUE(form->edtSSHPassword->isEnabled());
}

// A saved logon's authentication text selects the item whatever its case;
// a text that is neither leaves no item selected and the login fields on.
TEST_F(LogonFormTest, SavedAuthenticationSelectsTheItemAndTheLoginFields) {
  struct TCase {
    QString Stored;
    int Index;
    bool LoginFields;
  };
  const TCase cases[] = {
      {"SQL Server Authentication", 1, true}, {"windows authentication", 0, false}, {"Kerberos", -1, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Stored.toStdString());
    TRegistry().DeleteKey(ListKey);
    TMsSqlDBLogonOption saved;
    saved.Server = QStringLiteral("db7");
    saved.Port = QStringLiteral("1533");
    saved.Database = QStringLiteral("docs");
    saved.Authentication = c.Stored;
    saved.Username = QStringLiteral("reader");
    saved.SaveToRegistry(QStringLiteral("entry"));
    TDBLogon logon(QStringLiteral("Sql Server"));
    TMsSqlLogonForm* form = OpenForm(logon);
    EXPECT_EQ(form->edServer->text(), QStringLiteral("db7"));
    EXPECT_EQ(form->edtPort->value(), 1533);
    EXPECT_EQ(form->cbbDatabase->currentText(), QStringLiteral("docs"));
    EXPECT_EQ(form->cbbAuthentication->currentIndex(), c.Index);
    EXPECT_EQ(form->edUsername->isEnabled(), c.LoginFields);
    EXPECT_EQ(form->edPassword->isEnabled(), c.LoginFields);
  }
}

// The whole dialog logon: the user types a SQL login (the password with
// blanks around it) and presses Connect; the dialog closes, the logon is
// saved under its connection name and becomes the last one.
TEST_F(LogonFormTest, ConnectThroughTheDialogSavesTheLogon) {
  TDBLogon logon(QStringLiteral("Sql Server"));
  Prepare(logon);
  QString status;
  QColor color;
  OnNext<TMsSqlLogonForm>([&](TMsSqlLogonForm* form) {
    TypeSqlLogin(form, Port(), QStringLiteral("  ") + Password() + QStringLiteral(" "));
    Click(form->chkSavePassword);
    Click(form->btnConnect);
    status = form->lblConnect->text();
    color = StatusColor(form);
  });
  ASSERT_TRUE(logon.LogonWithDialog());
  EXPECT_TRUE(logon.IsConnected());
  EXPECT_EQ(status, QStringLiteral("Connected."));
  EXPECT_EQ(color, QColor(Qt::darkGreen));
  const QString name = QStringLiteral("sa@127.0.0.1:%1:master").arg(Port());
  EXPECT_EQ(SavedEntries(), QStringList{name});
  TMsSqlDBLogonOption stored;
  EXPECT_EQ(stored.ReadLastEntry(QString()), name);
  stored.LoadFromRegistry(name);
  EXPECT_EQ(stored.Password, Password());  // trimmed, and readable again
  EXPECT_TRUE(stored.SavePassword);
  EXPECT_FALSE(stored.UseSSH);
  // Never in clear in the store.
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(stored.GetEntryKey(name), false));
  EXPECT_FALSE(reg.ReadString(QStringLiteral("Password")).isEmpty());
  EXPECT_NE(reg.ReadString(QStringLiteral("Password")), Password());
  QFile store(TRegistry::StoreFileName());
  ASSERT_TRUE(store.open(QIODevice::ReadOnly));
  EXPECT_FALSE(store.readAll().contains(Password().toUtf8()));
}

// A wrong password: the server's own message with the server named, in an
// error box and the log; the status turns red, nothing is saved, and the
// dialog is still there for a second try that works.
TEST_F(LogonFormTest, WrongPasswordIsReportedAndTheDialogStaysUsable) {
  TLogCatcher log;
  TDBLogon logon(QStringLiteral("Sql Server"));
  TMsSqlLogonForm* form = OpenForm(logon);
  TypeSqlLogin(form, Port(), QStringLiteral("not-the-password"));
  TBoxAnswer box;
  AnswerBox(QMessageBox::Ok, &box);
  Click(form->btnConnect);
  ASSERT_TRUE(box.Seen);
  EXPECT_EQ(box.Name, QStringLiteral("LogonError"));
  EXPECT_TRUE(box.Text.contains(QStringLiteral("Login failed for user 'sa'"))) << box.Text.toStdString();
  EXPECT_TRUE(box.Text.contains(QStringLiteral("(server 127.0.0.1, port %1)").arg(Port()))) << box.Text.toStdString();
  EXPECT_FALSE(box.Text.contains(QStringLiteral("not-the-password")));
  EXPECT_EQ(form->lblConnect->text(), QStringLiteral("Cannot Connect."));
  EXPECT_EQ(StatusColor(form), QColor(Qt::red));
  EXPECT_TRUE(log.GetText().contains(QStringLiteral("[error]\t"))) << log.GetText().toStdString();
  EXPECT_TRUE(log.GetText().contains(QStringLiteral("Login failed for user 'sa'")));
  EXPECT_TRUE(SavedEntries().isEmpty());
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(logon.IsConnected());

  ASSERT_TRUE(form->btnConnect->isEnabled());
  Type(form->edPassword, Password());
  Click(form->btnConnect);
  EXPECT_TRUE(logon.IsConnected());
  EXPECT_EQ(form->lblConnect->text(), QStringLiteral("Connected."));
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(SavedEntries().size(), 1);
}

TEST_F(LogonFormTest, EmptyServerIsAskedForBeforeAnyConnect) {
  TDBLogon logon(QStringLiteral("Sql Server"));
  TMsSqlLogonForm* form = OpenForm(logon);
  form->pgcLogon->setCurrentIndex(1);
  Type(form->edServer, QString());
  TBoxAnswer box;
  AnswerBox(QMessageBox::Ok, &box);
  Click(form->btnConnect);
  ASSERT_TRUE(box.Seen);
  EXPECT_EQ(box.Text, QStringLiteral("Please input Server."));
  EXPECT_EQ(form->lblConnect->text(), QStringLiteral("Not Connected."));
  EXPECT_EQ(form->pgcLogon->currentIndex(), 0);
  EXPECT_EQ(form->focusWidget(), form->edServer);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(SavedEntries().isEmpty());
}

// The database list comes from the server when the drop-down opens, and
// again only after the text was changed.
TEST_F(LogonFormTest, DatabaseListIsReadWhenTheDropDownOpens) {
  TDAConnection admin;
  admin.SetServer(QStringLiteral("127.0.0.1"));
  admin.SetPort(Port());
  admin.SetUsername(QStringLiteral("sa"));
  admin.SetPassword(Password());
  admin.Open();
  admin.ExecSQL(QStringLiteral("create database LogonListed"));

  TDBLogon logon(QStringLiteral("Sql Server"));
  TMsSqlLogonForm* form = OpenForm(logon);
  TypeSqlLogin(form, Port(), Password(), QStringLiteral("LOGONLISTED"));
  auto items = [&] {
    QStringList list;
    for (int i = 0; i < form->cbbDatabase->count(); ++i) list << form->cbbDatabase->itemText(i);
    return list;
  };
  DropDown(form->cbbDatabase);
  EXPECT_TRUE(items().contains(QStringLiteral("master"))) << items().join(',').toStdString();
  EXPECT_TRUE(items().contains(QStringLiteral("LogonListed")));
  // The typed name selects its item, letter case ignored.
  EXPECT_EQ(form->cbbDatabase->currentText(), QStringLiteral("LogonListed"));
  // Listing is not logging on: the connection is closed again.
  EXPECT_FALSE(logon.IsConnected());
  EXPECT_EQ(form->lblConnect->text(), QStringLiteral("Not Connected."));

  admin.ExecSQL(QStringLiteral("create database LogonAddedLater"));
  DropDown(form->cbbDatabase);
  EXPECT_FALSE(items().contains(QStringLiteral("LogonAddedLater"))) << "read again without a change of text";

  Type(form->cbbDatabase->lineEdit(), QStringLiteral("LogonAddedLater"));
  DropDown(form->cbbDatabase);
  EXPECT_TRUE(items().contains(QStringLiteral("LogonAddedLater"))) << items().join(',').toStdString();
  EXPECT_EQ(form->cbbDatabase->currentText(), QStringLiteral("LogonAddedLater"));
}

// A failed list: the error is shown, the items stay, and opening again
// without a change does not retry.
TEST_F(LogonFormTest, DatabaseListFailureKeepsTheItems) {
  TDBLogon logon(QStringLiteral("Sql Server"));
  TMsSqlLogonForm* form = OpenForm(logon);
  TypeSqlLogin(form, Port(), QStringLiteral("wrong"));
  TBoxAnswer box;
  AnswerBox(QMessageBox::Ok, &box);
  DropDown(form->cbbDatabase);
  ASSERT_TRUE(box.Seen);
  EXPECT_TRUE(box.Text.contains(QStringLiteral("Login failed"))) << box.Text.toStdString();
  EXPECT_EQ(form->cbbDatabase->count(), 1);
  EXPECT_EQ(form->cbbDatabase->itemText(0), QStringLiteral("master"));
  TBoxAnswer again;
  AnswerBox(QMessageBox::Ok, &again);
  DropDown(form->cbbDatabase);
  QTest::qWait(200);
  EXPECT_FALSE(again.Seen);
}

// A saved logon comes back with its password only when it was saved with
// it; choosing another saved logon shows that one.
TEST_F(LogonFormTest, SavedLogonIsRestoredWithItsPasswordOnlyWhenSaved) {
  for (const bool savePassword : {true, false}) {
    SCOPED_TRACE(savePassword ? "password saved" : "password not saved");
    TRegistry().DeleteKey(ListKey);
    {
      TDBLogon first(QStringLiteral("Sql Server"));
      TMsSqlLogonForm* form = OpenForm(first);
      TypeSqlLogin(form, Port(), Password());
      if (savePassword) Click(form->chkSavePassword);
      Click(form->btnConnect);
      ASSERT_TRUE(first.IsConnected());
    }
    TDBLogon next(QStringLiteral("Sql Server"));
    TMsSqlLogonForm* form = OpenForm(next);
    EXPECT_EQ(form->cbbRecentDatabases->currentText(), QStringLiteral("sa@127.0.0.1:%1:master").arg(Port()));
    EXPECT_EQ(form->edServer->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(form->edtPort->value(), Port());
    EXPECT_EQ(form->cbbAuthentication->currentText(), QStringLiteral("SQL Server Authentication"));
    EXPECT_EQ(form->edUsername->text(), QStringLiteral("sa"));
    EXPECT_EQ(form->chkSavePassword->isChecked(), savePassword);
    EXPECT_EQ(form->edPassword->text(), savePassword ? Password() : QString());
    // The Connection page comes back as it was.
    EXPECT_EQ(form->cbbDriver->currentText(), QStringLiteral("FreeTDS"));
    EXPECT_EQ(form->cbbEncryption->currentText(), QStringLiteral("Mandatory"));
    EXPECT_FALSE(form->chkTrustServerCertificate->isChecked());
    EXPECT_EQ(form->edtCAFile->text(), QString::fromStdString(TestCertificates::Get().CaFile()));
  }
}

// The Connection page: a saved logon from before it existed shows what it
// does (Optional, not checked), and says so; a choice the driver cannot do
// is there but disabled, with the reason.
TEST_F(LogonFormTest, ConnectionPageShowsOldLogonsAsTheyRunAndWhatTheDriverCannotDo) {
  TMsSqlDBLogonOption old;
  old.Server = QStringLiteral("legacy");
  old.Port = QStringLiteral("1433");
  old.Database = QStringLiteral("db");
  old.Authentication = TMsSqlDBLogonOption::WindowsAuthentication;
  old.SaveToRegistry(QStringLiteral("legacy:1433:db"));
  {
    TRegistry reg;  // as a logon saved before the security settings
    ASSERT_TRUE(reg.OpenKey(old.GetEntryKey(QStringLiteral("legacy:1433:db")), false));
    for (const char* name : {"Driver", "Encryption", "TrustServerCertificate", "CAFile", "HostNameInCertificate"})
      reg.DeleteValue(QString::fromLatin1(name));
  }
  TDBLogon logon(QStringLiteral("Sql Server"));
  TMsSqlLogonForm* form = OpenForm(logon);
  EXPECT_EQ(form->cbbEncryption->currentText(), QStringLiteral("Optional"));
  EXPECT_TRUE(form->chkTrustServerCertificate->isChecked());
  EXPECT_FALSE(form->edtCAFile->isEnabled());
  EXPECT_TRUE(form->lblEncryptionNote->text().contains(QStringLiteral("clear text")));
  EXPECT_TRUE(form->lblEncryptionNote->text().contains(QStringLiteral("trust it only for a server you know")));
  // Strict is listed for FreeTDS, not selectable, and the note says why.
  Choose(form->cbbDriver, form->cbbDriver->findText(QStringLiteral("FreeTDS")));
  auto* model = qobject_cast<QStandardItemModel*>(form->cbbEncryption->model());
  ASSERT_NE(model, nullptr);
  EXPECT_FALSE(model->item(2)->isEnabled());
  EXPECT_TRUE(form->lblEncryptionNote->text().contains(QStringLiteral("Strict: The FreeTDS driver")));
  Click(form->chkTrustServerCertificate);
  EXPECT_TRUE(form->edtCAFile->isEnabled());
  EXPECT_TRUE(form->edtCertHost->isEnabled());
}

// A certificate the system's store does not vouch for: the message says so
// and what to do, names server and port, and nothing is saved.
TEST_F(LogonFormTest, UntrustedCertificateIsRefusedWithWhatToDo) {
  TDBLogon logon(QStringLiteral("Sql Server"));
  TMsSqlLogonForm* form = OpenForm(logon);
  TypeSqlLogin(form, Port(), Password());
  form->edtCAFile->clear();  // the system's store
  TBoxAnswer box;
  AnswerBox(QMessageBox::Ok, &box);
  Click(form->btnConnect);
  ASSERT_TRUE(box.Seen);
  EXPECT_TRUE(box.Text.contains(QStringLiteral("The server's certificate is not trusted: "))) << box.Text.toStdString();
  EXPECT_TRUE(box.Text.contains(QStringLiteral("Trust it only for a server you know.")));
  // In the dialog's own words, not the command line's.
  EXPECT_TRUE(
      box.Text.contains(QStringLiteral("Give the CA file that issued it, or turn on Trust server certificate.")))
      << box.Text.toStdString();
  EXPECT_FALSE(box.Text.contains(QStringLiteral("trust_cert")));
  EXPECT_TRUE(box.Text.contains(QStringLiteral("127.0.0.1:%1").arg(Port())));
  EXPECT_TRUE(SavedEntries().isEmpty());
  EXPECT_FALSE(logon.IsConnected());
}

TEST_F(LogonFormTest, LastLogonIsSelectedAndAnotherCanBeChosen) {
  for (const QString& server : {QStringLiteral("alpha"), QStringLiteral("beta")}) {
    TMsSqlDBLogonOption saved;
    saved.Server = server;
    saved.Port = QStringLiteral("1433");
    saved.Database = server + QStringLiteral("_db");
    saved.Authentication = TMsSqlDBLogonOption::WindowsAuthentication;
    saved.SaveToRegistry(server + QStringLiteral(":1433:") + saved.Database);
  }
  struct TCase {
    QString Last;
    QString Shown;
  };
  const TCase cases[] = {{"beta:1433:beta_db", "beta"}, {"BETA:1433:BETA_DB", "beta"}, {"gone:1433:x", "alpha"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Last.toStdString());
    TMsSqlDBLogonOption().WriteLastEntry(c.Last, QString());
    TDBLogon logon(QStringLiteral("Sql Server"));
    TMsSqlLogonForm* form = OpenForm(logon);
    EXPECT_EQ(form->cbbRecentDatabases->count(), 2);
    EXPECT_EQ(form->edServer->text(), c.Shown);
    EXPECT_EQ(form->cbbDatabase->currentText(), c.Shown + QStringLiteral("_db"));
    const int other = form->cbbRecentDatabases->currentIndex() == 0 ? 1 : 0;
    Choose(form->cbbRecentDatabases, other);
    EXPECT_EQ(form->edServer->text(), form->cbbRecentDatabases->currentText().section(':', 0, 0));
  }
}

// A server that takes the TCP connection and never answers: the window keeps
// running its event loop, shows that it waits and refuses to close; the
// login timeout ends the wait with a message naming host and port.
TEST_F(LogonFormTest, SilentServerDoesNotFreezeTheWindow) {
  int silentPort = 0;
  const int silent = sshtest::Listen(0, &silentPort);  // listens, never accepts
  ASSERT_GE(silent, 0);
  TDBLogon logon(QStringLiteral("Sql Server"));
  TMsSqlLogonForm* form = OpenForm(logon);
  logon.GetConnection()->SetLoginTimeout(2);
  TypeSqlLogin(form, silentPort, Password());

  int ticks = 0;
  bool sawWaiting = false, connectDisabled = false, busyCursor = false, stayedOpen = true;
  QTimer timer;
  timer.setInterval(50);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    if (!form->IsBusy() || sawWaiting) return;
    sawWaiting = form->lblConnect->text() == QStringLiteral("Connecting ...");
    connectDisabled = !form->btnConnect->isEnabled();
    busyCursor = form->cursor().shape() == Qt::BusyCursor;
    form->close();
    QTest::keyClick(form, Qt::Key_Escape);
    stayedOpen = form->isVisible();
  });
  timer.start();
  TBoxAnswer box;
  AnswerBox(QMessageBox::Ok, &box);
  QElapsedTimer elapsed;
  elapsed.start();
  Click(form->btnConnect);
  timer.stop();
  ::close(silent);

  EXPECT_LT(elapsed.elapsed(), 30000);
  EXPECT_GE(ticks, 10) << "the event loop did not run during the connect";
  EXPECT_TRUE(sawWaiting);
  EXPECT_TRUE(connectDisabled);
  EXPECT_TRUE(busyCursor);
  EXPECT_TRUE(stayedOpen);
  ASSERT_TRUE(box.Seen);
  EXPECT_TRUE(box.Text.contains(QStringLiteral("127.0.0.1:%1").arg(silentPort))) << box.Text.toStdString();
  EXPECT_TRUE(box.Text.contains(QStringLiteral("(server 127.0.0.1, port %1)").arg(silentPort)));
  EXPECT_EQ(form->lblConnect->text(), QStringLiteral("Cannot Connect."));
  EXPECT_TRUE(form->btnConnect->isEnabled());
  EXPECT_TRUE(form->edServer->isEnabled());
  EXPECT_TRUE(form->edUsername->isEnabled());  // as before the wait
  EXPECT_NE(form->cursor().shape(), Qt::BusyCursor);
  // And it closes normally once the wait is over.
  form->close();
  EXPECT_FALSE(form->isVisible());
}

// A logon through the SSH page: the unknown host key is put to the user with
// both fingerprints; accepted, it is stored and the next logon (restored
// from the saved entry) does not ask again.
TEST_F(LogonFormTest, SshLogonThroughTheDialogAsksForTheHostKeyOnce) {
  StartSsh();
  if (IsSkipped() || HasFatalFailure()) return;
  TDBLogon logon(QStringLiteral("Sql Server"));
  Prepare(logon);
  TBoxAnswer question;
  OnNext<TMsSqlLogonForm>([&](TMsSqlLogonForm* form) {
    TypeSshLogin(form, true);
    AnswerBox(QMessageBox::Ok, &question);
    Click(form->btnConnect);
  });
  ASSERT_TRUE(logon.LogonWithDialog());
  ASSERT_TRUE(question.Seen);
  EXPECT_EQ(question.Name, QStringLiteral("HostKeyDlg"));
  EXPECT_TRUE(question.Text.startsWith(QStringLiteral("The authenticity of server can not be verified.\n")))
      << question.Text.toStdString();
  EXPECT_TRUE(question.Text.contains(Ssh.HostKeyMD5())) << question.Text.toStdString();
  EXPECT_TRUE(question.Details.contains(QStringLiteral("ssh-ed25519"))) << question.Details.toStdString();
  EXPECT_TRUE(question.Details.contains(QStringLiteral("SHA256:")));
  EXPECT_TRUE(question.Details.contains(Ssh.KeyName()));
  EXPECT_TRUE(KnownHostsText().contains(Ssh.HostPublicKey().split(' ').value(1)));
  // Through the tunnel: the connection reaches the local end.
  EXPECT_EQ(logon.GetConnection()->Server(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(logon.GetConnection()->Port(), logon.GetTunnel()->LocalPort());
  EXPECT_TRUE(logon.GetTunnel()->IsForwarding());
  const QStringList entries = SavedEntries();
  ASSERT_EQ(entries.size(), 1);
  TMsSqlDBLogonOption stored;
  stored.LoadFromRegistry(entries[0]);
  EXPECT_TRUE(stored.UseSSH);
  EXPECT_EQ(stored.SSHOption->SSHHost, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(stored.SSHOption->SSHPort, Ssh.Port());
  EXPECT_EQ(stored.SSHOption->SSHUserName, QString::fromLatin1(sshtest::kUser));
  EXPECT_EQ(stored.SSHOption->SSHPassword, QString::fromLatin1(sshtest::kPassword));
  QFile store(TRegistry::StoreFileName());
  ASSERT_TRUE(store.open(QIODevice::ReadOnly));
  EXPECT_FALSE(store.readAll().contains(sshtest::kPassword));

  logon.Logoff();
  bool restored = false;
  TBoxAnswer second;
  OnNext<TMsSqlLogonForm>([&](TMsSqlLogonForm* form) {
    restored = form->chkUseSSH->isChecked() && form->edtSSHHost->text() == QStringLiteral("127.0.0.1") &&
               form->edtSSHPassword->text() == QString::fromLatin1(sshtest::kPassword);
    // The SQL password was not saved; the SSH password was.
    Type(form->edPassword, Password());
    AnswerBox(QMessageBox::Cancel, &second);
    Click(form->btnConnect);
  });
  ASSERT_TRUE(logon.LogonWithDialog());
  EXPECT_TRUE(restored);
  EXPECT_FALSE(second.Seen) << second.Text.toStdString();
}

// Refusing the key stops the logon; a key that differs from the stored one
// is refused without a question, and the user is told that it changed.
TEST_F(LogonFormTest, RefusedAndChangedHostKeysStopTheLogon) {
  StartSsh();
  if (IsSkipped() || HasFatalFailure()) return;
  struct TCase {
    const char* Name;
    QByteArray Stored;  // known_hosts line before the logon
    bool Asked;
    QString Message;
  };
  const TCase cases[] = {
      {"refused", QByteArray(), true, QStringLiteral("was not accepted")},
      {"changed", Ssh.KeyName().toLatin1() + ' ' + Ssh.OtherPublicKey() + '\n', false,
       QStringLiteral("The host key of SSH server %1 has changed").arg(Ssh.KeyName())},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QFile::remove(KnownHosts());
    if (!c.Stored.isEmpty()) {
      QFile f(KnownHosts());
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.Stored);
    }
    TDBLogon logon(QStringLiteral("Sql Server"));
    TMsSqlLogonForm* form = OpenForm(logon);
    TypeSshLogin(form, false);
    TBoxAnswer question, error;
    OnNext<QMessageBox>(
        [&](QMessageBox* box) {
          if (box->objectName() == QLatin1String("HostKeyDlg")) {
            question.Seen = true;
            AnswerBox(QMessageBox::Ok, &error);
            box->button(QMessageBox::Cancel)->click();
            return;
          }
          error.Seen = true;
          error.Text = box->text();
          box->button(QMessageBox::Ok)->click();
        },
        nullptr);
    Click(form->btnConnect);
    EXPECT_EQ(question.Seen, c.Asked);
    ASSERT_TRUE(error.Seen);
    EXPECT_TRUE(error.Text.contains(c.Message)) << error.Text.toStdString();
    EXPECT_EQ(form->lblConnect->text(), QStringLiteral("Cannot Connect."));
    EXPECT_FALSE(logon.IsConnected());
    EXPECT_FALSE(logon.GetTunnel()->IsForwarding());
    EXPECT_TRUE(SavedEntries().isEmpty());
    EXPECT_FALSE(KnownHostsText().contains(Ssh.HostPublicKey().split(' ').value(1)));
    EXPECT_TRUE(form->isVisible());
  }
}

// The prompt installed for every tunnel answers a tunnel opened on a worker
// thread by asking on the GUI thread.
TEST_F(LogonFormTest, InstalledPromptAsksOnTheGuiThread) {
  StartSsh();
  if (IsSkipped() || HasFatalFailure()) return;
  InstallHostKeyPrompt();
  sshtest::TEchoServer echo;
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept ? "accepted" : "refused");
    QThread* asker = nullptr;
    TBoxAnswer question;
    OnNext<QMessageBox>([&](QMessageBox* box) {
      question.Seen = true;
      question.Details = box->informativeText();
      asker = QThread::currentThread();
      box->button(accept ? QMessageBox::Ok : QMessageBox::Cancel)->click();
    });
    std::atomic<bool> done{false};
    QString failure;
    bool forwarding = false;
    std::thread worker([&] {
      TSSHConnection tunnel;
      tunnel.SetHost(QStringLiteral("127.0.0.1"));
      tunnel.SetPort(Ssh.Port());
      tunnel.SetUserName(QString::fromLatin1(sshtest::kUser));
      tunnel.SetPassword(QString::fromLatin1(sshtest::kPassword));
      tunnel.SetRemotePort(echo.Port());
      tunnel.SetKnownHostsFile(KnownHosts());
      try {
        tunnel.Connect();
        forwarding = tunnel.IsForwarding();
      } catch (const Exception& e) {
        failure = e.Message();
      }
      done = true;
    });
    const bool finished = guitest::WaitFor([&] { return done.load(); }, 60000);
    worker.join();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(question.Seen);
    EXPECT_EQ(asker, QApplication::instance()->thread());
    EXPECT_TRUE(question.Details.contains(QStringLiteral("SHA256:")));
    EXPECT_EQ(forwarding, accept) << failure.toStdString();
    EXPECT_EQ(failure.contains(QStringLiteral("was not accepted")), !accept) << failure.toStdString();
    EXPECT_EQ(KnownHostsText().contains(Ssh.HostPublicKey().split(' ').value(1)), accept);
  }
}

TEST_F(LogonFormTest, HostKeyQuestionAnswers) {
  TSSHHostKeyInfo info;
  info.Host = QStringLiteral("gate.example.org");
  info.KeyName = QStringLiteral("gate.example.org");
  info.KeyType = QStringLiteral("ssh-rsa");
  info.Bits = 3072;
  info.FingerprintMD5 = QStringLiteral("0a:1b:2c:3d:4e:5f:60:71:82:93:a4:b5:c6:d7:e8:f9");
  info.FingerprintSHA256 = QStringLiteral("SHA256:q0vTy2pY0z3mKkXh0P0y8Gg3f2yM1pT8sQwZ5n4s7aE");
  struct TCase {
    QMessageBox::StandardButton Button;
    bool Trusted;
  };
  for (const TCase& c :
       {TCase{QMessageBox::Ok, true}, TCase{QMessageBox::Cancel, false}, TCase{QMessageBox::NoButton, false}}) {
    TBoxAnswer box;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    OnNext<QMessageBox>([&](QMessageBox* b) {
      box.Seen = true;
      box.Text = b->text();
      box.Details = b->informativeText();
      defaultButton = b->standardButton(b->defaultButton());
      // NoButton: the user just presses Enter.
      if (c.Button == QMessageBox::NoButton)
        QTest::keyClick(b, Qt::Key_Return);
      else
        b->button(c.Button)->click();
    });
    EXPECT_EQ(AskHostKey(info, nullptr), c.Trusted);
    ASSERT_TRUE(box.Seen);
    EXPECT_EQ(box.Text, QStringLiteral("The authenticity of server can not be verified.\n"
                                       "Fingerprint for the key received from server: "
                                       "0a:1b:2c:3d:4e:5f:60:71:82:93:a4:b5:c6:d7:e8:f9.\n"
                                       "Key length: 3072 bits.\n"
                                       "Are you sure you want to continue connecting?"));
    EXPECT_TRUE(box.Details.contains(info.FingerprintSHA256));
    EXPECT_TRUE(box.Details.contains(QStringLiteral("ssh-rsa")));
    EXPECT_EQ(defaultButton, QMessageBox::Cancel);
  }
}

// A form without one of the controls the base finds by name.
class TIncompleteLogonForm : public TDBLogonForm {
public:
  TIncompleteLogonForm() {
    setObjectName(QStringLiteral("IncompleteForm"));
    new QLabel(this);
    findChild<QLabel*>()->setObjectName(QStringLiteral("lblConnect"));
    (new QPushButton(this))->setObjectName(QStringLiteral("btnConnect"));
  }
  void ShowOptions(TDBLogonOption&) override {}
  void ReadOptions(TDBLogonOption&) override {}
  bool ValidateInput() override { return true; }

protected:
  void ConnectionAssigned(TDAConnection*) override { FillRecentDatabases(); }
};

TEST_F(LogonFormTest, MissingControlsAreNamed) {
  TIncompleteLogonForm form;
  try {
    form.SetFormUseMode(TFormUseMode::fumSingleLogon);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Can not find 'btnHelp' in 'IncompleteForm'"));
  }
  TDAConnection connection;
  try {
    form.SetConnection(&connection);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Can not find 'cbbRecentDatabases' in 'IncompleteForm'"));
  }
}

// --- help ---------------------------------------------------------------

TEST_F(LogonFormTest, HelpFolderIsFoundInstalledAndInTheBuildTree) {
  QTemporaryDir root;
  QDir(root.path()).mkpath(QStringLiteral("usr/bin"));
  const QString installed = root.filePath(QStringLiteral("usr/share/corvalen/help"));
  EXPECT_EQ(THelp::HelpFolderFor(root.filePath(QStringLiteral("usr/bin"))), QString());
  QDir().mkpath(installed);
  QFile page(installed + QStringLiteral("/index.html"));
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.close();
  EXPECT_EQ(THelp::HelpFolderFor(root.filePath(QStringLiteral("usr/bin"))), installed);

  // This test program lives in the build tree, where the pages are copied.
  const QString folder = THelp::HelpFolder();
  ASSERT_FALSE(folder.isEmpty());
  for (const QString& topic : {QStringLiteral("index.html"), QStringLiteral("logon/mssql_logon.html")}) {
    EXPECT_TRUE(QFileInfo(folder + QLatin1Char('/') + topic).isFile()) << topic.toStdString();
    EXPECT_EQ(THelp::TopicFile(topic), folder + QLatin1Char('/') + topic);
  }
}

// Help opens the page of the logon topic in the browser; the start page is
// the content; a page that is missing is named to the user.
TEST_F(LogonFormTest, HelpOpensTheTopicPage) {
  QList<QUrl> opened;
  THelp::OpenUrlHook = [&](const QUrl& url) {
    opened << url;
    return true;
  };
  TDBLogon logon(QStringLiteral("Sql Server"));
  TMsSqlLogonForm* form = OpenForm(logon);
  Click(form->btnHelp);
  EXPECT_TRUE(THelp::ShowContent());
  const QString folder = THelp::HelpFolder();
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(folder + QStringLiteral("/logon/mssql_logon.html")));
  EXPECT_EQ(opened[1], QUrl::fromLocalFile(folder + QStringLiteral("/index.html")));

  TBoxAnswer box;
  AnswerBox(QMessageBox::Ok, &box);
  EXPECT_FALSE(THelp::ShowTopic(QStringLiteral("logon/nosuch_logon.html")));
  ASSERT_TRUE(box.Seen);
  EXPECT_TRUE(box.Text.contains(folder + QStringLiteral("/logon/nosuch_logon.html"))) << box.Text.toStdString();
  EXPECT_EQ(opened.size(), 2);
}

// The logon page describes what the dialog shows: every caption of its
// labels, check boxes, buttons and pages.
TEST_F(LogonFormTest, LogonHelpPageDescribesEveryControl) {
  QFile page(THelp::HelpFolder() + QStringLiteral("/logon/mssql_logon.html"));
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(page.readAll());
  TMsSqlLogonForm form;
  QStringList captions;
  for (QLabel* label : form.findChildren<QLabel*>())
    if (label->buddy()) captions << label->text();
  for (QAbstractButton* button : form.findChildren<QAbstractButton*>())
    if (!button->text().isEmpty()) captions << button->text();
  for (int i = 0; i < form.pgcLogon->count(); ++i) captions << form.pgcLogon->tabText(i);
  for (int i = 0; i < form.cbbAuthentication->count(); ++i) captions << form.cbbAuthentication->itemText(i);
  ASSERT_GE(captions.size(), 15);
  for (const QString& caption : captions) EXPECT_TRUE(html.contains(caption)) << caption.toStdString();
  for (const QString& text : {TDBLogonForm::NotConnectedText, TDBLogonForm::ConnectingText, TDBLogonForm::ConnectedText,
                              TDBLogonForm::CannotConnectText})
    EXPECT_TRUE(html.contains(text)) << text.toStdString();
}
