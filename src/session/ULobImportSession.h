#pragma once

#include "session/UTaskSession.h"

#include <cstdint>

// An import task: the files of a folder into a LOB column (".ilt" files,
// section "Import").
class TLobImportSession : public TTaskSession {
public:
  static inline const QString RegistryKey = QStringLiteral("Software\\Vellmark\\Corvalen\\ImportLobTasks");
  static inline const QString SectionName = QStringLiteral("Import");

  TLobImportSession();

  bool IsSame(const TTaskSession& other) const override;
  void WriteSettings(const QString& path) override;
  bool IsBlank() const override;
  std::unique_ptr<TTaskSession> CreateBlank() const override;
  QString GetDescription() const override;

  QString Schema;                 // schema of the target table
  QString Table;                  // target table
  QString LobField;               // LOB column to fill
  QString LoadFolder;             // folder whose files are imported
  bool IncludeSubFolder = false;  // scan sub-folders too
  QString NameField;              // column that receives (insert) or matches (update) the file name
  bool HasFolderField = false;    // the dialog's "Folder Field" check box
  QString FolderField;            // column that receives the file's folder; empty when unused
  bool IncludeNameExt = false;    // the file name keeps its extension
  std::int32_t ImportType = 0;    // 0 insert, 1 update
  std::int32_t ExtType = 0;       // 0 all files, 1 only files with the extension Ext
  QString Ext;                    // file extension filter

protected:
  void ReadSettings(const QString& path) override;
};
