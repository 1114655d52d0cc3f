#pragma once

#include "base/UException.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TDAConnection;
class TDBLogonOption;
class TSSHConnection;

// The mode of the logon dialog; the program opens it in fumSingleLogon.
enum class TFormUseMode { fumConfig, fumSingleLogon, fumMultiLogon, fumSwitchLogon };

// What the logon object needs from its logon dialog. The GUI's logon form
// implements it, and the GUI hands the logon object a maker of its forms
// (TDBLogon::SetDialogMaker) when it starts, so the logon object finds the
// form without knowing any widget. The dialog is created at the first
// dialog logon, never in a headless run.
class TDBLogonDialogIntf {
public:
  virtual ~TDBLogonDialogIntf() = default;
  virtual void SetSSHConnection(TSSHConnection* tunnel) = 0;
  virtual void SetDBLogonOption(TDBLogonOption* options) = 0;
  // Stores the connection, then fills the saved-logon list.
  virtual void SetConnection(TDAConnection* connection) = 0;
  virtual void SetFormUseMode(TFormUseMode mode) = 0;
  // Shows the dialog modally until it closes.
  virtual void ShowModalDialog() = 0;
};

// The program's one database connection and everything needed to open it:
// the SSH tunnel, the connection options and (in a GUI run) the logon dialog.
// It logs on through the dialog, from a section of an INI file or from
// command-line parameters, and logs off again.
class TDBLogon {
public:
  // dbType: the database type text ("Sql Server").
  explicit TDBLogon(QString dbType);
  ~TDBLogon();
  TDBLogon(const TDBLogon&) = delete;
  TDBLogon& operator=(const TDBLogon&) = delete;

  // Shows the logon dialog; true when the connection is open afterwards.
  bool LogonWithDialog();
  // Logs on with the options of an INI section (opening the SSH tunnel first
  // when the section says so). Fails with "Can not via ini login database
  // <db>. At SSH connect: <message>" or "Can not via ini login database
  // <db>. <message>".
  bool LogonFromIni(const QString& fileName, const QString& section);
  // Logs on with "name=value" parameters, never through the tunnel. Fails
  // with "Can not via cmd login database <db>. <message>".
  bool LogonFromCmdLine(const QStringList& params);
  // Closes the connection, then the tunnel.
  void Logoff();
  bool IsConnected() const;
  // Follows the object tree's schema choice: only a MySQL connection, whose
  // "schemas" are databases, changes database; a SQL Server one stays as it is.
  void SetDatabase(const QString& name);
  TDBLogonOption* GetLogonOption() const { return FLogonOption.get(); }

  const QString& GetDBType() const { return FDBType; }
  TDAConnection* GetConnection() const { return FConnection.get(); }
  TSSHConnection* GetTunnel() const { return FTunnel.get(); }
  // The dialog, created on first use by the dialog maker; throws when the
  // program has none (a headless run).
  TDBLogonDialogIntf* GetLogonForm();

  // The logon dialog of a database type ("Sql Server"), or null for a type
  // the program has no dialog for.
  using TDialogMaker = std::function<std::unique_ptr<TDBLogonDialogIntf>(const QString& dbType)>;
  static void SetDialogMaker(TDialogMaker maker) { DialogMaker() = std::move(maker); }

  // Opens the tunnel to the connection's port on the SSH host and points
  // the connection at its local end (127.0.0.1 and the local port). Used by
  // the INI logon and by the logon dialog when the options ask for SSH.
  static void OpenTunnel(TDAConnection& connection, TSSHConnection& tunnel);

private:
  static TDialogMaker& DialogMaker() {
    static TDialogMaker maker;
    return maker;
  }

  QString FDBType;
  // Destroyed in reverse order: dialog, options, tunnel, connection.
  std::unique_ptr<TDAConnection> FConnection;
  std::unique_ptr<TSSHConnection> FTunnel;
  std::unique_ptr<TDBLogonOption> FLogonOption;
  std::unique_ptr<TDBLogonDialogIntf> FLogonForm;
};
