/*
 * Reads and edits INI files by loading the whole file into a TIniDocument, which keeps every raw
 * line next to its parsed form: section header, key line, or other. Each read loads a fresh
 * document and finds the first header of the section, then the first key of that name below it,
 * both compared case-insensitively. Each write goes through Rewrite, which re-reads the file under
 * a TFileWriteLock and lets a change function edit the document line by line. The file is replaced
 * only when that function reports a change, and every line it did not touch is written back as it
 * was read.
 */
#include "base/UIniFile.h"

#include "base/UTextRule.h"
#include "base/UFileWriteLock.h"

#include <QFile>

#include <vector>

namespace {

// The number of characters ReadString keeps of a value; ReadValue cuts longer values to this
// length.
constexpr qsizetype StandardMaxValueLength = 2047;

enum class TLineKind { Other, Section, Key };

// One line as parsed. Other covers blank lines, comments and lines that are neither headers nor
// keys, and leaves Name and Value empty.
struct TIniLine {
  TLineKind Kind = TLineKind::Other;
  QString Name;   // section or key name, trimmed
  QString Value;  // key value, trimmed, quotes kept
};

// The file as lines, kept whole so that a rewrite changes only what it must.
struct TIniDocument {
  // Lines and Parsed run in parallel: entry i of one describes entry i of the other, so every edit
  // goes through Insert or Remove, or sets both entries together.
  QStringList Lines;
  std::vector<TIniLine> Parsed;
  // Every saved line ends with this. It becomes CR LF as soon as the file holds one, so a file
  // with mixed line ends is written wholly in CR LF.
  QString LineEnd = QStringLiteral("\n");

  explicit TIniDocument(const QByteArray& bytes) {
    // The bytes are decoded by DecodeText before splitting.
    QString text = DecodeText(bytes).Text;
    if (text.contains(QStringLiteral("\r\n"))) LineEnd = QStringLiteral("\r\n");
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Lines = text.split(QLatin1Char('\n'));
    // A final line break leaves an empty last element, which is dropped: "a\nb\n" splits into "a",
    // "b", "" and keeps two lines, so saving adds no blank line. Empty input gives no lines.
    if (!Lines.isEmpty() && Lines.last().isEmpty()) Lines.removeLast();
    for (const QString& line : Lines) Parsed.push_back(ParseLine(line));
  }

  static TIniLine ParseLine(const QString& raw) {
    TIniLine line;
    const QString text = raw.trimmed();
    // Blank lines and lines starting with ';' or '#' stay Other.
    if (text.isEmpty() || text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('#'))) return line;
    if (text.startsWith(QLatin1Char('['))) {
      const qsizetype close = text.indexOf(QLatin1Char(']'));
      line.Kind = TLineKind::Section;
      // A header without ']' takes the rest of the line as its name. With one, the text after ']'
      // is ignored: "[Main] ; note" gives "Main".
      line.Name = text.mid(1, close < 0 ? -1 : close - 1).trimmed();
      return line;
    }
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    // A key needs at least one character before '=', so "=x" and lines without '=' stay Other.
    if (eq <= 0) return line;
    line.Kind = TLineKind::Key;
    line.Name = text.left(eq).trimmed();
    line.Value = text.mid(eq + 1).trimmed();
    return line;
  }

  // Only the first header of a name is ever found, so later duplicate headers are never reached by
  // lookups or by key edits.
  qsizetype FindSection(const QString& section) const {
    for (qsizetype i = 0; i < qsizetype(Parsed.size()); ++i)
      if (Parsed[i].Kind == TLineKind::Section && Parsed[i].Name.compare(section, Qt::CaseInsensitive) == 0) return i;
    return -1;
  }

  // Index just past the section's last line (the next header or the end).
  qsizetype SectionEnd(qsizetype header) const {
    qsizetype i = header + 1;
    while (i < qsizetype(Parsed.size()) && Parsed[i].Kind != TLineKind::Section) ++i;
    return i;
  }

  // The key lines of the section (its first header), in file order.
  std::vector<const TIniLine*> KeyLines(const QString& section) const {
    std::vector<const TIniLine*> keys;
    const qsizetype header = FindSection(section);
    if (header < 0) return keys;
    for (qsizetype i = header + 1; i < SectionEnd(header); ++i)
      if (Parsed[i].Kind == TLineKind::Key) keys.push_back(&Parsed[i]);
    return keys;
  }

  qsizetype FindKey(const QString& section, const QString& ident) const {
    // The match's index is its pointer minus Parsed.data(). This works because KeyLines points
    // into Parsed itself.
    for (const TIniLine* key : KeyLines(section))
      if (key->Name.compare(ident, Qt::CaseInsensitive) == 0) return key - Parsed.data();
    return -1;
  }

  // at may equal Lines.size(), which appends. The new line is parsed at once, so Parsed stays in
  // step with Lines.
  void Insert(qsizetype at, const QString& line) {
    Lines.insert(at, line);
    Parsed.insert(Parsed.begin() + at, ParseLine(line));
  }

