/*
 * Checks an export manifest against its files and, where it can, against the database. Each
 * entry's file is checked for path, presence, size and SHA-256. With a logon, a table and key
 * columns, the row's current value is then streamed through TLobPieceReader into a hashing sink
 * and compared the same way. Each difference is kept and passed to OnDifference. A stop request
 * ends the loop between entries, and Summary turns the counts into one line.
 */
#include "transfer/UManifestVerifier.h"

#include "base/UException.h"
#include "base/ULogger.h"
#include "db/UDBDictionary.h"
#include "db/UDBHelper.h"
#include "db/UFieldType.h"
#include "db/ULobStream.h"
#include "db/UTableInfo.h"
#include "session/UKeyMap.h"
#include "transfer/UConvertStatus.h"
#include "transfer/UExportManifest.h"
#include "transfer/ULobPieceReader.h"
#include "transfer/UProgressMonitor.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <memory>

namespace {

// Hashes and counts the bytes of a value as they come.
class THashSink : public TLobSink {
public:
  // Hash and size grow together. A value that writes nothing leaves size 0 and the hash of empty
  // input.
  void Write(const char* data, qint64 size) override {
    Hash.addData(QByteArrayView(data, size));
    Size += size;
  }
  QCryptographicHash Hash{QCryptographicHash::Sha256};
  qint64 Size = 0;
};

}  // namespace

// Serial 7 with key id = 42 gives "Serial: 7, id = 42", CR LF, then the message. Only as many
// pairs as both lists hold are written.
QString TManifestDifference::Text(const QStringList& keyColumns) const {
  QString text = QStringLiteral("Serial: ") + QString::number(Serial);
  for (qsizetype i = 0; i < keyColumns.size() && i < KeyValues.size(); ++i)
    text += QStringLiteral(", ") + keyColumns[i] + QStringLiteral(" = ") + KeyValues[i];
  return text + QStringLiteral("\r\n") + Message;
}

TManifestVerifier::TManifestVerifier(QString manifestPath, TDAConnection* connection, TDBDictionary* dictionary)
    : FPath(std::move(manifestPath)), FConnection(connection), FDictionary(dictionary) {}

TManifestVerifier::~TManifestVerifier() = default;

// The difference is stored before the callback runs, so the callback sees it already in
// FDifferences.
void TManifestVerifier::Differ(const TManifestEntry& entry, const QString& message) {
  FDifferences.push_back(TManifestDifference{entry.Serial, entry.KeyValues, message});
  if (OnDifference) OnDifference(FDifferences.back());
}

// The checks run from cheapest to costliest, and the first problem found is returned. An empty
// result means the file matches. An empty hash is taken as an unreadable file.
QString TManifestVerifier::CheckFile(const QString& folder, const TManifestEntry& entry) {
  const QString path = TExportManifest::ResolvePath(folder, entry.Path);
  if (path.isEmpty()) return QStringLiteral("The path \"%1\" leads out of the manifest's folder").arg(entry.Path);
  const QFileInfo file(path);
  if (!file.isFile()) return QStringLiteral("The file \"%1\" is missing").arg(entry.Path);
  if (file.size() != entry.Size)
    return QStringLiteral("The file \"%1\" has %2 bytes, the manifest says %3")
        .arg(entry.Path)
        .arg(file.size())
        .arg(entry.Size);
  const QByteArray hash = FileSha256Hex(path);
  if (hash.isEmpty()) return QStringLiteral("The file \"%1\" cannot be read").arg(entry.Path);
  if (hash != entry.Sha256)
    return QStringLiteral("The file \"%1\" does not have the manifest's SHA-256").arg(entry.Path);
  return {};
}

