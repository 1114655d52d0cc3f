/*
 * Writes and reads the CSV manifest of an export: a header line, then one line per exported row,
 * plus a JSON sidecar that names the columns and the source (schema, table, query, LOB column, key
 * columns). TExportManifestWriter either starts a manifest fresh (sidecar, truncation, header) or
 * continues one of the same source after cutting off any partial last line; Add then appends each
 * entry with a single write. TExportManifest::Load reads the sidecar first, because the header it
 * expects comes from the key columns, then streams the CSV through TCsvParser and keeps the latest
 * line per entry key. Paths are checked to stay inside the manifest's folder, and FileSha256Hex
 * gives the hex digest that matches the sha256 column.
 */
#include "transfer/UExportManifest.h"

#include "base/UException.h"
#include "transfer/UIterativeConverter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

// These follow serial and the key columns in header order; Load reads them at record offsets
// 1+keys to 5+keys in exactly this order.
const QStringList TrailingColumns = {QStringLiteral("path"), QStringLiteral("size"), QStringLiteral("sha256"),
                                     QStringLiteral("status"), QStringLiteral("description")};
const QString OkText = QStringLiteral("ok");
const QString FailedText = QStringLiteral("failed");

// RFC 4180 records from bytes fed in pieces: a record ends at a line break
// outside quotes; what follows the last one is held until more comes.
class TCsvParser {
public:
  // The callback gets each record's fields once, at its closing unquoted LF.
  explicit TCsvParser(std::function<void(QStringList)> onRecord) : FOnRecord(std::move(onRecord)) {}

  // State carries over between calls, so a quoted field or record split across two chunks goes on
  // in the next one. Bytes are gathered raw and decoded only when a field ends, so a UTF-8
  // character split across chunks is not broken.
  void Feed(const char* data, qint64 size) {
    for (qint64 i = 0; i < size; ++i) {
      const char c = data[i];
      if (FQuoted) {
        if (c == '"') {
          FQuoted = false;
          FAfterQuote = true;
        } else {
          FField += c;
        }
        continue;
      }
      // Worked through, "x""y" gives x"y: the second quote closes, the third is taken as a quote
      // of the text and reopens, and the last one closes.
      if (c == '"') {
        // A quote right after a closing one is a quote of the text ("").
        if (FAfterQuote) FField += '"';
        FQuoted = true;
        FAfterQuote = false;
        FStarted = true;
        continue;
      }
      FAfterQuote = false;
      if (c == ',') {
        EndField();
      } else if (c == '\r') {
        // CR LF ends the record at the LF; a lone CR is part of no field.
      } else if (c == '\n') {
        // An empty line gives a record of one empty field, which Load skips.
        EndField();
        FOnRecord(std::exchange(FRecord, QStringList()));
        FStarted = false;
      } else {
        FField += c;
        FStarted = true;
      }
    }
  }

private:
  // A field is decoded as UTF-8 here, once all its bytes are in.
  void EndField() {
    FRecord << QString::fromUtf8(FField);
    FField.clear();
    FStarted = true;
  }

  std::function<void(QStringList)> FOnRecord;
  QStringList FRecord;
  QByteArray FField;
  bool FQuoted = false;
  bool FAfterQuote = false;
  bool FStarted = false;
};

// The size of the file's whole records: the place after the last line
// break outside quotes; -1 when it cannot be read.
qint64 WholeLinesEnd(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  // The file is scanned in 1 MiB chunks, and the quote state carries across them.
  QByteArray chunk(1024 * 1024, Qt::Uninitialized);
  qint64 offset = 0, end = 0;
  bool quoted = false;
  for (;;) {
    const qint64 n = file.read(chunk.data(), chunk.size());
    if (n <= 0) break;
    for (qint64 i = 0; i < n; ++i) {
      // Every quote flips the state, so a doubled "" flips twice and changes nothing. A file
      // without any unquoted LF gives 0, and a read error ends the scan with what was found so
      // far.
      if (chunk[i] == '"')
        quoted = !quoted;
      else if (chunk[i] == '\n' && !quoted)
        end = offset + i + 1;
    }
    offset += n;
  }
  return end;
}

// With the key columns ID and PART this gives serial,ID,PART,path,size,sha256,status,description.
QStringList HeaderFor(const QStringList& keyColumns) {
  return QStringList{QStringLiteral("serial")} + keyColumns + TrailingColumns;
}

}  // namespace

