#pragma once

#include "session/UTaskSession.h"

#include <cstdint>

// How the rows of an export are chosen. Task files store every mode as its
// number; a number that stands for no mode is kept as read (it matches no
// mode and is written back unchanged).
enum class TExportSource : std::int32_t {
  Table = 0,  // Schema.Table with the filter Where
  Query = 1,  // the SELECT in Query
};

// Where an exported file's name comes from.
enum class TExportFileName : std::int32_t {
  FromField = 0,  // the NameField column
  Serial = 1,     // the row's serial number
};

// Where an exported file's extension comes from.
enum class TExportFileExt : std::int32_t {
  FromField = 0,  // the ExtField column
  Fixed = 1,      // the task's Ext
};

// Sub-folders of the target folder.
enum class TSubFolderMode : std::uint8_t {
  None = 0,      // every file in UnloadFolder
  PerCount = 1,  // one per SubCount files: "1-100", "101-200", ...
  PerValue = 2,  // one per value of the SubField column
};

// The manifest's name in the export's folder.
inline const QString ManifestFileName = QStringLiteral("corvalen-manifest.csv");

// Whether a run skips the rows an earlier run of the same task exported.
// A row is skipped when its manifest line says "ok" and its file still has
// that size (and, Thorough, that SHA-256); a row changed in the database
// since is found by a verify, not here.
enum class TExportResume : std::int32_t {
  Off = 0,
  Size = 1,
  Thorough = 2,
};

// The settings of an export task; equal when every one is equal (texts
// case-sensitively).
struct TLobExportSettings {
  TExportSource FromType = TExportSource::Table;
  QString Schema;    // schema of the source table
  QString Table;     // source table
  QString Where;     // filter for a table source
  QString Query;     // the SELECT of a query source
  QString LobField;  // LOB column to export
  TExportFileName NameType = TExportFileName::FromField;
  QString NameField;  // column for file names
  TExportFileExt ExtType = TExportFileExt::FromField;
  QString ExtField;      // column for extensions
  QString Ext;           // fixed extension
  QString UnloadFolder;  // target folder
  TSubFolderMode SubFolderCreateType = TSubFolderMode::None;
  std::int32_t SubCount = 0;  // files per sub-folder
  QString SubField;           // column for sub-folder names
  // A manifest of the run (ManifestFileName in UnloadFolder): one line per
  // row with its key, file, size and SHA-256. A resumed run writes one too.
  bool Manifest = false;
  TExportResume Resume = TExportResume::Off;
  // A value longer than this is read from the server in pieces of this size
  // by the row's key (a table with a primary key); 0 reads every value whole.
  qint64 PieceBytes = DefaultPieceBytes;
  static constexpr qint64 DefaultPieceBytes = 32 * 1024 * 1024;

  bool operator==(const TLobExportSettings&) const = default;
};

// An export task: the LOBs of a table or query to one file per row (".elt"
// files, section "Export").
class TLobExportSession : public TTaskSession, public TLobExportSettings {
public:
  static inline const QString RegistryKey = QStringLiteral("Software\\Vellmark\\Corvalen\\ExportLobTasks");
  static inline const QString SectionName = QStringLiteral("Export");

  TLobExportSession();

  // The settings alone compared; the file name is not one of them.
  bool IsSame(const TTaskSession& other) const override;
  void WriteSettings(const QString& path) override;
  bool IsBlank() const override;
  std::unique_ptr<TTaskSession> CreateBlank() const override;
  QString GetDescription() const override;

  const TLobExportSettings& Settings() const { return *this; }

  // Stores 1 or 2 as given, any other value as 0 (no sub-folders).
  void SetSubFolderCreateType(int value);

protected:
  void ReadSettings(const QString& path) override;
};