// Every result is reset first, so one verifier can run more than once.
bool TManifestVerifier::Run() {
  const double start = TickCount();
  FRows = 0;
  FDifferences.clear();
  FRowsNotChecked.clear();
  FStopped = false;
  const TExportManifest manifest = TExportManifest::Load(FPath);
  const TManifestSource& source = manifest.Source();
  FKeyColumns = source.KeyColumns;
  const bool toTarget = !TargetTable.isEmpty();
  // Every source key column and the LOB column must be known to the key map before any row is
  // read.
  const TKeyMap map = TKeyMap::Parse(KeyMap);
  map.CheckSources(source.KeyColumns + QStringList{source.LobColumn});

  std::unique_ptr<TLobPieceReader> pieces;
  if (FConnection && FDictionary) {
    // A query's rows have no table of their own, but a target's rows do.
    if (source.Table.isEmpty() && !toTarget)
      FRowsNotChecked = QStringLiteral("The rows came from a query: only the files are checked");
    else if (source.KeyColumns.isEmpty())
      FRowsNotChecked = QStringLiteral("The rows have no key: only the files are checked");
    else {
      // A target with no schema given uses the dictionary's default schema.
      const QString schema =
          toTarget ? (TargetSchema.isEmpty() ? FDictionary->GetDefaultSchema() : TargetSchema) : source.Schema;
      const QString table = toTarget ? TargetTable : source.Table;
      // An explicit target LOB column wins. Otherwise the source column's name goes through the
      // key map.
      const QString lobColumn = toTarget && !TargetLobColumn.isEmpty() ? TargetLobColumn : map.Target(source.LobColumn);
      // Key columns are renamed through the map, so difference texts use the names of the table
      // actually read.
      FKeyColumns = map.Targets(source.KeyColumns);
      // An empty type means the table has no such column.
      const QString type = BareTypeName(FDictionary->GetFieldTypes(schema, table).Value(lobColumn));
      if (type.isEmpty())
        throw Exception(QStringLiteral("The table %1 has no column \"%2\"")
                            .arg(FDictionary->GetQualifiedName(schema, table), lobColumn));
      pieces = std::make_unique<TLobPieceReader>(*FConnection, *FDictionary->DBHelper(), schema, table, lobColumn, type,
                                                 FKeyColumns, PieceBytes);
      // Notes go to the global log as well as to the caller's OnNote.
      pieces->OnNote = [this](const QString& text) {
        TLog::GetGlobalLogger()->Info(text);
        if (OnNote) OnNote(text);
      };
    }
  } else {
    FRowsNotChecked = QStringLiteral("No logon: only the files are checked");
  }

  for (const TManifestEntry& entry : manifest.Entries()) {
    // exchange clears the request, so the next Run starts unstopped. The entry met at the stop is
    // not counted.
    if (FStop.exchange(false)) {
      FStopped = true;
      break;
    }
    ++FRows;
    // An entry whose export failed counts as a difference without its file being looked at.
    if (!entry.Ok) {
      Differ(entry, QStringLiteral("The export failed: ") + entry.Description);
      continue;
    }
    const QString fileProblem = CheckFile(manifest.Folder(), entry);
    if (!fileProblem.isEmpty()) {
      Differ(entry, fileProblem);
      continue;
    }
    // Without a piece reader only the files are checked.
    if (!pieces) continue;
    QVariantList keys;
    // Key values come from the manifest as text, so BindVariant binds each of them as a string.
    for (const QString& value : entry.KeyValues) keys << value;
    const std::optional<bool> isNull = pieces->IsNull(keys);
    if (!isNull) {
      Differ(entry, QStringLiteral("The row is no longer in the table"));
      continue;
    }
    // A NULL value was exported as an empty file. The size is counted as
    // the value streams: engines count DATALENGTH differently.
    THashSink hash;
    // A NULL value reads nothing, so it matches only an entry of 0 bytes with the empty input's
    // hash.
    if (!*isNull) {
      try {
        pieces->Read(keys, hash);
      } catch (const Exception& e) {
        Differ(entry, ErrorMessage(e));
        continue;
      }
    }
    // Size is compared first, and the hash only when the sizes agree, so each entry reports at
    // most one of the two.
    if (hash.Size != entry.Size)
      Differ(entry,
             QStringLiteral("The row's value has %1 bytes, the manifest says %2").arg(hash.Size).arg(entry.Size));
    else if (hash.Hash.result().toHex() != entry.Sha256)
      Differ(entry, QStringLiteral("The row's value does not have the manifest's SHA-256"));
  }
  FElapsed = TickCount() - start;
  // True only when nothing differs and the run was not stopped.
  return FDifferences.empty() && !FStopped;
}

// "[my.schema].[T]]x]" gives schema "my.schema" and table "T]x". Text with no dot outside brackets
// is all table, with an empty schema.
void TManifestVerifier::SplitTableName(const QString& text, QString& schema, QString& table) {
  auto bare = [](QString part) {
    part = part.trimmed();
    if (part.startsWith(QLatin1Char('[')) && part.endsWith(QLatin1Char(']')))
      part = part.mid(1, part.size() - 2).replace(QStringLiteral("]]"), QStringLiteral("]"));
    return part;
  };
  // The dot between the parts lies outside brackets.
  qsizetype dot = -1;
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('['))
      quoted = true;
    else if (text[i] == QLatin1Char(']'))
      quoted = false;
    else if (text[i] == QLatin1Char('.') && !quoted) {
      dot = i;
      break;
    }
  }
  schema = dot < 0 ? QString() : bare(text.left(dot));
  table = bare(dot < 0 ? text : text.mid(dot + 1));
}

QString TManifestVerifier::Summary() const {
  const auto differ = std::int64_t(FDifferences.size());
  // A row count of 1 takes the singular.
  const QString rows = FRows == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(FRows);
  // Without the database only the files were held against the manifest.
  const bool filesOnly = !FRowsNotChecked.isEmpty();
  QString verdict;
  // A stop is reported before any other verdict. Otherwise, for example, 2 differences among 10
  // rows read "2 of 10 rows differ".
  if (FStopped)
    verdict = QStringLiteral("Stopped after %1: %2")
                  .arg(rows, differ == 0   ? QStringLiteral("all match so far")
                             : differ == 1 ? QStringLiteral("1 differs")
                                           : QStringLiteral("%1 differ").arg(differ));
  else if (FRows == 0)
    verdict = QStringLiteral("The manifest lists no rows");
  else if (differ == 0 && FRows == 1)
    verdict = filesOnly ? QStringLiteral("The 1 file matches") : QStringLiteral("The 1 row matches");
  else if (differ == 0)
    verdict =
        QStringLiteral("All %1 %2 match").arg(FRows).arg(filesOnly ? QStringLiteral("files") : QStringLiteral("rows"));
  else
    verdict = QStringLiteral("%1 of %2 %3")
                  .arg(differ)
                  .arg(rows, differ == 1 ? QStringLiteral("differs") : QStringLiteral("differ"));
  // The elapsed time is appended to every verdict.
  return verdict + QStringLiteral("    Elapsed: ") + FormatElapsed(FElapsed, true);
}
