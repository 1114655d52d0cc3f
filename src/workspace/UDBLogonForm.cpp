/*
 * Base of the logon dialogs: it hooks the status label and the connect and help buttons that a
 * subclass's layout must provide, fills the saved-logon list and runs a connect attempt. A click
 * reads the subclass's options into the option object and applies them to the closed connection
 * and tunnel. It then runs Connect as a background job while RunBusy keeps the controls disabled.
 * The finishing callback saves the logon under its connection name, or closes both and shows the
 * error. FBusy, set for the whole attempt, makes the connect button, close and reject ignore the
 * user.
 */
#include "workspace/UDBLogonForm.h"

#include "base/ULogger.h"
#include "db/UDAConnection.h"
#include "db/UDBLogonOption.h"
#include "db/USSHConnection.h"
#include "workspace/UHelp.h"
#include "workspace/UHostKeyDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <exception>
#include <memory>

TDBLogonForm::TDBLogonForm(QWidget* parent) : QDialog(parent) { setWindowTitle(Caption); }

TDBLogonForm::~TDBLogonForm() = default;

void TDBLogonForm::ThrowMissingControl(const QString& name) const {
  throw Exception(QStringLiteral("Can not find '") + name + QStringLiteral("' in '") + objectName() +
                  QStringLiteral("'"));
}

void TDBLogonForm::SetSSHConnection(TSSHConnection* tunnel) {
  FSSHConnection = tunnel;
  if (FSSHConnection == nullptr) return;
  // A logon from this window asks about an unknown host key in front of it,
  // whether or not the program installed a default prompt; the tunnel opens
  // on the worker thread, the question is asked on the GUI thread.
  QPointer<TDBLogonForm> self(this);
  FSSHConnection->SetHostKeyConfirm(
      [self](const TSSHHostKeyInfo& info) { return AskHostKeyFromAnyThread(info, self.data()); });
}

void TDBLogonForm::SetDBLogonOption(TDBLogonOption* options) { FDBLogonOption = options; }

void TDBLogonForm::SetConnection(TDAConnection* connection) {
  FConnection = connection;
  // The connect button's wait must end; an endless login would freeze the
  // logon for good.
  if (FConnection != nullptr && FConnection->LoginTimeout() <= 0)
    FConnection->SetLoginTimeout(TDAConnection::DefaultLoginTimeout);
  // This runs for a null connection too, so the subclass must accept null.
  ConnectionAssigned(connection);
}

void TDBLogonForm::SetFormUseMode(TFormUseMode mode) {
  FFormUseMode = mode;
  FStatusLabel = FindControl<QLabel>(QStringLiteral("lblConnect"));
  FConnectButton = FindControl<QPushButton>(QStringLiteral("btnConnect"));
  FHelpButton = FindControl<QPushButton>(QStringLiteral("btnHelp"));
  // UniqueConnection keeps a repeated SetFormUseMode from connecting the buttons twice, which
  // would run each click twice; FindControl has already thrown if a control is missing.
  connect(FConnectButton, &QPushButton::clicked, this, &TDBLogonForm::btnConnectClick, Qt::UniqueConnection);
  connect(FHelpButton, &QPushButton::clicked, this, &TDBLogonForm::btnHelpClick, Qt::UniqueConnection);
  setWindowTitle(Caption);
  SetStatus(NotConnectedText, palette().color(QPalette::WindowText));
  FConnectButton->setText(QStringLiteral("Connect"));
}

void TDBLogonForm::ShowModalDialog() { exec(); }

void TDBLogonForm::SetStatus(const QString& text, const QColor& color) {
  // Status changes made before SetFormUseMode has found the label are dropped.
  if (FStatusLabel == nullptr) return;
  FStatusLabel->setText(text);
  QPalette p = FStatusLabel->palette();
  p.setColor(QPalette::WindowText, color);
  FStatusLabel->setPalette(p);
}

QString TDBLogonForm::HelpTopic() const {
  // Example: provider "Oracle" gives logon/oracle_logon.html, while no connection or "SQL Server"
  // gives logon/mssql_logon.html.
  QString provider = FConnection != nullptr ? FConnection->ProviderName().toLower() : QStringLiteral("sql server");
  if (provider == QLatin1String("sql server")) provider = QStringLiteral("mssql");
  return QStringLiteral("logon/") + provider + QStringLiteral("_logon.html");
}

void TDBLogonForm::btnHelpClick() { THelp::ShowTopic(HelpTopic()); }

bool TDBLogonForm::FillRecentDatabases() {
  FRecentDatabases = FindControl<QComboBox>(QStringLiteral("cbbRecentDatabases"));
  // activated fires only on a user's choice, not on setCurrentIndex, so the code below loads the
  // chosen entry with a direct call.
  connect(FRecentDatabases, &QComboBox::activated, this, &TDBLogonForm::cbbRecentDatabasesChange, Qt::UniqueConnection);
  FRecentDatabases->clear();
  if (FDBLogonOption == nullptr) return false;
  QStringList entries;
  FDBLogonOption->ListEntries(entries);
  FRecentDatabases->addItems(entries);
  if (entries.isEmpty()) return false;
  const QString last = FDBLogonOption->ReadLastEntry(QString());
  // Falls back to the first entry when the last one is not in the list; a stored "PROD" matches a
  // last entry of "prod".
  int index = 0;
  for (int i = 0; i < entries.size(); ++i)
    if (entries[i].compare(last, Qt::CaseInsensitive) == 0) {
      index = i;
      break;
    }
  FRecentDatabases->setCurrentIndex(index);
  cbbRecentDatabasesChange(index);
  return true;
}

