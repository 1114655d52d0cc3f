/*
 * Implements the save, load and comparison shared by every task kind. Saving backs up the old
 * file, lists the path as recent and calls the kind's WriteSettings, which writes through
 * WriteIniSection. Loading lists the path and calls ReadSettings with an absolute path. A file
 * holding a SourceDB or TargetDB section is kept readable and writable by its owner only.
 */
#include "session/UTaskSession.h"

#include "base/UException.h"
#include "base/UFileWriteLock.h"
#include "base/UIniFile.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString SourceDBSection = QStringLiteral("SourceDB");
const QString TargetDBSection = QStringLiteral("TargetDB");

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

void MakeOwnerOnly(const QString& path) {
  if (QFile::exists(path)) QFile::setPermissions(path, OwnerOnly);
}

}  // namespace

TTaskSession::TTaskSession(const QString& registryKey, QString fileFilter, QString fileExt)
    : RecentList(registryKey), FileFilter(std::move(fileFilter)), FileExt(std::move(fileExt)) {}

bool TTaskSession::HasLogonSection(const QString& path) {
  const TIniFile ini(path);
  return ini.SectionExists(SourceDBSection) || ini.SectionExists(TargetDBSection);
}

void TTaskSession::WriteIniSection(const QString& path, const QString& section, const TIniValues& values) {
  try {
    // Passwords must not be readable while the file is rewritten.
    if (QFile::exists(path) && HasLogonSection(path)) MakeOwnerOnly(path);
    TIniFile(path).WriteSection(section, values, 0600);
    if (HasLogonSection(path)) MakeOwnerOnly(path);
  } catch (const EInOutError&) {
    // Any EInOutError from the write is replaced by one that names the path.
    throw EInOutError(QStringLiteral("Unable to write to ") + path);
  }
}

void TTaskSession::SaveToFile(const QString& path) {
  FileName = path;
  if (QFile::exists(path)) {
    // The backup of a task file with logon sections holds passwords too.
    try {
      QFile source(path);
      if (source.open(QIODevice::ReadOnly)) {
        const QByteArray contents = source.readAll();
        source.close();
        const QString backup = path + QStringLiteral(".bak");
        QFile::remove(backup);
        {
          // The backup is created with mode 0600 before any contents go into it.
          TFileWriteLock lock(backup, 0600);
          lock.Replace(contents);
        }
        // The logon check runs on the file being replaced, which still holds its old contents
        // here. Without a logon section, the backup takes the task file's own permissions.
        if (!HasLogonSection(path)) QFile::setPermissions(backup, QFile::permissions(path));
      }
    } catch (const Exception&) {
      // A backup that cannot be made does not stop the save.
    }
  }
  // The path is listed as recent before the settings are written, so it stays listed even when the
  // write fails.
  RecentList.Add(FileName);
  WriteSettings(path);
}

void TTaskSession::LoadFromFile(const QString& path) {
  FileName = path;
  RecentList.Add(path);
  // FileName keeps the path as given, while ReadSettings receives its absolute form.
  ReadSettings(QFileInfo(path).absoluteFilePath());
}

QString TTaskSession::GetName() const { return FileName.isEmpty() ? GetDescription() : FileName; }

bool TTaskSession::IsChanged() const {
  if (FileName.isEmpty()) return true;
  // The stored file is read into a fresh task of the same kind. A missing file reads as defaults,
  // so the result differs unless this task also holds only defaults.
  const std::unique_ptr<TTaskSession> stored = CreateBlank();
  stored->LoadFromFile(FileName);
  return !stored->IsSame(*this);
}
