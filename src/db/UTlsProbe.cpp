/*
 * Checks a database server's TLS certificate. It connects over TCP and sends a TDS PRELOGIN
 * packet. Unless the server's answer rules encryption out, it runs an OpenSSL client handshake
 * whose records travel inside PRELOGIN packets. OpenSSL works only on two memory BIOs: Run copies
 * its output into packets for the socket and feeds incoming payloads back in. The report names the
 * certificate's subject and names and says whether it verified against the CA and matched the
 * expected host.
 */
#include "db/UTlsProbe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <QStringList>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr uint8_t kPrelogin = 0x12;

// Owns the descriptor and closes it on every return path of Run.
struct TSocket {
  int Fd = -1;
  ~TSocket() {
    if (Fd >= 0) ::close(Fd);
  }
};

// Tries each resolved address in turn. A non-blocking connect is bounded by poll, for example 15
// seconds becomes 15000 ms. The error keeps the message of the last address that failed.
bool ConnectWithTimeout(TSocket& socket, const QString& host, int port, int timeoutSeconds, QString& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.toUtf8().constData(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    error = QStringLiteral("unknown host: ") + QString::fromUtf8(gai_strerror(rc));
    return false;
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
  for (addrinfo* a = found; a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int result = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (result != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, timeoutSeconds * 1000) == 1) {
        int soError = 0;
        socklen_t length = sizeof soError;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
        // A descriptor that turns writable may still have failed to connect; SO_ERROR gives the
        // outcome.
        result = soError == 0 ? 0 : -1;
        errno = soError;
      } else {
        errno = ETIMEDOUT;
      }
    }
    // The socket is switched back to blocking mode with send and receive timeouts, so the blocking
    // reads and writes below end after timeoutSeconds.
    if (result == 0) {
      ::fcntl(fd, F_SETFL, 0);
      timeval tv{timeoutSeconds, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      socket.Fd = fd;
      return true;
    }
    error = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
  }
  return false;
}

// The header holds the whole packet length, header included, big-endian in bytes 2 and 3. For
// example, an 18-byte payload gives a length of 26, written as 0x00, 0x1A.
bool SendPacket(int fd, const std::string& payload) {
  std::string packet(8, '\0');
  const size_t length = payload.size() + 8;
  packet[0] = char(kPrelogin);
  packet[1] = 0x01;  // end of message
  packet[2] = char(length >> 8);
  packet[3] = char(length & 0xFF);
  packet[6] = 0x01;  // packet id
  packet += payload;
  size_t sent = 0;
  while (sent < packet.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a signal.
    const ssize_t n = ::send(fd, packet.data() + sent, packet.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

// Loops until all n bytes have arrived. An interrupted call is retried; a closed peer or a receive
// timeout ends it as false.
bool ReadExact(int fd, char* dst, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd, dst + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

// One packet's payload; false when the peer closed or sent no TDS.
bool ReadPacket(int fd, std::string& payload) {
  char header[8];
  if (!ReadExact(fd, header, 8)) return false;
  const size_t length = (size_t(uint8_t(header[2])) << 8) | uint8_t(header[3]);
  // A length below the header size cannot describe a packet.
  if (length < 8) return false;
  payload.resize(length - 8);
  return ReadExact(fd, payload.data(), payload.size());
}

// Literal IPv4 and IPv6 addresses get no server name indication and are matched as IP addresses.
bool IsAddress(const QString& host) {
  unsigned char buffer[16];
  const QByteArray text = host.toUtf8();
  return inet_pton(AF_INET, text.constData(), buffer) == 1 || inet_pton(AF_INET6, text.constData(), buffer) == 1;
}

QString CertificateNames(X509* certificate) {
  QStringList names;
  auto* alt = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; alt && i < sk_GENERAL_NAME_num(alt); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(alt, i);
    if (name->type == GEN_DNS) {
      names << QString::fromUtf8(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)),
                                 ASN1_STRING_length(name->d.dNSName));
    } else if (name->type == GEN_IPADD && ASN1_STRING_length(name->d.iPAddress) == 4) {
      const unsigned char* ip = ASN1_STRING_get0_data(name->d.iPAddress);
      names << QStringLiteral("%1.%2.%3.%4").arg(ip[0]).arg(ip[1]).arg(ip[2]).arg(ip[3]);
    }
  }
  GENERAL_NAMES_free(alt);
  if (names.isEmpty()) {
    char cn[256] = {};
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, cn, sizeof cn) > 0)
      names << QString::fromUtf8(cn);
  }
  return names.join(QStringLiteral(", "));
}

}  // namespace

