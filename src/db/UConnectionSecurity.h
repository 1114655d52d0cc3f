#pragma once

#include <QString>
#include <QStringList>

// How a connection protects itself on the network: encryption, and whether
// and against what the server's certificate is checked. Which of these a
// driver can do, and the connection-string keys it takes for them, are
// here too, so the logon dialog, the command line and the connection agree.
enum class TEncryption {
  Optional,   // encrypt when the server offers it
  Mandatory,  // refuse a server without TLS
  Strict      // TDS 8: TLS before any TDS byte
};

// How a refused connection tells the user which setting to change: in the
// logon dialog's words (Dialog), or, for a logon that came from elsewhere,
// by the names it was given there (the command line's parameters, the keys
// of a task file's logon section; TDBLogonOption makes those).
struct TSecurityAdvice {
  QString AllowClearText;    // "choose Optional"
  QString TrustCertificate;  // "turn on Trust server certificate"
  QString GiveCAFile;        // "Give the CA file that issued it" (begins a sentence)
  QString GiveCertHost;      // "set Host name in certificate"

  static TSecurityAdvice Dialog();
};

class TConnectionSecurity {
public:
  TEncryption Encryption = TEncryption::Mandatory;
  bool TrustServerCertificate = false;  // accept any certificate
  QString CAFile;                       // PEM file of trusted CAs; empty: the system's store
  QString HostNameInCertificate;        // empty: the server name

  // A new logon: Mandatory, certificate checked against the system's store.
  TConnectionSecurity() = default;
  // A stored logon, task file or command line without any of the keys:
  // Optional with no certificate check, so that what ran before still runs.
  static TConnectionSecurity Unchecked();

  bool operator==(const TConnectionSecurity& other) const = default;

  // "Optional", "Mandatory", "Strict": the dialog's, the stores' and the
  // command line's words.
  static QString EncryptionName(TEncryption encryption);
  // Any case; also "yes"/"no"/"true"/"false" as Microsoft's Encrypt takes them.
  static bool ParseEncryption(const QString& text, TEncryption& encryption);
  // "yes"/"true"/"1"/"on" → true, "no"/"false"/"0"/"off" → false.
  static bool ParseBool(const QString& text, bool& value);

  // The SQL Server drivers unixODBC knows (odbcinst.ini), FreeTDS first.
  static QStringList InstalledDrivers();
  static bool IsFreeTds(const QString& driver);
  // 17 for "ODBC Driver 17 for SQL Server"; 0 for any other name.
  static int MicrosoftDriverVersion(const QString& driver);

  // Why the driver cannot connect with these settings; empty when it can.
  // The dialog shows the reason beside a disabled choice.
  static QString EncryptionUnsupported(const QString& driver, TEncryption encryption);
  QString Unsupported(const QString& driver) const;

  // One line for logs and the dialog: "Mandatory, certificate checked
  // (system store)"; never anything secret.
  QString Describe() const;
};
