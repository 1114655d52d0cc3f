/*
 * A lazily built singleton: the first Get constructs the one instance, which makes a fresh folder
 * and runs one shell script through std::system to create every key and certificate, throwing if
 * either step fails. The accessors only join fixed file names onto Dir, and the static's
 * destructor removes the folder at process exit.
 */
#pragma once
// Certificates for TLS tests, made once per test process with the openssl
// command in a temporary folder: a CA, a server certificate it issued for
// 127.0.0.1 and localhost, one it issued for another host, and a
// self-signed one for 127.0.0.1 and localhost.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

class TestCertificates {
public:
  static const TestCertificates& Get() {
    // A function-local static is built once on the first call, also with several threads; if its
    // constructor throws, the next call tries again.
    static TestCertificates certificates;
    return certificates;
  }
  std::string Dir;
  std::string CaFile() const { return Dir + "/ca.pem"; }
  std::string ServerCert() const { return Dir + "/server.pem"; }
  std::string ServerKey() const { return Dir + "/server.key"; }
  std::string WrongHostCert() const { return Dir + "/wrong.pem"; }
  std::string WrongHostKey() const { return Dir + "/wrong.key"; }
  std::string SelfSignedCert() const { return Dir + "/self.pem"; }
  std::string SelfSignedKey() const { return Dir + "/self.key"; }

private:
  TestCertificates() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvalen-certs-XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("cannot create a folder for test certificates");
    Dir = templ;
    // q holds the options all requests share; issue makes a key and request named $1 with CN $2,
    // writes the subject alternative names $3 into an extension file, and signs it with the CA;
    // set -e stops the script at the first failing command, so system returns nonzero.
    const std::string script =
        "set -e; cd '" + Dir +
        "'; q='-nodes -days 2 -newkey rsa:2048';"
        "openssl req -x509 $q -subj /CN=Corvalen-Test-CA -keyout ca.key -out ca.pem;"
        "issue() { openssl req $q -subj /CN=$2 -keyout $1.key -out $1.csr;"
        "  printf 'subjectAltName=%s\\n' \"$3\" > $1.ext;"
        "  openssl x509 -req -in $1.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile $1.ext -out $1.pem; "
        "};"
        "issue server localhost DNS:localhost,IP:127.0.0.1;"
        "issue wrong db.example.org DNS:db.example.org;"
        "openssl req -x509 $q -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 "
        "-keyout self.key -out self.pem";
    // The script sits inside double quotes, so Escape shields what the outer shell would still
    // expand there; without it, $q, $1 and "$3" would be replaced before the inner shell defines
    // them.
    const std::string command = "sh -c \"" + Escape(script) + "\" >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make the test certificates");
  }
  ~TestCertificates() {
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
  // Only these four characters are special inside double quotes; single quotes and semicolons pass
  // through unchanged.
  static std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
      out += c;
    }
    return out;
  }
};
