#pragma once

#include "session/UTaskSession.h"

#include <cstdint>

// An export task: the LOBs of a table or query to one file per row (".elt"
// files, section "Export").
class TLobExportSession : public TTaskSession {
public:
  static inline const QString RegistryKey = QStringLiteral("Software\\Vellmark\\Corvalen\\ExportLobTasks");
  static inline const QString SectionName = QStringLiteral("Export");

  TLobExportSession();

  bool IsSame(const TTaskSession& other) const override;
  void WriteSettings(const QString& path) override;
  bool IsBlank() const override;
  std::unique_ptr<TTaskSession> CreateBlank() const override;
  QString GetDescription() const override;

  // Stores 1 or 2 as given, any other value as 0.
  void SetSubFolderCreateType(int value);

  std::int32_t FromType = 0;             // 0 table, 1 query
  QString Schema;                        // schema of the source table
  QString Table;                         // source table
  QString Where;                         // filter for a table source
  QString Query;                         // the SELECT of a query source
  QString LobField;                      // LOB column to export
  std::int32_t NameType = 0;             // 0 file names from NameField, 1 serial numbers
  QString NameField;                     // column for file names
  std::int32_t ExtType = 0;              // 0 extension from ExtField, 1 the fixed Ext
  QString ExtField;                      // column for extensions
  QString Ext;                           // fixed extension
  QString UnloadFolder;                  // target folder
  std::uint8_t SubFolderCreateType = 0;  // 0 none, 1 one per SubCount files, 2 one per SubField value
  std::int32_t SubCount = 0;             // files per sub-folder
  QString SubField;                      // column for sub-folder names

protected:
  void ReadSettings(const QString& path) override;
};
