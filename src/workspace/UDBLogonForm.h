#pragma once

#include "base/UBackgroundJob.h"
#include "db/UDBLogon.h"

#include <QColor>
#include <QDialog>

#include <exception>
#include <functional>

class QCloseEvent;
class QComboBox;
class QLabel;
class QPushButton;
class TDAConnection;
class TDBLogonOption;
class TSSHConnection;

// The logon dialog's base: the connect logic, the status label, the list of
// saved logons and the help button. The subclass builds the controls and
// maps them to and from its options (ShowOptions, ReadOptions).
//
// Opening the tunnel and the connection (and anything else that waits for a
// server) runs on a worker thread while this window keeps handling events:
// it repaints, shows the busy cursor and "Connecting ...", and refuses to
// close until the attempt has ended. The connection is used by one thread at
// a time: the window touches it only before the worker starts and after it
// has ended.
class TDBLogonForm : public QDialog, public TDBLogonDialogIntf {
  Q_OBJECT
public:
  static inline const QString Caption = QStringLiteral("Logon - Corvalen");
  static inline const QString NotConnectedText = QStringLiteral("Not Connected.");
  static inline const QString ConnectingText = QStringLiteral("Connecting ...");
  static inline const QString ConnectedText = QStringLiteral("Connected.");
  static inline const QString CannotConnectText = QStringLiteral("Cannot Connect.");

  explicit TDBLogonForm(QWidget* parent = nullptr);
  ~TDBLogonForm() override;

  void SetSSHConnection(TSSHConnection* tunnel) override;
  void SetDBLogonOption(TDBLogonOption* options) override;
  // Stores the connection, then ConnectionAssigned.
  void SetConnection(TDAConnection* connection) override;
  // Finds the status label and the two buttons, hooks the buttons, sets the
  // caption and "Not Connected.".
  void SetFormUseMode(TFormUseMode mode) override;
  void ShowModalDialog() override;

  TFormUseMode FormUseMode() const { return FFormUseMode; }
  TDAConnection* Connection() const { return FConnection; }
  TSSHConnection* SSHConnection() const { return FSSHConnection; }
  TDBLogonOption* DBLogonOption() const { return FDBLogonOption; }
  // True while a worker waits for a server.
  bool IsBusy() const { return FBusy; }
  // The help page of this dialog, below the help folder.
  QString HelpTopic() const;

protected:
  virtual void ConnectionAssigned(TDAConnection* connection) = 0;
  // Opens the tunnel when the options ask for it, then the connection.
  // Runs on the worker thread: no widgets here.
  virtual void Connect();
  virtual bool ValidateInput() = 0;
  // Called after the busy cursor is set, before the options are read.
  virtual void BeforeConnect() {}
  // Appended to a connect error's message.
  virtual QString GetFailureHint() const { return {}; }
  virtual void ShowOptions(TDBLogonOption& options) = 0;
  virtual void ReadOptions(TDBLogonOption& options) = 0;

  // Runs work as the form's background job, with the window's controls
  // disabled until it ends; then calls then on the window's thread with
  // work's error (null when it succeeded). The window's own event loop keeps
  // turning meanwhile: no nested one.
  void RunBusy(std::function<void()> work, std::function<void(std::exception_ptr error)> then);

  // Fills the saved-logon list and shows the last (or first) entry; true
  // when there is at least one entry.
  bool FillRecentDatabases();
  // The message of a failed connect as the user sees it.
  QString ConnectErrorText(const std::exception& error) const;
  // An error box (critical) with the text, also logged on "Global".
  void ShowError(const QString& text);

  // The named control of this form; "Can not find '<name>' in '<form>'"
  // when it is missing.
  template <class T>
  T* FindControl(const QString& name) const {
    T* control = findChild<T*>(name);
    if (control == nullptr) ThrowMissingControl(name);
    return control;
  }

  void closeEvent(QCloseEvent* event) override;

public slots:
  void reject() override;

private slots:
  void btnConnectClick();
  void btnHelpClick();
  void cbbRecentDatabasesChange(int index);

private:
  [[noreturn]] void ThrowMissingControl(const QString& name) const;
  void SetStatus(const QString& text, const QColor& color);

  TFormUseMode FFormUseMode = TFormUseMode::fumConfig;
  TDAConnection* FConnection = nullptr;
  TSSHConnection* FSSHConnection = nullptr;
  TDBLogonOption* FDBLogonOption = nullptr;
  QLabel* FStatusLabel = nullptr;
  QPushButton* FConnectButton = nullptr;
  QPushButton* FHelpButton = nullptr;
  QComboBox* FRecentDatabases = nullptr;
  bool FBusy = false;
  TBackgroundJob FJob;  // connects; waited for when the form goes
};
