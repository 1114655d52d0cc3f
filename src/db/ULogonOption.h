#pragma once

#include "base/UCmdLineParameter.h"
#include "base/UException.h"

#include <QString>
#include <QStringList>

// Stored credentials, independent of any database: the password and whether
// the settings store keeps it. Passwords are never stored in clear: both
// stores hold them through EncryptPassword.
//
// Saved logons live in the settings store under a list key (GetListKey), one
// subkey per entry; the entry name is the connection name with "\" written
// as "//" (EncodeEntryName).
class TLogonOption {
public:
  QString Password;                // in clear while in memory
  bool SavePassword = false;       // whether the settings store keeps the password
  bool PasswordEncrypted = false;  // set from the store on load; every save writes true
  QString ErrorMessage;            // set by Validate when it fails

  TLogonOption() = default;
  virtual ~TLogonOption() = default;
  TLogonOption(const TLogonOption&) = delete;
  TLogonOption& operator=(const TLogonOption&) = delete;

  virtual QString GetListKey() const = 0;
  virtual bool Validate() = 0;
  virtual void LoadFromRegistry(const QString& entryName);
  virtual void SaveToRegistry(const QString& entryName);
  virtual void LoadFromIni(const QString& fileName, const QString& section);
  virtual void SaveToIni(const QString& fileName, const QString& section);
  virtual QString GetTypeName() const = 0;
  // params: "name=value" strings as the command-line processor builds them.
  virtual void LoadFromCmdLine(const QStringList& params) = 0;
  // ' key="value"' for each logon key; a secret value shows as six
  // asterisks, whatever its length, unless showSecrets.
  virtual QString GetCmdLineParams(bool showSecrets = false) const = 0;
  virtual QString GetDescription() const { return {}; }

  // List key + "\" + the encoded entry name.
  QString GetEntryKey(const QString& entryName) const;
  static QString EncodeEntryName(const QString& entryName);
  static QString DecodeEntryName(const QString& keyName);
  // The saved entries (decoded), in the store's order, without "LastTime".
  void ListEntries(QStringList& list) const;
  // The entry of the last successful dialog logon for the role ("" in this
  // program): value "Last" + role + "Server" of the list key.
  QString ReadLastEntry(const QString& role) const;
  void WriteLastEntry(const QString& entryName, const QString& role);
};

// The pass phrase of the password cipher: the settings-store value
// "PasswordPassPhrase" under "Software\Vellmark\Corvalen", or the built-in
// phrase when that value is missing or empty. Changing it makes every stored
// password unreadable.
inline const char* const PassPhraseKey = "Software\\Vellmark\\Corvalen";
inline const char* const PassPhraseValue = "PasswordPassPhrase";
QString DefaultPassPhrase();
QString PasswordPassPhrase();

// The password cipher: single DES, ECB, over the low byte of each character
// (zero-padded to 8), written as lower-case hex. The key is the first 8
// upper-case hex digits of the MD5 of the pass phrase's UTF-16LE bytes (the
// first as many bytes as the phrase has characters).
// EncryptPassword fails with "Error: the last char is NULL char.",
// DecryptPassword with "Error: not a Hex String".
QString EncryptPassword(const QString& plain);
QString DecryptPassword(const QString& hex);
QString EncryptPassword(const QString& plain, const QString& passPhrase);
QString DecryptPassword(const QString& hex, const QString& passPhrase);

// Writing a password into an INI file: a file we create is readable by its
// owner only, and an existing one is narrowed to that before a password goes
// in.
void ProtectPasswordFile(const QString& fileName);