void TDBLogonForm::cbbRecentDatabasesChange(int index) {
  if (FDBLogonOption == nullptr || FRecentDatabases == nullptr || index < 0) return;
  try {
    FDBLogonOption->LoadFromRegistry(FRecentDatabases->itemText(index));
  } catch (const std::exception& e) {
    // A damaged entry (a stored password that is not hex) must not keep the
    // user from logging on another way.
    ShowError(ErrorMessage(e));
  }
  // Shown even after a failed load, with whatever the options then hold.
  ShowOptions(*FDBLogonOption);
}

void TDBLogonForm::Connect() {
  if (FDBLogonOption->UseSSH) TDBLogon::OpenTunnel(*FConnection, *FSSHConnection);
  FConnection->Open();
}

void TDBLogonForm::RunBusy(std::function<void()> work, std::function<void(std::exception_ptr error)> then) {
  // Everything the user could change is disabled; a child the subclass had
  // disabled stays so when its container is enabled again.
  QList<QPointer<QWidget>> disabled;
  // Only direct children are switched, and their descendants follow their container. Separate
  // windows are left alone, and so is the status label, which stays readable.
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child->isEnabled() && child != FStatusLabel && !child->isWindow()) {
      child->setEnabled(false);
      disabled << child;
    }
  if (FConnectButton) FConnectButton->setEnabled(false);
  FBusy = true;
  setCursor(Qt::BusyCursor);

  // Shared by both callbacks: the worker stores its exception here and the finishing callback,
  // which runs after it, reads it; a null pointer means success.
  auto error = std::make_shared<std::exception_ptr>();
  FJob.Start(
      [work = std::move(work), error](const TJobContext&) {
        try {
          work();
        } catch (...) {
          *error = std::current_exception();
        }
      },
      [this, error, disabled, then = std::move(then)](const TJobOutcome&) {
        FBusy = false;
        unsetCursor();
        if (FConnectButton) FConnectButton->setEnabled(true);
        // QPointer skips any control deleted during the attempt.
        for (const QPointer<QWidget>& child : disabled)
          if (child) child->setEnabled(true);
        then(*error);
      });
}

QString TDBLogonForm::ConnectErrorText(const std::exception& error) const {
  // A changed host key gets its own message and no failure hint; every other error gives its
  // message plus the subclass's hint.
  if (const auto* changed = dynamic_cast<const ESSHHostKeyChanged*>(&error))
    return QStringLiteral("The host key of SSH server %1 has changed since it was stored. The logon is refused.\n\n")
               .arg(changed->KeyName) +
           changed->Message();
  return ErrorMessage(error) + GetFailureHint();
}

void TDBLogonForm::ShowError(const QString& text) {
  TLog::GetGlobalLogger()->Error(text);
  QMessageBox box(QMessageBox::Critical, windowTitle(), text, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("LogonError"));
  box.exec();
}

void TDBLogonForm::btnConnectClick() {
  // Ignored while an attempt runs, and until the connection, the options and the tunnel have all
  // been set.
  if (FBusy || FConnection == nullptr || FDBLogonOption == nullptr || FSSHConnection == nullptr) return;
  if (!ValidateInput()) return;
  SetStatus(ConnectingText, palette().color(QPalette::WindowText));
  setCursor(Qt::BusyCursor);
  BeforeConnect();
  // A failed logon leaves neither a session nor a tunnel behind.
  auto failed = [this](const std::exception& e) {
    FConnection->Close();
    FSSHConnection->Disconnect();
    SetStatus(CannotConnectText, QColor(Qt::red));
    unsetCursor();
    ShowError(ConnectErrorText(e));
  };
  try {
    ReadOptions(*FDBLogonOption);
    // Options only reach a closed connection.
    FConnection->Close();
    FDBLogonOption->ApplyTo(*FConnection, *FSSHConnection);
  } catch (const std::exception& e) {
    // If reading or applying the options fails, the error is shown before any worker starts.
    failed(e);
    return;
  }
  // The first lambda runs off the GUI thread; the second runs back on it once the job ends.
  RunBusy([this] { Connect(); },
          [this, failed](std::exception_ptr error) {
            try {
              if (error) std::rethrow_exception(error);
              // Only an open connection is stored as a saved logon and as the entry
              // FillRecentDatabases selects next time.
              if (FConnection->Connected()) {
                const QString name = FDBLogonOption->GetConnectionName(*FConnection);
                FDBLogonOption->SaveToRegistry(name);
                FDBLogonOption->WriteLastEntry(name, QString());
              }
              SetStatus(ConnectedText, QColor(Qt::darkGreen));
            } catch (const std::exception& e) {
              failed(e);
              return;
            }
            unsetCursor();
            // In config mode the window stays open after a successful connect.
            if (FFormUseMode == TFormUseMode::fumSingleLogon && FConnection->Connected()) accept();
          });
}

void TDBLogonForm::closeEvent(QCloseEvent* event) {
  // The worker still uses the connection and the tunnel, and this window's
  // event loop is the one it reports to.
  if (FBusy) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TDBLogonForm::reject() {
  // Escape and Cancel are ignored while the worker runs, just as closeEvent ignores the window's
  // close button.
  if (FBusy) return;
  QDialog::reject();
}