  void Remove(qsizetype from, qsizetype count) {
    Lines.remove(from, count);
    Parsed.erase(Parsed.begin() + from, Parsed.begin() + from + count);
  }

  // Each line, the last included, is followed by LineEnd.
  QByteArray ToUtf8() const {
    QString text;
    for (const QString& line : Lines) {
      text += line;
      text += LineEnd;
    }
    return text.toUtf8();
  }
};

TIniDocument LoadDocument(const QString& fileName) {
  QFile file(fileName);
  // A missing or unreadable file reads as an empty document, so every lookup falls back to its
  // default.
  if (!file.open(QIODevice::ReadOnly)) return TIniDocument(QByteArray());
  return TIniDocument(file.readAll());
}

// Keeps names and values on one line. "a\r\nb" becomes "a b", with one blank for the pair, and
// each lone CR or LF becomes one blank.
QString SingleLine(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

// Only a value of two or more characters whose first character is ' or " and whose last is the
// same loses both. A value that opens with ' and closes with " stays as it is.
QString StripQuotes(const QString& value) {
  if (value.size() >= 2) {
    const QChar first = value.front();
    if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
      return value.mid(1, value.size() - 2);
  }
  return value;
}

template <typename Change>
void Rewrite(const QString& fileName, Change change, mode_t createMode = 0666) {
  // createMode is passed to the lock for the case where the file must be created.
  TFileWriteLock lock(fileName, createMode);
  TIniDocument document(lock.ReadAll());
  // When change returns false the file is not replaced, so a write that changes nothing leaves the
  // file as it was.
  if (change(document)) lock.Replace(document.ToUtf8());
}

// Index of the section's header line, added at the end of the file (after
// a blank line) when the section is missing.
qsizetype EnsureSection(TIniDocument& document, const QString& section) {
  const qsizetype header = document.FindSection(section);
  if (header >= 0) return header;
  // A blank separator line is added only when the file has lines and its last line has text.
  if (!document.Lines.isEmpty() && !document.Lines.last().trimmed().isEmpty())
    document.Insert(document.Lines.size(), QString());
  document.Insert(document.Lines.size(), QLatin1Char('[') + section + QLatin1Char(']'));
  return document.Lines.size() - 1;
}

// Puts "key=..." line into the section: over the key's first line, or after
// the section's last key so that blank lines and comments that lead into the
// next section stay where they are. False when the file already holds it.
bool SetKeyLine(TIniDocument& document, const QString& section, const QString& key, const QString& line) {
  const qsizetype existing = document.FindKey(section, key);
  if (existing >= 0) {
    // Identical text counts as no change, so Rewrite skips the replacement.
    if (document.Lines[existing] == line) return false;
    document.Lines[existing] = line;
    // The parsed entry is rebuilt together with the line, keeping the two lists in step.
    document.Parsed[existing] = TIniDocument::ParseLine(line);
    return true;
  }
  const qsizetype header = EnsureSection(document, section);
  qsizetype at = header + 1;
  // at starts just after the header and moves past each key line. For the lines "[S]", "a=1", ";
  // c", "[T]", a new key goes in at index 2, before the comment.
  for (qsizetype i = header + 1; i < document.SectionEnd(header); ++i)
    if (document.Parsed[i].Kind == TLineKind::Key) at = i + 1;
  document.Insert(at, line);
  return true;
}

}  // namespace

TIniFile::TIniFile(QString fileName) : FFileName(std::move(fileName)) {}

QString TIniFile::ReadValue(const QString& section, const QString& ident, const QString& defaultValue,
                            qsizetype maxLength) const {
  const TIniDocument document = LoadDocument(FFileName);
  const qsizetype line = document.FindKey(section, ident);
  if (line < 0) return defaultValue;
  // Quotes are stripped before the cut, so maxLength counts only the characters inside them.
  return StripQuotes(document.Parsed[line].Value).left(maxLength);
}

QString TIniFile::ReadString(const QString& section, const QString& ident, const QString& defaultValue) const {
  return ReadValue(section, ident, defaultValue, StandardMaxValueLength);
}

// Hex after "0x", in any case, is read as an unsigned 32-bit pattern: "0xFFFFFFFF" gives -1, while
// "0x100000000" or a bare "0x" gives defaultValue. Decimal text must be a whole int after
// trimming; "12abc" or a number outside the int range gives defaultValue.
std::int32_t TIniFile::TextToInt(const QString& text, std::int32_t defaultValue) {
  const QString t = text.trimmed();
  bool ok = false;
  if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    const qulonglong value = t.mid(2).toULongLong(&ok, 16);
    if (ok && value <= 0xFFFFFFFFull) return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return defaultValue;
  }
  const int value = t.toInt(&ok, 10);
  return ok ? value : defaultValue;
}

