#pragma once

#include "db/UConnectionSecurity.h"
#include "db/UDBLogonOption.h"

// A SQL Server logon: server, port, database, authentication kind and login.
class TMsSqlDBLogonOption : public TDBLogonOption {
public:
  static inline const QString WindowsAuthentication = QStringLiteral("Windows Authentication");
  static inline const QString SqlServerAuthentication = QStringLiteral("SQL Server Authentication");
  static inline const QString DefaultPort = QStringLiteral("1433");

  QString Username;
  QString Server;  // host name, host\instance or address
  QString Port;    // decimal text
  QString Database;
  // One of the two dialog texts; from the command line, free text: "server"
  // or "SQL Server Authentication" (any case) mean a SQL login, anything
  // else Windows authentication.
  QString Authentication;
  // The ODBC driver; empty: FreeTDS.
  QString Driver;
  // Options made in code and loads that find none of the security keys are
  // unchecked (TConnectionSecurity::Unchecked()), so stored logons and task
  // files that ran before still run. A new logon is Mandatory with the
  // certificate checked: the logon dialog starts there, a command line
  // gets it, and any security key found in a store brings that default for
  // the others.
  TConnectionSecurity Security = TConnectionSecurity::Unchecked();

  // Fails with "Please choose Server.", "Please choose Database." or
  // "Please choose Authentication." in ErrorMessage.
  bool Validate() override;
  // A logon that is not a SQL login keeps no user name or password in the
  // settings store.
  void LoadFromRegistry(const QString& entryName) override;
  void SaveToRegistry(const QString& entryName) override;
  void LoadFromIni(const QString& fileName, const QString& section) override;
  void SaveToIni(const QString& fileName, const QString& section) override;
  // The logon keys of the command line (mssql_server, alias server, ...),
  // one row each; the program's parameter table takes them in.
  static const QList<TCmdLineParameter>& CmdLineKeys();
  // Each key falls back to its alias when blank; a missing key empties its
  // field. A command line is a new logon: the security keys it leaves out
  // take a new logon's defaults (Mandatory, certificate checked). A value
  // that means nothing fails with Exception.
  void LoadFromCmdLine(const QStringList& params) override;
  QString GetCmdLineParams(bool showSecrets = false) const override;
  // "give encryption=optional", "give trust_cert=yes", ...: the short names
  // --help and the manual page lead with.
  TSecurityAdvice CmdLineAdvice() const override;
  // "set Encryption=Optional in the [SourceDB] section of orders.elt", ...
  TSecurityAdvice IniAdvice(const QString& fileName, const QString& section) const override;
  void LoadFromConnection(const TDAConnection& connection) override;
  void ApplyToConnection(TDAConnection& connection) const override;
  QString GetDBTypeName() const override { return QStringLiteral("SQL Server"); }

  // Whether Authentication asks for a SQL login.
  bool IsSqlServerAuthentication() const;
};
