#pragma once

#include "workspace/UDBLogonForm.h"

#include <QComboBox>

class QCheckBox;
class QLineEdit;
class QToolButton;
class QSpinBox;
class QTabWidget;
class TMsSqlDBLogonOption;

// A drop-down that says when its list is about to open, so that the list
// can be filled first.
class TDropDownComboBox : public QComboBox {
  Q_OBJECT
public:
  using QComboBox::QComboBox;
  void showPopup() override;
signals:
  void DropDown();
};

// The SQL Server logon dialog: saved logons, server, port, authentication,
// login, database (listed from the server), on a second page the SSH
// tunnel, and on a third the connection's driver, encryption and
// certificate checks.
class TMsSqlLogonForm : public TDBLogonForm {
  Q_OBJECT
public:
  static inline const QString DefaultServer = QStringLiteral("127.0.0.1");
  static inline const QString NoEntriesServer = QStringLiteral("localhost");
  static inline const QString ServerMissingText = QStringLiteral("Please input Server.");

  explicit TMsSqlLogonForm(QWidget* parent = nullptr);
  // Makes this form the logon object's dialog for SQL Server (TDBLogon).
  static void Install();

  QComboBox* cbbRecentDatabases = nullptr;
  QLineEdit* edServer = nullptr;
  QSpinBox* edtPort = nullptr;
  QComboBox* cbbAuthentication = nullptr;
  QLineEdit* edUsername = nullptr;
  QLineEdit* edPassword = nullptr;
  QCheckBox* chkSavePassword = nullptr;
  TDropDownComboBox* cbbDatabase = nullptr;
  QPushButton* btnConnect = nullptr;
  QPushButton* btnHelp = nullptr;
  QLabel* lblConnect = nullptr;
  QTabWidget* pgcLogon = nullptr;
  QCheckBox* chkUseSSH = nullptr;
  QLineEdit* edtSSHHost = nullptr;
  QSpinBox* edtSSHPort = nullptr;
  QLineEdit* edtSSHUser = nullptr;
  QLineEdit* edtSSHPassword = nullptr;
  QCheckBox* chkSSHSavePassword = nullptr;
  QComboBox* cbbDriver = nullptr;
  QComboBox* cbbEncryption = nullptr;   // items in TEncryption order
  QLabel* lblEncryptionNote = nullptr;  // why a choice is not offered
  QCheckBox* chkTrustServerCertificate = nullptr;
  QLineEdit* edtCAFile = nullptr;
  QToolButton* btnCAFile = nullptr;
  QLineEdit* edtCertHost = nullptr;

  void ShowOptions(TDBLogonOption& options) override;
  void ReadOptions(TDBLogonOption& options) override;
  bool ValidateInput() override;

protected:
  void ConnectionAssigned(TDAConnection* connection) override;
  QString GetFailureHint() const override;

private slots:
  void cbbAuthenticationChange();
  void cbbDatabaseDropDown();
  // The list was read (or could not be): the same text does not read it again.
  void ListRead();
  void chkUseSSHClick();
  void ConnectionChoicesChange();
  void btnCAFileClick();

private:
  TMsSqlDBLogonOption& SqlOptions() const;

  QString FLastDatabaseText;  // cbbDatabase's text at the last fill
  bool FDatabaseListFilled = false;
};
