#pragma once

#include "session/UTaskSession.h"

#include <cstdint>

// What an import does with each file. Task files store the mode as its
// number; a number that stands for no mode is kept as read.
enum class TImportMode : std::int32_t {
  Insert = 0,  // a new row per file
  Update = 1,  // the LOB of the row whose NameField holds the file name
};

// Which files of the folder the dialog offers to import.
enum class TImportFiles : std::int32_t {
  All = 0,
  WithExt = 1,  // only files with the extension Ext
};

// The settings of an import task; equal when every one is equal (texts
// case-sensitively).
struct TLobImportSettings {
  QString Schema;                 // schema of the target table
  QString Table;                  // target table
  QString LobField;               // LOB column to fill
  QString LoadFolder;             // folder whose files are imported
  bool IncludeSubFolder = false;  // scan sub-folders too
  QString NameField;              // column that receives (insert) or matches (update) the file name
  bool HasFolderField = false;    // the dialog's "Folder Field" check box
  QString FolderField;            // column that receives the file's folder; empty when unused
  // A file larger than this goes to a varbinary(max), varchar(max) or
  // nvarchar(max) column in pieces of this size (UPDATE ... .WRITE) when the
  // name column tells rows apart; 0 sends every file whole.
  qint64 PieceBytes = DefaultPieceBytes;
  static constexpr qint64 DefaultPieceBytes = 32 * 1024 * 1024;
  // An insert import sends its files in batches, one statement for many
  // rows, so that a distant server costs a round trip per batch rather than
  // per file: at most BatchRows files and, past the first, BatchBytes bytes
  // of values. BatchRows 1 sends each file on its own.
  int BatchRows = DefaultBatchRows;
  static constexpr int DefaultBatchRows = 100;
  qint64 BatchBytes = DefaultBatchBytes;
  static constexpr qint64 DefaultBatchBytes = 8 * 1024 * 1024;
  bool IncludeNameExt = false;  // the file name keeps its extension
  TImportMode ImportType = TImportMode::Insert;
  TImportFiles ExtType = TImportFiles::All;
  QString Ext;  // file extension filter
  // An export's manifest: when set, the files it lists as exported are
  // imported, each into the row its key values name, instead of the files
  // of LoadFolder; NameField, FolderField and the extension filter are not
  // used then.
  QString Manifest;
  // The manifest's key columns as the target names them, where they differ:
  // "source:target" pairs joined by "," ("id:doc_id,rev:doc_rev"). A key
  // column not listed keeps its name.
  QString KeyMap;

  bool ByManifest() const { return !Manifest.isEmpty(); }

  bool operator==(const TLobImportSettings&) const = default;
};

// An import task: the files of a folder into a LOB column (".ilt" files,
// section "Import").
class TLobImportSession : public TTaskSession, public TLobImportSettings {
public:
  static inline const QString RegistryKey = QStringLiteral("Software\\Vellmark\\Corvalen\\ImportLobTasks");
  static inline const QString SectionName = QStringLiteral("Import");

  TLobImportSession();

  // The settings alone compared; the file name is not one of them.
  bool IsSame(const TTaskSession& other) const override;
  void WriteSettings(const QString& path) override;
  bool IsBlank() const override;
  std::unique_ptr<TTaskSession> CreateBlank() const override;
  QString GetDescription() const override;

  const TLobImportSettings& Settings() const { return *this; }
  // The manifest to import by: a relative path is read from the task file's
  // folder (from the working folder while the task has no file).
  QString ManifestPath() const;

protected:
  void ReadSettings(const QString& path) override;
};