std::int32_t TIniFile::ReadInteger(const QString& section, const QString& ident, std::int32_t defaultValue) const {
  const QString text = ReadString(section, ident, QString());
  // Empty text, whether the key is missing or its value is empty, gives defaultValue without
  // parsing.
  return text.isEmpty() ? defaultValue : TextToInt(text, defaultValue);
}

bool TIniFile::ReadBool(const QString& section, const QString& ident, bool defaultValue) const {
  // The default becomes 1 or 0 for the integer read, so text that does not parse, such as "yes",
  // yields the default. Any non-zero number is true.
  return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
  // Section and key are cut to one line and trimmed. The value only has its line breaks replaced
  // before it is written after '='.
  const QString sectionName = SingleLine(section).trimmed();
  const QString key = SingleLine(ident).trimmed();
  const QString line = key + QLatin1Char('=') + SingleLine(value);
  Rewrite(FFileName, [&](TIniDocument& document) { return SetKeyLine(document, sectionName, key, line); });
}

QString TIniFile::EncodeValue(const QString& value) {
  const QString text = SingleLine(value);
  // An empty value stays empty.
  if (text.isEmpty()) return text;
  const QChar first = text.front();
  const QChar last = text.back();
  const bool quoted = text.size() >= 2 && (first == QLatin1Char('"') || first == QLatin1Char('\'')) && last == first;
  // For example, " a" is written as "\" a\"" and reads back as " a". "'a'" is written as "\"'a'\""
  // and reads back as 'a'.
  if (quoted || first.isSpace() || last.isSpace()) return QLatin1Char('"') + text + QLatin1Char('"');
  return text;
}

void TIniFile::WriteSection(const QString& section, const TValues& values, mode_t createMode) {
  const QString sectionName = SingleLine(section).trimmed();
  Rewrite(
      FFileName,
      [&](TIniDocument& document) {
        // A section of no keys is still written, as its header.
        bool changed = document.FindSection(sectionName) < 0;
        EnsureSection(document, sectionName);
        for (const auto& [ident, value] : values) {
          const QString key = SingleLine(ident).trimmed();
          // |= makes a single changed key enough for the whole section to be saved.
          changed |= SetKeyLine(document, sectionName, key, key + QLatin1Char('=') + EncodeValue(value));
        }
        return changed;
      },
      createMode);
}

void TIniFile::WriteInteger(const QString& section, const QString& ident, std::int32_t value) {
  WriteString(section, ident, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& ident, bool value) {
  WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList TIniFile::ReadSections() const {
  const TIniDocument document = LoadDocument(FFileName);
  QStringList sections;
  // Names are deduplicated case-insensitively, and the first spelling in file order is kept.
  for (const auto& line : document.Parsed)
    if (line.Kind == TLineKind::Section && !sections.contains(line.Name, Qt::CaseInsensitive))
      sections.append(line.Name);
  return sections;
}

QStringList TIniFile::ReadSection(const QString& section) const {
  const TIniDocument document = LoadDocument(FFileName);
  QStringList keys;
  // Only the first header of that name is read, and a key repeated within it is listed once.
  for (const TIniLine* key : document.KeyLines(section))
    if (!keys.contains(key->Name, Qt::CaseInsensitive)) keys.append(key->Name);
  return keys;
}

QStringList TIniFile::ReadSectionValues(const QString& section) const {
  const TIniDocument document = LoadDocument(FFileName);
  QStringList values;
  // Values are raw: their quotes are kept, and each repeated key appears again.
  for (const TIniLine* key : document.KeyLines(section)) values.append(key->Name + QLatin1Char('=') + key->Value);
  return values;
}

bool TIniFile::SectionExists(const QString& section) const { return LoadDocument(FFileName).FindSection(section) >= 0; }

bool TIniFile::ValueExists(const QString& section, const QString& ident) const {
  return LoadDocument(FFileName).FindKey(section, ident) >= 0;
}

void TIniFile::EraseSection(const QString& section) {
  // A missing file is left missing rather than being created by the lock.
  if (!QFile::exists(FFileName)) return;
  Rewrite(FFileName, [&](TIniDocument& document) {
    bool changed = false;
    // FindSection is repeated until no header of that name remains. Each pass removes one header
    // and every line up to the next header, comments and blank lines included.
    for (qsizetype header; (header = document.FindSection(section)) >= 0;) {
      document.Remove(header, document.SectionEnd(header) - header);
      changed = true;
    }
    return changed;
  });
}

void TIniFile::DeleteKey(const QString& section, const QString& ident) {
  // Only the first matching key of the first matching section is removed, and a missing file is
  // not created.
  if (!QFile::exists(FFileName)) return;
  Rewrite(FFileName, [&](TIniDocument& document) {
    const qsizetype line = document.FindKey(section, ident);
    if (line < 0) return false;
    document.Remove(line, 1);
    return true;
  });
}
