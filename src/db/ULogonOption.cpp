/*
 * Stores logon passwords in the registry or an ini file, encrypted with single DES under a key
 * derived from a pass phrase. It also lists the stored logon entries. The pass phrase comes from a
 * registry value when one is set and from a built-in default otherwise. EncryptPassword and
 * DecryptPassword without a phrase look it up on each call. Entry names become registry subkeys
 * below the list key, with backslashes escaped. The ini save restricts the file to its owner
 * before the password is written.
 */
#include "db/ULogonOption.h"

#include "base/UIniFile.h"
#include "base/UMyIniFile.h"
#include "base/URegistry.h"

#include <QFile>
#include <QFileInfo>

#include <nettle/des.h>
#include <nettle/md5.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kLastTime = QStringLiteral("LastTime");

des_ctx MakeCipher(const QString& passPhrase) {
  // The key is built exactly as stored passwords were made with it: MD5 over
  // the first N bytes of the phrase's UTF-16LE form (N = its length in
  // characters), its first 8 upper-case hex digits taken as key bytes.
  QByteArray utf16;
  // Low byte then high byte per character gives UTF-16LE regardless of the host's byte order.
  for (QChar c : passPhrase) {
    utf16.append(char(c.unicode() & 0xFF));
    utf16.append(char(c.unicode() >> 8));
  }
  // Keeping size() bytes of the doubled array: a five-character ASCII phrase "abcde" keeps a, 0,
  // b, 0, c.
  utf16.truncate(passPhrase.size());
  md5_ctx md5;
  md5_init(&md5);
  md5_update(&md5, size_t(utf16.size()), reinterpret_cast<const uint8_t*>(utf16.constData()));
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&md5, sizeof digest, digest);
  // The 16-byte digest gives 32 hex characters, of which des_set_key reads only the first
  // DES_KEY_SIZE (8).
  const QByteArray hex = QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex().toUpper();
  des_ctx ctx;
  // Parity bits are ignored; hex digits never form a weak key.
  des_set_key(&ctx, reinterpret_cast<const uint8_t*>(hex.constData()));
  return ctx;
}

int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  return -1;
}

}  // namespace

QString DefaultPassPhrase() { return QStringLiteral("27183"); }

QString PasswordPassPhrase() {
  TRegistry reg;
  // Falls back to the default when the key or value is missing, when the value is not a string, or
  // when it is empty.
  if (reg.OpenKeyReadOnly(QString::fromLatin1(PassPhraseKey)) &&
      reg.ValueExists(QString::fromLatin1(PassPhraseValue)) &&
      reg.GetDataType(QString::fromLatin1(PassPhraseValue)) == TRegDataType::rdString) {
    const QString phrase = reg.ReadString(QString::fromLatin1(PassPhraseValue));
    if (!phrase.isEmpty()) return phrase;
  }
  return DefaultPassPhrase();
}

QString EncryptPassword(const QString& plain) { return EncryptPassword(plain, PasswordPassPhrase()); }
QString DecryptPassword(const QString& hex) { return DecryptPassword(hex, PasswordPassPhrase()); }

QString EncryptPassword(const QString& plain, const QString& passPhrase) {
  // DecryptPassword strips trailing zero bytes together with the padding, so a trailing NUL could
  // not come back and is refused.
  if (!plain.isEmpty() && plain.back() == QChar(0))
    throw Exception(QStringLiteral("Error: the last char is NULL char."));
  QByteArray bytes;
  bytes.reserve(plain.size() + 8);
  // Only the low byte of each character is kept, so text round-trips only within Latin-1, which is
  // how DecryptPassword reads it back.
  for (QChar c : plain) bytes.append(char(c.unicode() & 0xFF));
  while (bytes.size() % DES_BLOCK_SIZE != 0) bytes.append('\0');
  // Zero bytes pad to whole 8-byte blocks: five characters give 8 bytes and 16 hex digits; an
  // empty password gives an empty string without touching the cipher.
  if (bytes.isEmpty()) return {};
  const des_ctx ctx = MakeCipher(passPhrase);
  QByteArray cipher(bytes.size(), '\0');
  // des_encrypt handles each 8-byte block on its own and requires a length that is a multiple of
  // DES_BLOCK_SIZE, which the padding ensures.
  des_encrypt(&ctx, size_t(bytes.size()), reinterpret_cast<uint8_t*>(cipher.data()),
              reinterpret_cast<const uint8_t*>(bytes.constData()));
  // toHex writes lower-case digits; HexDigit reads either case.
  return QString::fromLatin1(cipher.toHex());
}

QString DecryptPassword(const QString& hex, const QString& passPhrase) {
  QByteArray bytes;
  // An odd final hex digit is ignored.
  const qsizetype pairs = hex.size() / 2;
  bytes.reserve(pairs);
  for (qsizetype i = 0; i < pairs; ++i) {
    const int high = HexDigit(hex[2 * i]);
    const int low = HexDigit(hex[2 * i + 1]);
    // Any non-hex character fails the whole decryption.
    if (high < 0 || low < 0) throw Exception(QStringLiteral("Error: not a Hex String"));
    bytes.append(char(high * 16 + low));
  }
  // Drops a partial block: 20 hex digits give 10 bytes, cut to 8.
  bytes.truncate(bytes.size() - bytes.size() % DES_BLOCK_SIZE);
  if (bytes.isEmpty()) return {};
  const des_ctx ctx = MakeCipher(passPhrase);
  QByteArray plain(bytes.size(), '\0');
  des_decrypt(&ctx, size_t(bytes.size()), reinterpret_cast<uint8_t*>(plain.data()),
              reinterpret_cast<const uint8_t*>(bytes.constData()));
  while (!plain.isEmpty() && plain.back() == '\0') plain.chop(1);
  // The bytes are read as Latin-1, the reverse of EncryptPassword's low-byte step.
  return QString::fromLatin1(plain);
}

