#pragma once
// Files the viewer tests load into fields and read back after a save.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace viewertest {

// Writes bytes to name in dir; empty when the file cannot be written.
inline QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return QString();
  file.write(bytes);
  return path;
}

// The file's bytes; a marker that no test value equals when it cannot be read.
inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

}  // namespace viewertest
