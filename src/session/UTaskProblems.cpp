#include "session/UTaskProblems.h"

#include "base/UException.h"
#include "session/UKeyMap.h"
#include "session/ULobExportSession.h"
#include "session/ULobImportSession.h"

#include <QFileInfo>

#include <exception>

namespace {

// Older task files may hold the folder pickers' prompt instead of a folder.
const QString FolderPrompt = QStringLiteral("select a directory");

bool NoFolder(const QString& folder) {
  const QString text = folder.trimmed();
  return text.isEmpty() || text == FolderPrompt;
}

// The query as the run sends it: without surrounding blanks and one
// trailing ";".
QString RunQuery(const QString& query) {
  QString text = query.trimmed();
  if (text.endsWith(QLatin1Char(';'))) text.chop(1);
  return text.trimmed();
}

class TList {
public:
  void Add(const char* field, const QString& text) { FProblems.push_back({QString::fromLatin1(field), text}); }
  QList<TTaskProblem> Take() { return std::move(FProblems); }

private:
  QList<TTaskProblem> FProblems;
};

}  // namespace

QList<TTaskProblem> TTaskProblems::Of(const TLobExportSession& t, const TTaskCheck& check) {
  TList list;
  // A query is read whatever the mode says; without one, the table.
  const bool noQuery = RunQuery(t.Query).isEmpty();
  if (t.FromType == TExportSource::Query && noQuery)
    list.Add("Query", QStringLiteral("input a query"));
  else if (noQuery && t.Table.trimmed().isEmpty())
    list.Add("Table", QStringLiteral("select a table"));
  if (t.LobField.trimmed().isEmpty()) list.Add("LobField", QStringLiteral("select a lob field"));

  // A mode number that stands for no mode names no column to read from.
  if (t.NameType != TExportFileName::FromField && t.NameType != TExportFileName::Serial)
    list.Add("NameType", QStringLiteral("The task's file name mode %1 is not known (0 from a column, 1 serial numbers)")
                             .arg(int(t.NameType)));
  else if (t.NameType == TExportFileName::FromField && t.NameField.trimmed().isEmpty())
    list.Add("NameField", QStringLiteral("select a field as name"));
  if (t.ExtType != TExportFileExt::FromField && t.ExtType != TExportFileExt::Fixed)
    list.Add("ExtType", QStringLiteral("The task's file extension mode %1 is not known (0 from a column, 1 fixed)")
                            .arg(int(t.ExtType)));
  else if (t.ExtType == TExportFileExt::FromField && t.ExtField.trimmed().isEmpty())
    list.Add("ExtField", QStringLiteral("select a field as file extension"));

  // Without a folder the files would land wherever the program was started.
  if (NoFolder(t.UnloadFolder))
    list.Add("UnloadFolder", QStringLiteral("select a directory"));
  else if (check.FolderMustExist && !QFileInfo(t.UnloadFolder.trimmed()).isDir())
    list.Add("UnloadFolder", QStringLiteral("The \"Save To\" folder is not exists."));

  if (t.SubFolderCreateType == TSubFolderMode::PerValue && t.SubField.trimmed().isEmpty())
    list.Add("SubField", QStringLiteral("select a field as sub folder"));
  if (t.SubFolderCreateType == TSubFolderMode::PerCount && t.SubCount < 1)
    list.Add("SubCount", QStringLiteral("Files per sub-folder must be at least 1, not %1").arg(t.SubCount));
  return list.Take();
}

QList<TTaskProblem> TTaskProblems::Of(const TLobImportSession& t, const TTaskCheck& check) {
  TList list;
  if (t.Table.trimmed().isEmpty()) list.Add("Table", QStringLiteral("select a table"));
  if (t.LobField.trimmed().isEmpty()) list.Add("LobField", QStringLiteral("select a lob field"));
  // Any other number would run as an update that never misses a row.
  if (t.ImportType != TImportMode::Insert && t.ImportType != TImportMode::Update)
    list.Add("ImportType",
             QStringLiteral("The task's import mode %1 is not known (0 insert, 1 update)").arg(int(t.ImportType)));
  if (t.BatchRows < 1)
    list.Add("BatchRows", QStringLiteral("BatchRows must be a number of files, at least 1, not %1").arg(t.BatchRows));
  if (t.BatchBytes < 1)
    list.Add("BatchBytes",
             QStringLiteral("BatchBytes must be a number of bytes, at least 1, not %1").arg(t.BatchBytes));

  if (t.ByManifest() || check.ByManifest) {
    // The folder, name column and extension are not used then.
    const QString select = QStringLiteral("select the manifest (%1) of an export").arg(ManifestFileName);
    if (t.Manifest.trimmed().isEmpty())
      list.Add("Manifest", select);
    else if (!QFileInfo(t.ManifestPath()).isFile())
      list.Add("Manifest", QStringLiteral("The manifest \"%1\" does not exist: %2").arg(t.Manifest, select));
    try {
      TKeyMap::Parse(t.KeyMap);
    } catch (const std::exception& e) {
      list.Add("KeyMap", ErrorMessage(e));
    }
    return list.Take();
  }

  // A key map the run would pass over unseen.
  if (!t.KeyMap.trimmed().isEmpty())
    list.Add("KeyMap", QStringLiteral("A key map is only for an import by manifest, and the task names no manifest"));
  if (t.NameField.trimmed().isEmpty()) list.Add("NameField", QStringLiteral("select a field as name"));
  // The run would leave out the folder, or take files of every extension.
  if (t.HasFolderField && t.FolderField.trimmed().isEmpty())
    list.Add("FolderField", QStringLiteral("select a folder field "));
  if (t.ExtType == TImportFiles::WithExt && t.Ext.trimmed().isEmpty())
    list.Add("Ext", QStringLiteral("input file extension"));
  // Without a folder the run would scan from the file system's root.
  if (NoFolder(t.LoadFolder)) list.Add("LoadFolder", QStringLiteral("select a directory"));
  return list.Take();
}

QList<TTaskProblem> TTaskProblems::Of(const TTaskSession& task) {
  if (const auto* exportTask = dynamic_cast<const TLobExportSession*>(&task)) return Of(*exportTask);
  if (const auto* importTask = dynamic_cast<const TLobImportSession*>(&task)) return Of(*importTask);
  return {};
}

QString TTaskProblems::Text(const QList<TTaskProblem>& problems) {
  QStringList lines;
  for (const TTaskProblem& problem : problems) lines << problem.Line();
  return lines.join(QStringLiteral("\r\n"));
}

void TTaskProblems::Refuse(const TTaskSession& task) {
  const QList<TTaskProblem> problems = Of(task);
  if (!problems.isEmpty()) throw Exception(Text(problems));
}
