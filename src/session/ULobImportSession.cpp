/*
 * Reads and writes an import task's settings in the "Import" section of its task file, and derives
 * the task's description and manifest path from them. WriteSettings writes the fixed keys in one
 * call. A second call then adds the piece, batch, manifest and key-map keys, but only when they
 * differ from their defaults or the file already holds them. ReadSettings falls back to those same
 * defaults when a key is absent. IsSame compares only the settings struct, so FileName plays no
 * part in it.
 */
#include "session/ULobImportSession.h"

#include "base/UMyIniFile.h"

#include <QDir>
#include <QFileInfo>

TLobImportSession::TLobImportSession()
    : TTaskSession(RegistryKey, QStringLiteral("Import Lob Task (*.ilt)|*.ilt"), QStringLiteral("ilt")) {}

bool TLobImportSession::IsSame(const TTaskSession& other) const {
  // dynamic_cast yields null for a task of another kind, so an export task never matches an import
  // task.
  const auto* o = dynamic_cast<const TLobImportSession*>(&other);
  return o && Settings() == o->Settings();
}

void TLobImportSession::WriteSettings(const QString& path) {
  // Booleans are stored as "1" or "0", and ImportType and ExtType as their numbers through
  // ModeText.
  const auto flag = [](bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); };
  WriteIniSection(path, SectionName,
                  {
                      {QStringLiteral("Schema"), Schema},
                      {QStringLiteral("Table"), Table},
                      {QStringLiteral("LobField"), LobField},
                      {QStringLiteral("LoadFolder"), LoadFolder},
                      {QStringLiteral("IncludeSubFolder"), flag(IncludeSubFolder)},
                      {QStringLiteral("NameField"), NameField},
                      {QStringLiteral("HasFolderField"), flag(HasFolderField)},
                      {QStringLiteral("FolderField"), FolderField},
                      {QStringLiteral("IncludeNameExt"), flag(IncludeNameExt)},
                      {QStringLiteral("ImportType"), ModeText(ImportType)},
                      {QStringLiteral("ExtType"), ModeText(ExtType)},
                      {QStringLiteral("Ext"), Ext},
                  });
  // Tasks that never asked for them keep their files as they were.
  TIniValues extra;
  // A key the file already holds is rewritten even at its default, so the file does not keep a
  // stale value. For example, a stored PieceBytes=0 that is reset to the default is written as
  // 33554432 rather than left at 0.
  const TMyIniFile ini(path);
  auto add = [&](const QString& key, const QString& value, bool isDefault) {
    if (!isDefault || ini.ValueExists(SectionName, key)) extra.push_back({key, value});
  };
  add(QStringLiteral("PieceBytes"), QString::number(PieceBytes), PieceBytes == DefaultPieceBytes);
  add(QStringLiteral("BatchRows"), QString::number(BatchRows), BatchRows == DefaultBatchRows);
  add(QStringLiteral("BatchBytes"), QString::number(BatchBytes), BatchBytes == DefaultBatchBytes);
  add(QStringLiteral("Manifest"), Manifest, Manifest.isEmpty());
  add(QStringLiteral("KeyMap"), KeyMap, KeyMap.isEmpty());
  // When there is nothing to add, the file is not rewritten a second time.
  if (!extra.empty()) WriteIniSection(path, SectionName, extra);
}

void TLobImportSession::ReadSettings(const QString& path) {
  const TMyIniFile ini(path);
  const QString& s = SectionName;
  Schema = ini.ReadString(s, QStringLiteral("Schema"), QString());
  Table = ini.ReadString(s, QStringLiteral("Table"), QString());
  LobField = ini.ReadString(s, QStringLiteral("LobField"), QString());
  LoadFolder = ini.ReadString(s, QStringLiteral("LoadFolder"), QString());
  IncludeSubFolder = ini.ReadBool(s, QStringLiteral("IncludeSubFolder"), false);
  NameField = ini.ReadString(s, QStringLiteral("NameField"), QString());
  HasFolderField = ini.ReadBool(s, QStringLiteral("HasFolderField"), false);
  FolderField = ini.ReadString(s, QStringLiteral("FolderField"), QString());
  IncludeNameExt = ini.ReadBool(s, QStringLiteral("IncludeNameExt"), false);
  ImportType = ReadMode<TImportMode>(ini, s, QStringLiteral("ImportType"));
  ExtType = ReadMode<TImportFiles>(ini, s, QStringLiteral("ExtType"));
  Ext = ini.ReadString(s, QStringLiteral("Ext"), QString());
  // Only a missing key takes the default. A key that is present but not a number reads as 0
  // through toLongLong or toInt.
  PieceBytes = ini.ValueExists(s, QStringLiteral("PieceBytes"))
                   ? ini.ReadString(s, QStringLiteral("PieceBytes"), QString()).toLongLong()
                   : DefaultPieceBytes;
  BatchRows = ini.ValueExists(s, QStringLiteral("BatchRows"))
                  ? ini.ReadString(s, QStringLiteral("BatchRows"), QString()).toInt()
                  : DefaultBatchRows;
  BatchBytes = ini.ValueExists(s, QStringLiteral("BatchBytes"))
                   ? ini.ReadString(s, QStringLiteral("BatchBytes"), QString()).toLongLong()
                   : DefaultBatchBytes;
  Manifest = ini.ReadString(s, QStringLiteral("Manifest"), QString());
  KeyMap = ini.ReadString(s, QStringLiteral("KeyMap"), QString());
}

// Any one of a file name, a load folder or a manifest makes the task non-blank.
bool TLobImportSession::IsBlank() const { return FileName.isEmpty() && LoadFolder.isEmpty() && Manifest.isEmpty(); }

std::unique_ptr<TTaskSession> TLobImportSession::CreateBlank() const { return std::make_unique<TLobImportSession>(); }

QString TLobImportSession::GetDescription() const {
  // When a manifest is named, the description shows it in place of LoadFolder, e.g. "From :
  // out/corvalen-manifest.csv\r\nTo : Docs".
  return QStringLiteral("From : ") + (ByManifest() ? Manifest : LoadFolder) + QStringLiteral("\r\nTo : ") + Table;
}

QString TLobImportSession::ManifestPath() const {
  // A relative manifest is joined to the folder of the task file, e.g. FileName /tasks/a.ilt with
  // Manifest out/m.csv gives /tasks/out/m.csv. An absolute manifest, or a task with no file, is
  // returned unchanged.
  return QFileInfo(Manifest).isRelative() && !FileName.isEmpty() ? QFileInfo(FileName).absoluteDir().filePath(Manifest)
                                                                 : Manifest;
}
