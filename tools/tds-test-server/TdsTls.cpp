/*
 * Builds OpenSSL server contexts from one certificate and key, and runs the two server-side
 * handshakes TDS uses. TlsContext holds two contexts: one capped at TLS 1.2 for the handshake
 * carried inside PRELOGIN packets, and one allowing TLS 1.3 with an ALPN callback for TDS 8.
 * acceptInPrelogin passes records between memory BIOs and PRELOGIN messages until the handshake
 * completes, then rebinds the SSL object to the socket. acceptStrict handshakes directly on the
 * socket. Both finish by handing the SSL object to Channel::startTls, after which the connection's
 * traffic goes through TLS.
 */
#include "TdsTls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <stdexcept>
#include <string>

#include "TdsWire.h"

namespace tds {

namespace {

// Takes the oldest queued OpenSSL error as text, then empties the queue so a later failure is not
// reported with a stale reason.
std::string opensslReason() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return "no reason given";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return text;
}

// The caller owns the returned context and releases it with SSL_CTX_free. On any failure the
// partly built context is freed before the runtime_error naming the file is thrown. Both contexts
// refuse anything below TLS 1.2.
ssl_ctx_st* newContext(const std::string& certFile, const std::string& keyFile, int maxVersion) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) throw std::runtime_error("cannot set up TLS: " + opensslReason());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx, maxVersion);
  // A ticket sent after the handshake would land in the TDS stream, where
  // the client expects the login answer.
  SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
  // A ticket count of zero stops the TLS 1.3 tickets a server would otherwise send once the
  // handshake completes.
  SSL_CTX_set_num_tickets(ctx, 0);
  if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
    const std::string reason = opensslReason();
    SSL_CTX_free(ctx);
    throw std::runtime_error("cannot read the certificate " + certFile + ": " + reason);
  }
  // The key check confirms that the key belongs to the loaded certificate, so a mismatched pair
  // fails when the context is built rather than at every client handshake.
  if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
    const std::string reason = opensslReason();
    SSL_CTX_free(ctx);
    throw std::runtime_error("cannot use the key " + keyFile + " with the certificate: " + reason);
  }
  return ctx;
}

// TDS 8 clients name the protocol in ALPN; one that names another is
// answered without ALPN, as a server that only speaks TDS would.
int selectAlpn(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in, unsigned inLength,
               void*) {
  // One ALPN list entry in wire form: a length byte of 7 followed by its seven characters.
  static const unsigned char kTds8[] = {7, 't', 'd', 's', '/', '8', '.', '0'};
  unsigned char* selected = nullptr;
  // On a match, out and outLength are set to the chosen protocol. With no overlap, NOACK lets the
  // handshake continue instead of aborting it.
  if (SSL_select_next_proto(&selected, outLength, kTds8, sizeof kTds8, in, inLength) != OPENSSL_NPN_NEGOTIATED)
    return SSL_TLSEXT_ERR_NOACK;
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

TlsContext::TlsContext(const std::string& certFile, const std::string& keyFile) {
  // SQL Server speaks at most TLS 1.2 inside PRELOGIN packets; TDS 8 takes 1.3.
  ctx_ = newContext(certFile, keyFile, TLS1_2_VERSION);
  // If the second context cannot be built, ctx_ has to be freed here, because the destructor does
  // not run for an object whose constructor threw.
  try {
    strictCtx_ = newContext(certFile, keyFile, TLS1_3_VERSION);
  } catch (...) {
    SSL_CTX_free(ctx_);
    throw;
  }
  // Only the strict context negotiates ALPN; handshakes wrapped in PRELOGIN packets never do.
  SSL_CTX_set_alpn_select_cb(strictCtx_, selectAlpn, nullptr);
}

TlsContext::~TlsContext() {
  SSL_CTX_free(ctx_);
  SSL_CTX_free(strictCtx_);
}

void TlsContext::acceptInPrelogin(Channel& channel, PacketReader& in, PacketWriter& out) const {
  SSL* ssl = SSL_new(ctx_);
  if (!ssl) throw ConnectionLost("cannot start TLS: " + opensslReason());
  // Memory BIOs while the records are wrapped in packets; the socket itself after.
  BIO* fromClient = BIO_new(BIO_s_mem());
  BIO* toClient = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, fromClient, toClient);
  SSL_set_accept_state(ssl);
  try {
    for (;;) {
      ERR_clear_error();
      const int r = SSL_do_handshake(ssl);
      const int err = r == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl, r);
      // Output is flushed before r is checked, so the server's last flight still reaches the
      // client on the round that completes the handshake. Each flush goes out as one PRELOGIN
      // message.
      if (BIO_pending(toClient) > 0) {
        std::string records(size_t(BIO_pending(toClient)), '\0');
        const int n = BIO_read(toClient, records.data(), int(records.size()));
        out.begin(kPacketPrelogin);
        out.put(records.data(), size_t(n > 0 ? n : 0));
        out.end();
        if (out.failed()) throw ConnectionLost("the client left during the TLS handshake");
      }
      if (r == 1) break;
      if (err != SSL_ERROR_WANT_READ) throw ConnectionLost("TLS handshake failed: " + opensslReason());
      // The handshake wants more input: the next PRELOGIN message's whole payload is fed to
      // OpenSSL as client records.
      if (!in.beginMessage()) throw ConnectionLost("the client left during the TLS handshake");
      if (in.messageType() != kPacketPrelogin)
        throw ProtocolError("expected the TLS handshake in PRELOGIN packets, got packet type " +
                            std::to_string(in.messageType()));
      const std::string records = in.rest();
      BIO_write(fromClient, records.data(), int(records.size()));
    }
    // Client bytes left over after the handshake would be lost when the memory BIOs are replaced
    // by the socket, so they end the connection.
    if (BIO_pending(fromClient) > 0) throw ProtocolError("data after the client's last handshake message");
  } catch (...) {
    SSL_free(ssl);
    throw;
  }
  // BIO_NOCLOSE leaves the descriptor with its owner. Replacing the BIOs frees the two memory
  // BIOs.
  BIO* socket = BIO_new_socket(channel.fd(), BIO_NOCLOSE);
  SSL_set_bio(ssl, socket, socket);
  channel.startTls(ssl);
}

// There is no packet framing here: SSL_accept reads the ClientHello straight from the socket. On
// failure the SSL object is freed and the channel is never switched to TLS.
void TlsContext::acceptStrict(Channel& channel) const {
  SSL* ssl = SSL_new(strictCtx_);
  if (!ssl) throw ConnectionLost("cannot start TLS: " + opensslReason());
  SSL_set_fd(ssl, channel.fd());
  ERR_clear_error();
  if (SSL_accept(ssl) != 1) {
    const std::string reason = opensslReason();
    SSL_free(ssl);
    throw ConnectionLost("TLS handshake failed: " + reason);
  }
  channel.startTls(ssl);
}

}  // namespace tds
