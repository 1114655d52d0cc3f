#include "session/UTaskSession.h"

#include "base/UCodePage.h"
#include "base/UException.h"
#include "base/UFileWriteLock.h"
#include "base/UIniFile.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString SourceDBSection = QStringLiteral("SourceDB");
const QString TargetDBSection = QStringLiteral("TargetDB");

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Section header name of a line, or an empty optional-like result.
bool SectionHeader(const QString& line, QString* name) {
  const QString text = line.trimmed();
  if (!text.startsWith(QLatin1Char('['))) return false;
  const qsizetype close = text.indexOf(QLatin1Char(']'));
  *name = text.mid(1, close < 0 ? -1 : close - 1).trimmed();
  return true;
}

// Key name of a "key=value" line; empty for comments, blanks and others.
QString KeyName(const QString& line) {
  const QString text = line.trimmed();
  if (text.isEmpty() || text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('#'))) return {};
  const qsizetype eq = text.indexOf(QLatin1Char('='));
  if (eq <= 0) return {};
  return text.left(eq).trimmed();
}

// A value as it must stand in the file so that the INI reader gives it back:
// one line, and wrapped in double quotes when the reader would otherwise
// drop its outer blanks or its own enclosing quotes ('a' = 'a').
QString EncodeValue(QString value) {
  value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  // A lone CR or LF would end the line and lose the rest of the value.
  value.replace(QLatin1Char('\r'), QLatin1Char(' '));
  value.replace(QLatin1Char('\n'), QLatin1Char(' '));
  if (value.isEmpty()) return value;
  const QChar first = value.front();
  const QChar last = value.back();
  const bool quoted = value.size() >= 2 && (first == QLatin1Char('"') || first == QLatin1Char('\'')) && last == first;
  if (quoted || first.isSpace() || last.isSpace()) return QLatin1Char('"') + value + QLatin1Char('"');
  return value;
}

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
    TFileWriteLock lock(path, 0600);
    const QString text = DecodeTextFile(lock.ReadAll());
    const QString lineEnd = text.contains(QStringLiteral("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = normalized.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();

    qsizetype header = -1;
    QString name;
    bool logonSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (!SectionHeader(lines[i], &name)) continue;
      if (header < 0 && name.compare(section, Qt::CaseInsensitive) == 0) header = i;
      if (name.compare(SourceDBSection, Qt::CaseInsensitive) == 0 ||
          name.compare(TargetDBSection, Qt::CaseInsensitive) == 0)
        logonSection = true;
    }
    if (header < 0) {
      if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines.append(QString());
      header = lines.size();
      lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
    }
    for (const auto& [key, value] : values) {
      const QString line = key + QLatin1Char('=') + EncodeValue(value);
      qsizetype end = header + 1;
      while (end < lines.size() && !SectionHeader(lines[end], &name)) ++end;
      qsizetype found = -1;
      qsizetype afterLastKey = header + 1;
      for (qsizetype i = header + 1; i < end; ++i) {
        const QString lineKey = KeyName(lines[i]);
        if (lineKey.isEmpty()) continue;
        afterLastKey = i + 1;
        if (found < 0 && lineKey.compare(key, Qt::CaseInsensitive) == 0) found = i;
      }
      if (found >= 0)
        lines[found] = line;
      else
        lines.insert(afterLastKey, line);
    }

    QString out;
    for (const QString& line : lines) out += line + lineEnd;
    lock.Replace(out.toUtf8());
    if (logonSection) MakeOwnerOnly(path);
  } catch (const EInOutError&) {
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
          TFileWriteLock lock(backup, 0600);
          lock.Replace(contents);
        }
        if (!HasLogonSection(path)) QFile::setPermissions(backup, QFile::permissions(path));
      }
    } catch (const Exception&) {
      // A backup that cannot be made does not stop the save.
    }
  }
  RecentList.Add(FileName);
  WriteSettings(path);
}

void TTaskSession::LoadFromFile(const QString& path) {
  FileName = path;
  RecentList.Add(path);
  ReadSettings(QFileInfo(path).absoluteFilePath());
}

QString TTaskSession::GetName() const { return FileName.isEmpty() ? GetDescription() : FileName; }

bool TTaskSession::IsChanged() const {
  if (FileName.isEmpty()) return true;
  const std::unique_ptr<TTaskSession> stored = CreateBlank();
  stored->LoadFromFile(FileName);
  return !stored->IsSame(*this);
}
