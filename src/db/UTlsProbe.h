#pragma once

#include <QString>

// A look at a server's TLS without logging in: PRELOGIN asking for
// encryption, then the TLS handshake carried in PRELOGIN packets as TDS 7.x
// does it, the certificate checked against a CA file or the system's store
// and against a host name. Drivers report a refused certificate as a bare
// "connection failed"; this says which check failed, so the message can tell
// the user what to do. It also checks the host name where the driver can
// only check the address it connects to (FreeTDS through an SSH tunnel).
class TTlsProbe {
public:
  enum class TResult {
    Verified,      // TLS with a certificate that passes both checks
    NoTls,         // the server does not offer encryption
    Untrusted,     // the chain does not lead to a trusted CA (self-signed, unknown CA, expired)
    NameMismatch,  // trusted, but issued for other names
    Failed         // unreachable, not TDS, or the handshake broke
  };
  struct TReport {
    TResult Result = TResult::Failed;
    QString Detail;   // OpenSSL's reason, or what went wrong
    QString Subject;  // the certificate's subject, when one arrived
    QString Names;    // the names it is issued for (DNS and IP), comma separated
  };

  // certificateHost: the name (or address) the certificate must carry.
  static TReport Run(const QString& host, int port, const QString& caFile, const QString& certificateHost,
                     int timeoutSeconds);
};