TTlsProbe::TReport TTlsProbe::Run(const QString& host, int port, const QString& caFile, const QString& certificateHost,
                                  int timeoutSeconds) {
  TReport report;
  TSocket socket;
  // A timeout of zero or less becomes 15 seconds.
  if (!ConnectWithTimeout(socket, host, port, timeoutSeconds > 0 ? timeoutSeconds : 15, report.Detail)) return report;

  // PRELOGIN: VERSION and ENCRYPTION (ENCRYPT_ON), then the terminator.
  const char body[] = {0x00, 0x00, 11, 0x00, 6, 0x01, 0x00, 17, 0x00, 1, char(0xFF), 0, 0, 0, 0, 0, 0, 0x01};
  std::string answer;
  if (!SendPacket(socket.Fd, std::string(body, sizeof body)) || !ReadPacket(socket.Fd, answer)) {
    report.Detail = QStringLiteral("the server did not answer PRELOGIN");
    return report;
  }
  int encryption = -1;
  // The answer begins with 5-byte entries: a token byte, a 2-byte big-endian offset into the
  // payload, then 2 further bytes. The list stops at 0xFF. The entry with token 1 supplies the
  // byte at its offset; when there is no such entry, or its offset is out of range, encryption
  // stays -1 and the handshake is still tried.
  for (size_t i = 0; i + 5 <= answer.size() && uint8_t(answer[i]) != 0xFF; i += 5) {
    const size_t offset = (size_t(uint8_t(answer[i + 1])) << 8) | uint8_t(answer[i + 2]);
    if (uint8_t(answer[i]) == 0x01 && offset < answer.size()) encryption = uint8_t(answer[offset]);
  }
  if (encryption == 0x02) {
    report.Result = TResult::NoTls;
    report.Detail = QStringLiteral("the server does not offer encryption");
    return report;
  }

  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  if (!ctx) return report;
  // The handshake is capped at TLS 1.2.
  SSL_CTX_set_max_proto_version(ctx.get(), TLS1_2_VERSION);
  // An empty CA file means the system's default trust store is used.
  if (caFile.isEmpty() ? SSL_CTX_set_default_verify_paths(ctx.get()) != 1
                       : SSL_CTX_load_verify_locations(ctx.get(), caFile.toLocal8Bit().constData(), nullptr) != 1) {
    report.Detail = QStringLiteral("can not read the CA file %1").arg(caFile);
    return report;
  }
  // Verification is judged below from the result, so the handshake ends
  // and the certificate can be named in the message.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), &SSL_free);
  // Memory BIOs keep OpenSSL off the socket, because each TLS record has to be wrapped in a
  // PRELOGIN packet before it is sent.
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl.get(), in, out);
  SSL_set_connect_state(ssl.get());
  if (!certificateHost.isEmpty() && !IsAddress(certificateHost))
    SSL_set_tlsext_host_name(ssl.get(), certificateHost.toUtf8().constData());
  // Each round flushes what OpenSSL wrote, then either finishes, fails, or reads one more packet
  // for it. After 16 rounds the probe gives up.
  for (int round = 0; round < 16; ++round) {
    ERR_clear_error();
    const int r = SSL_do_handshake(ssl.get());
    const int err = r == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl.get(), r);
    if (BIO_pending(out) > 0) {
      std::string records(size_t(BIO_pending(out)), '\0');
      BIO_read(out, records.data(), int(records.size()));
      if (!SendPacket(socket.Fd, records)) break;
    }
    if (r == 1) {
      X509* certificate = SSL_get1_peer_certificate(ssl.get());
      if (!certificate) {
        report.Detail = QStringLiteral("the server sent no certificate");
        return report;
      }
      std::unique_ptr<X509, decltype(&X509_free)> held(certificate, &X509_free);
      char subject[512] = {};
      X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof subject);
      report.Subject = QString::fromUtf8(subject);
      report.Names = CertificateNames(certificate);
      // Because verification was not enforced, the chain result is read here, after the subject
      // and names are already in the report.
      const long verify = SSL_get_verify_result(ssl.get());
      if (verify != X509_V_OK) {
        report.Result = TResult::Untrusted;
        report.Detail = QString::fromUtf8(X509_verify_cert_error_string(verify));
        return report;
      }
      const QByteArray name = certificateHost.toUtf8();
      // The expected name is matched as a host name or as an IP address, the same way it was
      // chosen for server name indication.
      const bool matches = !IsAddress(certificateHost)
                               ? X509_check_host(certificate, name.constData(), size_t(name.size()), 0, nullptr) == 1
                               : X509_check_ip_asc(certificate, name.constData(), 0) == 1;
      report.Result = matches ? TResult::Verified : TResult::NameMismatch;
      if (!matches) report.Detail = QStringLiteral("issued for %1").arg(report.Names);
      return report;
    }
    // Only a wait for more server data continues the loop; any other error ends the probe with
    // OpenSSL's message.
    if (err != SSL_ERROR_WANT_READ) {
      char text[256] = {};
      ERR_error_string_n(ERR_get_error(), text, sizeof text);
      report.Detail = QStringLiteral("TLS handshake failed: ") + QString::fromUtf8(text);
      return report;
    }
    std::string records;
    if (!ReadPacket(socket.Fd, records)) {
      report.Detail = QStringLiteral("the server closed the connection during the TLS handshake");
      return report;
    }
    // The received payload goes to OpenSSL unchanged as TLS records for the next round.
    BIO_write(in, records.data(), int(records.size()));
  }
  report.Detail = QStringLiteral("the TLS handshake did not finish");
  return report;
}