QString TManifestEntry::KeyOf(const QStringList& keyValues, std::int64_t serial) {
  if (keyValues.isEmpty()) return QLatin1Char('#') + QString::number(serial);
  // The unit separator cannot come from a CSV field's text by accident in
  // a way that makes two different key lists equal: each value is escaped.
  QString key;
  for (const QString& value : keyValues) {
    QString v = value;
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    v.replace(QChar(0x1f), QStringLiteral("\\u"));
    key += v + QChar(0x1f);
  }
  return key;
}

// A file whose name starts with the sidecar name and a dot also counts.
bool IsManifestFileName(const QString& fileName) {
  // The export's manifest, and the one an import by manifest writes beside it.
  for (const QString& manifest : {ManifestFileName, QStringLiteral("corvalen-import.csv")}) {
    const QString sidecar = TManifestSource::MetadataPath(manifest);
    if (fileName == manifest || fileName == sidecar || fileName.startsWith(sidecar + QLatin1Char('.'))) return true;
  }
  return false;
}

// "m.csv" gives "m.csv-metadata.json".
QString TManifestSource::MetadataPath(const QString& manifestPath) {
  return manifestPath + QStringLiteral("-metadata.json");
}

// The columns follow the order of HeaderFor. The url is only the manifest's file name, not its
// full path. QSaveFile replaces the sidecar only on commit, and any failure throws EInOutError.
void TManifestSource::Save(const QString& manifestPath) const {
  QJsonArray columns;
  auto column = [&](const QString& name, const QString& type) {
    columns.append(QJsonObject{{QStringLiteral("titles"), name}, {QStringLiteral("datatype"), type}});
  };
  column(QStringLiteral("serial"), QStringLiteral("integer"));
  for (const QString& key : KeyColumns) column(key, QStringLiteral("string"));
  column(QStringLiteral("path"), QStringLiteral("string"));
  column(QStringLiteral("size"), QStringLiteral("integer"));
  column(QStringLiteral("sha256"), QStringLiteral("hexBinary"));
  column(QStringLiteral("status"), QStringLiteral("string"));
  column(QStringLiteral("description"), QStringLiteral("string"));
  QJsonObject source{{QStringLiteral("schema"), Schema},
                     {QStringLiteral("table"), Table},
                     {QStringLiteral("query"), Query},
                     {QStringLiteral("lobColumn"), LobColumn},
                     {QStringLiteral("keyColumns"), QJsonArray::fromStringList(KeyColumns)}};
  const QJsonObject root{{QStringLiteral("@context"), QStringLiteral("http://www.w3.org/ns/csvw")},
                         {QStringLiteral("url"), QFileInfo(manifestPath).fileName()},
                         {QStringLiteral("tableSchema"), QJsonObject{{QStringLiteral("columns"), columns}}},
                         {QStringLiteral("corvalen:source"), source}};
  QSaveFile file(MetadataPath(manifestPath));
  if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0 || !file.commit())
    throw EInOutError(
        QStringLiteral("Cannot write file \"%1\": %2").arg(MetadataPath(manifestPath), file.errorString()));
}

// Throws EInOutError when the sidecar cannot be opened, and Exception when its JSON is bad or has
// no non-empty source object. Missing fields become empty strings.
TManifestSource TManifestSource::Load(const QString& manifestPath) {
  const QString path = MetadataPath(manifestPath);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw EInOutError(QStringLiteral("Cannot open file \"%1\": %2").arg(path, file.errorString()));
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  const QJsonObject source = document.object().value(QStringLiteral("corvalen:source")).toObject();
  if (error.error != QJsonParseError::NoError || source.isEmpty())
    throw Exception(QStringLiteral("The file \"%1\" does not describe a manifest's rows").arg(path));
  TManifestSource s;
  s.Schema = source.value(QStringLiteral("schema")).toString();
  s.Table = source.value(QStringLiteral("table")).toString();
  s.Query = source.value(QStringLiteral("query")).toString();
  s.LobColumn = source.value(QStringLiteral("lobColumn")).toString();
  for (const QJsonValue& key : source.value(QStringLiteral("keyColumns")).toArray()) s.KeyColumns << key.toString();
  return s;
}

TExportManifestWriter::~TExportManifestWriter() { Close(); }