void ProtectPasswordFile(const QString& fileName) {
  const QByteArray path = QFile::encodeName(fileName);
  // O_CREAT makes the file if it is missing without truncating an existing one; the mode given
  // here is reduced by the umask.
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  // fchmod sets 0600 on a file that already existed too, and the umask does not reduce it; when
  // open fails nothing is done.
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
}

QString TLogonOption::GetEntryKey(const QString& entryName) const {
  // A backslash separates registry key levels, so the entry name is escaped before it is joined.
  return GetListKey() + QLatin1Char('\\') + EncodeEntryName(entryName);
}

QString TLogonOption::EncodeEntryName(const QString& entryName) {
  QString name = entryName;
  // Worked: "srv\inst" becomes "srv//inst".
  return name.replace(QLatin1Char('\\'), QStringLiteral("//"));
}

QString TLogonOption::DecodeEntryName(const QString& keyName) {
  QString name = keyName;
  name.replace(QStringLiteral("//"), QStringLiteral("\\"));
  // Both the "//" form that EncodeEntryName writes and the "_$slash$_" form turn back into a
  // backslash.
  return name.replace(QStringLiteral("_$slash$_"), QStringLiteral("\\"));
}

void TLogonOption::ListEntries(QStringList& list) const {
  list.clear();
  TRegistry reg;
  if (!reg.OpenKey(GetListKey(), true)) return;
  // The LastTime subkey is skipped, compared without regard to case.
  for (const QString& key : reg.GetKeyNames())
    if (key.compare(kLastTime, Qt::CaseInsensitive) != 0) list.append(DecodeEntryName(key));
}

QString TLogonOption::ReadLastEntry(const QString& role) const {
  TRegistry reg;
  // Worked: role "Source" reads the value "LastSourceServer"; an empty string when that value is
  // missing.
  const QString name = QStringLiteral("Last") + role + QStringLiteral("Server");
  if (!reg.OpenKey(GetListKey(), true) || !reg.ValueExists(name)) return {};
  return reg.ReadString(name);
}

void TLogonOption::WriteLastEntry(const QString& entryName, const QString& role) {
  TRegistry reg;
  if (reg.OpenKey(GetListKey(), true))
    reg.WriteString(QStringLiteral("Last") + role + QStringLiteral("Server"), entryName);
}

void TLogonOption::LoadFromRegistry(const QString& entryName) {
  TRegistry reg;
  if (!reg.OpenKey(GetEntryKey(entryName), true)) return;
  // A missing flag reads as false.
  SavePassword = reg.ValueExists(QStringLiteral("Save Password")) && reg.ReadBool(QStringLiteral("Save Password"));
  PasswordEncrypted =
      reg.ValueExists(QStringLiteral("PasswordEncrypted")) && reg.ReadBool(QStringLiteral("PasswordEncrypted"));
  Password = reg.ReadString(QStringLiteral("Password"));
  // Decrypted only when the entry says it is encrypted; a plain stored password is used as read.
  if (PasswordEncrypted && !Password.isEmpty()) Password = DecryptPassword(Password);
}

void TLogonOption::SaveToRegistry(const QString& entryName) {
  TRegistry reg;
  if (!reg.OpenKey(GetEntryKey(entryName), true)) return;
  reg.WriteBool(QStringLiteral("Save Password"), SavePassword);
  // Always marked encrypted, since the password written below is either encrypted or empty.
  reg.WriteInteger(QStringLiteral("PasswordEncrypted"), 1);
  // With SavePassword off, an empty value overwrites any password stored before.
  reg.WriteString(QStringLiteral("Password"),
                  SavePassword && !Password.isEmpty() ? EncryptPassword(Password) : QString());
}

void TLogonOption::LoadFromIni(const QString& fileName, const QString& section) {
  // The path is made absolute before the file is read.
  const TMyIniFile ini(QFileInfo(fileName).absoluteFilePath());
  SavePassword = ini.ReadBool(section, QStringLiteral("SavePassword"), false);
  PasswordEncrypted = ini.ReadBool(section, QStringLiteral("PasswordEncrypted"), false);
  Password = ini.ReadString(section, QStringLiteral("Password"), QString());
  if (PasswordEncrypted && !Password.isEmpty()) Password = DecryptPassword(Password);
}

void TLogonOption::SaveToIni(const QString& fileName, const QString& section) {
  // The file is restricted to its owner before the password is written into it.
  ProtectPasswordFile(fileName);
  TIniFile ini(fileName);
  ini.WriteBool(section, QStringLiteral("SavePassword"), SavePassword);
  // Always true, since the password written below is either encrypted or empty.
  ini.WriteBool(section, QStringLiteral("PasswordEncrypted"), true);
  // Whatever SavePassword says: an unattended run must be able to log on.
  ini.WriteString(section, QStringLiteral("Password"), Password.isEmpty() ? QString() : EncryptPassword(Password));
}
