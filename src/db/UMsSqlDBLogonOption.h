#pragma once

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
  // field.
  void LoadFromCmdLine(const QStringList& params) override;
  QString GetCmdLineParams(bool showSecrets = false) const override;
  void LoadFromConnection(const TDAConnection& connection) override;
  void ApplyToConnection(TDAConnection& connection) const override;
  QString GetDBTypeName() const override { return QStringLiteral("SQL Server"); }

  // Whether Authentication asks for a SQL login.
  bool IsSqlServerAuthentication() const;
};
