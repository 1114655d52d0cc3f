/*
 * Holds one LOB export task's settings and stores them as one INI section of a task file.
 * WriteSettings always writes the core keys. It writes the newer keys Manifest, Resume and
 * PieceBytes only when their values differ from the defaults or the file already holds them.
 * ReadSettings reads every key back with a default for absent ones, and turns the older
 * CreateSubFolder flag into a sub-folder mode. IsSame compares two sessions by their Settings.
 */
#include "session/ULobExportSession.h"

#include "base/UMyIniFile.h"

TLobExportSession::TLobExportSession()
    : TTaskSession(RegistryKey, QStringLiteral("Export Lob Task (*.elt)|*.elt"), QStringLiteral("elt")) {}

void TLobExportSession::SetSubFolderCreateType(int value) {
  // Only 1 and 2 name a mode; any other number, 0 or invalid, becomes None.
  SubFolderCreateType = (value == 1 || value == 2) ? TSubFolderMode(value) : TSubFolderMode::None;
}

bool TLobExportSession::IsSame(const TTaskSession& other) const {
  const auto* o = dynamic_cast<const TLobExportSession*>(&other);
  // A session of another kind never compares equal, because the cast gives null.
  return o && Settings() == o->Settings();
}

void TLobExportSession::WriteSettings(const QString& path) {
  WriteIniSection(path, SectionName,
                  {
                      {QStringLiteral("FromType"), ModeText(FromType)},
                      {QStringLiteral("Schema"), Schema},
                      {QStringLiteral("Table"), Table},
                      {QStringLiteral("Where"), Where},
                      {QStringLiteral("Query"), Query},
                      {QStringLiteral("LobField"), LobField},
                      {QStringLiteral("NameType"), ModeText(NameType)},
                      {QStringLiteral("NameField"), NameField},
                      {QStringLiteral("ExtType"), ModeText(ExtType)},
                      {QStringLiteral("ExtField"), ExtField},
                      {QStringLiteral("Ext"), Ext},
                      {QStringLiteral("UnloadFolder"), UnloadFolder},
                      {QStringLiteral("SubFolderCreateType"), ModeText(SubFolderCreateType)},
                      {QStringLiteral("SubCount"), QString::number(SubCount)},
                      {QStringLiteral("SubField"), SubField},
                  });
  // Tasks that never asked for them keep their files as they were.
  TIniValues extra;
  const TMyIniFile ini(path);
  // A key is written when its value is not the default or when the file already holds it, so a
  // value set back to its default replaces the old entry instead of leaving it stale.
  auto add = [&](const QString& key, const QString& value, bool isDefault) {
    if (!isDefault || ini.ValueExists(SectionName, key)) extra.push_back({key, value});
  };
  // Example: Manifest false with no Manifest key in the file writes nothing, while Manifest true
  // writes "1".
  add(QStringLiteral("Manifest"), Manifest ? QStringLiteral("1") : QStringLiteral("0"), !Manifest);
  add(QStringLiteral("Resume"), ModeText(Resume), Resume == TExportResume::Off);
  add(QStringLiteral("PieceBytes"), QString::number(PieceBytes), PieceBytes == DefaultPieceBytes);
  if (!extra.empty()) WriteIniSection(path, SectionName, extra);
}

void TLobExportSession::ReadSettings(const QString& path) {
  const TMyIniFile ini(path);
  const QString& s = SectionName;
  FromType = ReadMode<TExportSource>(ini, s, QStringLiteral("FromType"));
  Schema = ini.ReadString(s, QStringLiteral("Schema"), QString());
  Table = ini.ReadString(s, QStringLiteral("Table"), QString());
  Where = ini.ReadString(s, QStringLiteral("Where"), QString());
  Query = ini.ReadString(s, QStringLiteral("Query"), QString());
  LobField = ini.ReadString(s, QStringLiteral("LobField"), QString());
  NameType = ReadMode<TExportFileName>(ini, s, QStringLiteral("NameType"));
  NameField = ini.ReadString(s, QStringLiteral("NameField"), QString());
  ExtType = ReadMode<TExportFileExt>(ini, s, QStringLiteral("ExtType"));
  ExtField = ini.ReadString(s, QStringLiteral("ExtField"), QString());
  Ext = ini.ReadString(s, QStringLiteral("Ext"), QString());
  UnloadFolder = ini.ReadString(s, QStringLiteral("UnloadFolder"), QString());
  // -1 marks a file without the key. Example: an older file with CreateSubFolder set to true reads
  // as PerCount.
  const std::int32_t subFolderType = ini.ReadInteger(s, QStringLiteral("SubFolderCreateType"), -1);
  // Task files of older versions only know whether sub-folders were made.
  if (subFolderType == -1)
    SubFolderCreateType =
        ini.ReadBool(s, QStringLiteral("CreateSubFolder"), false) ? TSubFolderMode::PerCount : TSubFolderMode::None;
  else
    SetSubFolderCreateType(subFolderType);
  SubCount = ini.ReadInteger(s, QStringLiteral("SubCount"), 0);
  SubField = ini.ReadString(s, QStringLiteral("SubField"), QString());
  Manifest = ini.ReadBool(s, QStringLiteral("Manifest"), false);
  Resume = ReadMode<TExportResume>(ini, s, QStringLiteral("Resume"));
  // toLongLong gives 0 for text that is not a number. Only an absent key becomes
  // DefaultPieceBytes; a key that is present but empty or malformed stays 0.
  PieceBytes = ini.ReadString(s, QStringLiteral("PieceBytes"), QString()).toLongLong();
  if (!ini.ValueExists(s, QStringLiteral("PieceBytes"))) PieceBytes = DefaultPieceBytes;
}

// A session with neither a file name nor an unload folder counts as blank.
bool TLobExportSession::IsBlank() const { return FileName.isEmpty() && UnloadFolder.isEmpty(); }

std::unique_ptr<TTaskSession> TLobExportSession::CreateBlank() const { return std::make_unique<TLobExportSession>(); }

QString TLobExportSession::GetDescription() const {
  QString from;
  if (FromType == TExportSource::Table)
    from = QStringLiteral("From : ") + Table;
  else if (FromType == TExportSource::Query)
    from = QStringLiteral("From : ") + Query;
  // For any other source kind the From part is empty, so the text begins with the line break.
  return from + QStringLiteral("\r\nTo : ") + UnloadFolder;
}
