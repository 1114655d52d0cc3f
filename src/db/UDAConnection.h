#pragma once

#include "db/UConnectionSecurity.h"
#include "db/UDAError.h"

#include <QMap>
#include <QString>

// The program's connection to SQL Server through ODBC. Properties follow the
// data-access connection the rest of the program is written against:
// provider name, server, port, database, user name, password and the
// provider option "Authentication" ("auServer" for a SQL login, "auWindows"
// for integrated login). The ODBC driver name and extra driver attributes
// are settings, so the same build can use FreeTDS (default) or Microsoft's
// driver.
class TDAQuery;

class TDAConnection {
public:
  static constexpr int DefaultPort = 1433;
  static constexpr int DefaultLoginTimeout = 15;  // seconds
  // The largest TDS packet SQL Server takes. Against the server's default of
  // 4096 bytes it cuts the packets, and with them the reads and writes on
  // both sides, of every LOB to an eighth. 0 leaves the size to the driver.
  static constexpr int DefaultPacketSize = 32767;
  static QString DefaultDriverName() { return QStringLiteral("FreeTDS"); }

  TDAConnection();
  ~TDAConnection();
  TDAConnection(const TDAConnection&) = delete;
  TDAConnection& operator=(const TDAConnection&) = delete;

  QString ProviderName() const { return FProviderName; }
  void SetProviderName(const QString& name) { FProviderName = name; }

  QString Server() const { return FServer; }
  void SetServer(const QString& server) { FServer = server; }
  // 0 means "not set": the driver's default (1433 or the instance lookup).
  int Port() const { return FPort; }
  void SetPort(int port) { FPort = port; }
  QString Username() const { return FUsername; }
  void SetUsername(const QString& name) { FUsername = name; }
  QString Password() const { return FPassword; }
  void SetPassword(const QString& password) { FPassword = password; }

  // The database to open. While connected, setting a different one switches
  // the session to it (USE) and fails with the server's message when it
  // cannot.
  QString Database() const { return FDatabase; }
  void SetDatabase(const QString& database);

  // Provider options: "Authentication" = "auServer" (default) or "auWindows".
  QString SpecificOption(const QString& name) const { return FSpecificOptions.value(name); }
  void SetSpecificOption(const QString& name, const QString& value) { FSpecificOptions[name] = value; }
  bool IsWindowsAuthentication() const;

  int LoginTimeout() const { return FLoginTimeout; }
  void SetLoginTimeout(int seconds) { FLoginTimeout = seconds; }
  int PacketSize() const { return FPacketSize; }
  void SetPacketSize(int bytes) { FPacketSize = bytes; }

  QString DriverName() const { return FDriverName; }
  void SetDriverName(const QString& name) { FDriverName = name; }
  // Extra "key=value" pairs of the connection string, for example
  // Encrypt=require. For FreeTDS, TDS_Version=7.4 and ClientCharset=UTF-8
  // are added unless set here.
  QMap<QString, QString> DriverAttributes() const { return FDriverAttributes; }
  void SetDriverAttribute(const QString& key, const QString& value) { FDriverAttributes[key] = value; }
  void ClearDriverAttributes() { FDriverAttributes.clear(); }

  // Encryption and certificate checks. A connection made in code starts
  // unchecked (Optional, no certificate check); logons set what the user chose.
  TConnectionSecurity Security() const { return FSecurity; }
  void SetSecurity(const TConnectionSecurity& security) { FSecurity = security; }
  // The words a refused connection uses for the setting to change: the
  // logon dialog's unless the logon came from elsewhere (TDBLogon).
  const TSecurityAdvice& SecurityAdvice() const { return FAdvice; }
  void SetSecurityAdvice(const TSecurityAdvice& advice) { FAdvice = advice; }
  // The name the server's certificate must carry when the settings name
  // none: the server's own name. The SSH tunnel sets it, since the
  // connection then goes to 127.0.0.1. Empty: Server().
  QString CertificateHost() const;
  void SetTunnelledServer(const QString& server) { FTunnelledServer = server; }

  // Takes every setting needed to open a session like source's (server,
  // port, database, user, password, provider and driver options), so a
  // window can hold its own session beside the program's: SQL Server runs
  // one statement at a time per session. Closes this connection first.
  void AssignSettings(const TDAConnection& source);

  // Opens the session and sets TEXTSIZE to its maximum so that LOB values
  // are never cut to the driver's 4096-byte default. Fails with
  // EDatabaseError; an unreachable server is reported with host and port.
  void Open();
  void Close();
  bool Connected() const;
  void Connect() { Open(); }
  void Disconnect() { Close(); }

  // Database of the session as the server sees it (DB_NAME()).
  QString CurrentDatabase();
  // Full text of @@version.
  QString ServerVersionFull();

  // Runs a statement that returns no rows (convenience over TDAQuery).
  void ExecSQL(const QString& sql);

  // The connection string without the password, for logs and messages.
  QString DisplayConnectionString() const;

  // True when the driver reads the columns of a row in any order; FreeTDS
  // reads them left to right only. Asked once when the connection opens.
  bool ReadsColumnsInAnyOrder() const { return FReadsAnyOrder; }

private:
  friend class TDAQuery;
  odbc::Handle DbcHandle() const { return FDbc.Get(); }

  // With a FreeTDS settings section, names it instead of server, port and
  // the certificate keys.
  QString ConnectionString(bool withSecrets, const QString& freeTdsSection = {}) const;
  QString FreeTdsEncryption() const;
  // Whether the driver must be told the certificate name apart from the
  // address: FreeTDS checks the name it connects to, so then the program
  // checks the name itself and FreeTDS only the chain.
  bool ChecksNameApart() const;
  // The server's host: Server() without a "\instance".
  QString ServerHost() const;
  [[noreturn]] void FailOpen(const EDatabaseError& error) const;
  QString HostAndPort() const;
  bool UsesFreeTds() const;

  QString FProviderName = QStringLiteral("SQL Server");
  QString FServer;
  int FPort = 0;
  QString FDatabase;
  QString FUsername;
  QString FPassword;
  QMap<QString, QString> FSpecificOptions;
  int FLoginTimeout = DefaultLoginTimeout;
  int FPacketSize = DefaultPacketSize;
  QString FDriverName = DefaultDriverName();
  QMap<QString, QString> FDriverAttributes;
  TConnectionSecurity FSecurity = TConnectionSecurity::Unchecked();
  TSecurityAdvice FAdvice = TSecurityAdvice::Dialog();
  QString FTunnelledServer;
  odbc::THandle FDbc;
  bool FConnected = false;
  bool FReadsAnyOrder = false;
  // The query whose rows are still being read. SQL Server runs one
  // statement at a time on a connection (no MARS), so another statement
  // must wait until that query reaches its end or is closed.
  const TDAQuery* FBusyQuery = nullptr;
};
