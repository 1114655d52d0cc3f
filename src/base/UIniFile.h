#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>

#include <sys/types.h>

// INI files in the classic profile format:
//
//   [Section]
//   Key=Value
//
// Section and key names are case-insensitive; blanks around keys and values
// are dropped; a value wholly enclosed in "..." or '...' is read without the
// quotes; the first occurrence of a section or key wins. Integers are decimal
// or hexadecimal after "0x"; Booleans are integers (non-zero true), written
// as "1"/"0". Every call works on the file itself (no caching, no flush):
// reads see the current contents, and each write locks the file, re-reads
// it, changes the one key in place (other sections, keys, comments and
// their order stay) and replaces the file atomically. Files are written in
// UTF-8; a file that is not valid UTF-8 (written on Windows) is read as
// Windows-1252. A write that cannot be done raises EInOutError naming the file.
class TIniFile {
public:
  explicit TIniFile(QString fileName);
  virtual ~TIniFile() = default;
  const QString& FileName() const { return FFileName; }

  // The standard reader returns at most 2,047 characters of a value.
  virtual QString ReadString(const QString& section, const QString& ident, const QString& defaultValue) const;
  std::int32_t ReadInteger(const QString& section, const QString& ident, std::int32_t defaultValue) const;
  bool ReadBool(const QString& section, const QString& ident, bool defaultValue) const;

  // Line breaks in a value are replaced by blanks: a value is one line.
  void WriteString(const QString& section, const QString& ident, const QString& value);
  void WriteInteger(const QString& section, const QString& ident, std::int32_t value);
  void WriteBool(const QString& section, const QString& ident, bool value);

  // Key/value pairs of one section, in the order they are written.
  using TValues = QList<QPair<QString, QString>>;
  // Writes all keys of a section under one lock and one replacement of the
  // file: a key already in the section keeps its line, a new one goes after
  // the section's last key, a missing section goes to the end of the file.
  // Values are written with EncodeValue, so ReadString gives each back as
  // it was (up to its line breaks). Everything else in the file stays: the
  // other sections, keys, comments, blank lines and the line ends. A file
  // that does not exist yet is created with createMode (before the umask).
  void WriteSection(const QString& section, const TValues& values, mode_t createMode = 0666);

  // A value as it must stand in the file so that the reader gives it back:
  // one line (line breaks become blanks), wrapped in double quotes when the
  // reader would otherwise drop its outer blanks or its own enclosing quotes
  // (as in 'a' = 'a').
  static QString EncodeValue(const QString& value);

  QStringList ReadSections() const;
  // Key names of a section.
  QStringList ReadSection(const QString& section) const;
  // "Key=Value" lines of a section (raw values).
  QStringList ReadSectionValues(const QString& section) const;
  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& ident) const;

  void EraseSection(const QString& section);
  void DeleteKey(const QString& section, const QString& ident);

  // Integer reading rule shared with other readers of INI-style values.
  static std::int32_t TextToInt(const QString& text, std::int32_t defaultValue);

protected:
  // The value with quotes stripped, cut to maxLength characters; defaultValue
  // when the file, section or key is missing.
  QString ReadValue(const QString& section, const QString& ident, const QString& defaultValue,
                    qsizetype maxLength) const;

private:
  QString FFileName;
};
