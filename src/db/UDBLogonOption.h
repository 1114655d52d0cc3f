#pragma once

#include "db/UConnectionSecurity.h"
#include "db/ULogonOption.h"
#include "db/USSHConnectionOption.h"

#include <memory>

class TDAConnection;
class TSSHConnection;

// A database logon: the saved-logon list of the database type, the Unicode
// flag, the SSH tunnel settings and the hooks the logon object calls.
class TDBLogonOption : public TLogonOption {
public:
  // A Boolean held as text: "True"/"False" after a load that found it, "0"
  // otherwise. Stored and described; not applied to the connection.
  QString UseUnicode = QStringLiteral("0");
  bool UseSSH = false;  // open the SSH tunnel before connecting
  std::unique_ptr<TSSHConnectionOption> SSHOption = std::make_unique<TSSHConnectionOption>();

  // "Software\Vellmark\" + list word + "List"; the list word is the type name
  // with "SQL Server" written "SqlServer".
  QString GetListKey() const override;
  void LoadFromRegistry(const QString& entryName) override;
  void SaveToRegistry(const QString& entryName) override;
  void LoadFromIni(const QString& fileName, const QString& section) override;
  void SaveToIni(const QString& fileName, const QString& section) override;
  QString GetTypeName() const override { return GetDBTypeName(); }
  // "DBType: <type>, UseSSH: <-1|0>, UseUnicode: <text>"
  QString GetDescription() const override;

  virtual void LoadFromConnection(const TDAConnection& connection) = 0;
  virtual void ApplyToConnection(TDAConnection& connection) const = 0;
  virtual QString GetDBTypeName() const = 0;
  // UseSSH := whether the tunnel forwards; SSH settings and the connection's
  // properties into the options.
  virtual void CaptureFrom(const TDAConnection& connection, const TSSHConnection& tunnel);
  // SSH settings to the tunnel, the rest to the connection. UseSSH is not
  // handed over: the logon code reads it and opens the tunnel itself.
  virtual void ApplyTo(TDAConnection& connection, TSSHConnection& tunnel) const;
  virtual void ConnectionCreated(TDAConnection& connection);
  virtual void AfterLogon(TDAConnection& connection);
  // How a refused connection names the security settings to change when the
  // logon came from the command line, or from the section of a settings
  // file; the dialog's words unless a database type knows its own.
  virtual TSecurityAdvice CmdLineAdvice() const;
  virtual TSecurityAdvice IniAdvice(const QString& fileName, const QString& section) const;
  // The entry name of a logon, from the connection's current properties:
  // [user "@"] [server ":"] [port ":"] [database], a trailing ":" removed.
  virtual QString GetConnectionName(const TDAConnection& connection) const;
};