// Quotes only when needed: a comma, a quote, CR, LF, or a leading or trailing space. For example
// a"b becomes "a""b", while a b stays as it is.
QString TExportManifestWriter::CsvField(const QString& text) {
  const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                     text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) ||
                     (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
  if (!quote) return text;
  QString quoted = text;
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// An earlier descriptor is closed first. A manifest is continued only when append is set, the file
// is non-empty and its sidecar loads and equals the source. A sidecar that cannot be loaded makes
// it a fresh start, and a sidecar of another source throws before the CSV is touched.
void TExportManifestWriter::Open(const QString& path, const TManifestSource& source, bool append) {
  Close();
  bool continues = append && QFileInfo(path).size() > 0;
  if (continues) {
    // Lines for another table or key would not tell their rows apart.
    TManifestSource earlier;
    try {
      earlier = TManifestSource::Load(path);
    } catch (const std::exception&) {
      continues = false;
    }
    if (continues && !(earlier == source))
      throw Exception(QStringLiteral("The manifest \"%1\" is of another source; resume needs the manifest of the "
                                     "same table or query")
                          .arg(path));
  }
  if (!continues) source.Save(path);
  const QByteArray encoded = QFile::encodeName(path);
  // O_APPEND puts every write at the end of the file. O_TRUNC, used only on a fresh start, drops
  // the old lines.
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (continues ? 0 : O_TRUNC);
  FFd = ::open(encoded.constData(), flags, 0666);
  if (FFd < 0) {
    const int error = errno;
    throw EInOutError(QStringLiteral("Cannot create file \"%1\": %2").arg(path, ErrnoText(error)));
  }
  FPath = path;
  FKeyCount = source.KeyColumns.size();
  if (continues) {
    // A line cut off by a killed run (maybe inside quotes) must not swallow
    // the next one: the manifest goes on from its last whole line.
    const qint64 end = WholeLinesEnd(path);
    // The file is truncated only when its last whole line ends before the end of the file; a file
    // that cannot be read (-1) is left as it is. On failure the descriptor is closed before
    // throwing.
    if (end >= 0 && end < QFileInfo(path).size() && ::ftruncate(FFd, end) != 0) {
      const int error = errno;
      Close();
      throw EInOutError(QStringLiteral("Cannot write file \"%1\": %2").arg(path, ErrnoText(error)));
    }
    return;
  }
  QStringList header;
  for (const QString& name : HeaderFor(source.KeyColumns)) header << CsvField(name);
  WriteText(header.join(QLatin1Char(',')) + QStringLiteral("\r\n"));
}

// Does nothing while the writer is not open. Key values are padded or cut to FKeyCount, so every
// line has the header's field count. A failed entry gets an empty size, and the digest is written
// unquoted.
void TExportManifestWriter::Add(const TManifestEntry& entry) {
  if (FFd < 0) return;
  QStringList fields{QString::number(entry.Serial)};
  for (qsizetype i = 0; i < FKeyCount; ++i)
    fields << CsvField(i < entry.KeyValues.size() ? entry.KeyValues[i] : QString());
  fields << CsvField(entry.Path) << (entry.Ok ? QString::number(entry.Size) : QString())
         << QString::fromLatin1(entry.Sha256) << (entry.Ok ? OkText : FailedText) << CsvField(entry.Description);
  WriteText(fields.join(QLatin1Char(',')) + QStringLiteral("\r\n"));
}

// A partial write goes on from where it stopped and EINTR retries; any other error throws
// ERunBroken.
void TExportManifestWriter::WriteText(const QString& text) {
  // One write per line: the kernel appends it whole, and a run killed
  // between two lines leaves the earlier ones as they are.
  const QByteArray bytes = text.toUtf8();
  const char* data = bytes.constData();
  qint64 size = bytes.size();
  while (size > 0) {
    const ssize_t n = ::write(FFd, data, size_t(size));
    if (n < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      throw ERunBroken(QStringLiteral("Cannot write file \"%1\": %2").arg(FPath, ErrnoText(error)));
    }
    data += n;
    size -= n;
  }
}

// Calling this again does no harm; the destructor relies on that.
void TExportManifestWriter::Close() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
}

// Rejects empty, absolute, backslash, NUL and drive-letter paths, and any empty, "." or ".."
// segment. So "a//b", "a/" and "./a" fail, and "a/b.bin" passes.
bool TExportManifest::IsSafeRelativePath(const QString& path) {
  if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')) ||
      path.contains(QChar(0)))
    return false;
  if (path.size() >= 2 && path[1] == QLatin1Char(':')) return false;  // a drive letter
  for (const QString& part : path.split(QLatin1Char('/')))
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
  return true;
}

QString TExportManifest::ResolvePath(const QString& folder, const QString& relative) {
  if (!IsSafeRelativePath(relative)) return {};
  const QString full = QDir(folder).filePath(relative);
  // A link inside the folder may still point out of it.
  const QString real = QFileInfo(full).canonicalFilePath();
  if (!real.isEmpty()) {
    QString base = QFileInfo(folder).canonicalFilePath();
    // The trailing slash stops the folder /data/exp from accepting /data/export/x.
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    if (!real.startsWith(base)) return {};
  }
  return full;
}

TExportManifest TExportManifest::Load(const QString& path) {
  TExportManifest manifest;
  manifest.FSource = TManifestSource::Load(path);
  manifest.FFolder = QFileInfo(path).absolutePath();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw EInOutError(QStringLiteral("Cannot open file \"%1\": %2").arg(path, file.errorString()));
  const QStringList header = HeaderFor(manifest.FSource.KeyColumns);
  const qsizetype keys = manifest.FSource.KeyColumns.size();
  // Counts records, not physical lines: a quoted field that holds a line break still counts as one
  // record.
  std::int64_t line = 0;
  auto bad = [&](const QString& why) {
    throw Exception(QStringLiteral("Line %1 of the manifest \"%2\" %3").arg(line).arg(path, why));
  };
  TCsvParser parser([&](QStringList record) {
    ++line;
    if (line == 1) {
      if (record != header) bad(QStringLiteral("is not the header the manifest's description asks for"));
      return;
    }
    if (record.size() == 1 && record.front().isEmpty()) return;  // the break after a cut-off line
    if (record.size() != header.size())
      bad(QStringLiteral("has %1 fields, not %2").arg(record.size()).arg(header.size()));
    TManifestEntry e;
    bool ok = false;
    e.Serial = record[0].toLongLong(&ok);
    if (!ok) bad(QStringLiteral("has no serial number"));
    // With one key column the record is [serial, key, path, size, sha256, status, description], so
    // the path is at 2.
    e.KeyValues = record.mid(1, keys);
    e.Path = record[1 + keys];
    const QString status = record[4 + keys];
    e.Ok = status == OkText;
    if (!e.Ok && status != FailedText) bad(QStringLiteral("has the status \"%1\"").arg(status));
    // Only "ok" entries are checked; a failed entry may have an empty size, an empty digest and
    // any path.
    if (e.Ok) {
      e.Size = record[2 + keys].toLongLong(&ok);
      if (!ok || e.Size < 0) bad(QStringLiteral("has no size"));
      e.Sha256 = record[3 + keys].toLatin1();
      if (e.Sha256.size() != 64) bad(QStringLiteral("has no SHA-256"));
      if (!IsSafeRelativePath(e.Path))
        bad(QStringLiteral("names the path \"%1\", which does not lie inside the manifest's folder").arg(e.Path));
    }
    e.Description = record[5 + keys];
    const QString key = e.Key();
    const auto found = manifest.FIndex.constFind(key);
    // A later line for the same key replaces the earlier entry but keeps its place in FEntries.
    if (found != manifest.FIndex.constEnd()) {
      manifest.FEntries[*found] = std::move(e);
    } else {
      manifest.FIndex.insert(key, manifest.FEntries.size());
      manifest.FEntries.push_back(std::move(e));
    }
  });
  // Bytes after the last LF never reach the callback, so a cut-off last line is ignored.
  QByteArray chunk(1024 * 1024, Qt::Uninitialized);
  for (;;) {
    const qint64 n = file.read(chunk.data(), chunk.size());
    if (n < 0) throw EInOutError(QStringLiteral("Cannot read file \"%1\": %2").arg(path, file.errorString()));
    if (n == 0) break;
    parser.Feed(chunk.constData(), n);
  }
  // Zero means not even a header record was complete.
  if (line == 0) throw Exception(QStringLiteral("The manifest \"%1\" is empty").arg(path));
  return manifest;
}

// The pointer points into FEntries; nullptr when the key is absent.
const TManifestEntry* TExportManifest::Find(const QString& key) const {
  const auto found = FIndex.constFind(key);
  return found == FIndex.constEnd() ? nullptr : &FEntries[*found];
}

// Gives 64 lowercase hex characters, or an empty array when the file cannot be opened or read.
QByteArray FileSha256Hex(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) return {};
  return hash.result().toHex();
}
