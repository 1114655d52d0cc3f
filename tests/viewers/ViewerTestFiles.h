#pragma once
// Files the viewer tests load into fields and read back after a save.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace viewertest {

// A 1 x 1 GIF; Qt reads GIF but does not write it.
inline const QByteArray Gif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00!\xF9\x04\x01\x00\x00\x00\x00,\x00\x00"
    "\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
    43);

// The JPEG with an Exif segment in place of its JFIF one, as cameras write
// it: "Exif" at offset 6.
inline QByteArray ExifOf(const QByteArray& jfif) {
  const int app0Length = (uchar(jfif[4]) << 8) | uchar(jfif[5]);
  const QByteArray tiff("II*\0\x08\0\0\0\0\0\0\0\0\0", 14);
  QByteArray app1("\xFF\xE1", 2);
  const int length = 2 + 6 + int(tiff.size());
  app1 += char(length >> 8);
  app1 += char(length & 0xFF);
  app1 += QByteArray("Exif\0\0", 6) + tiff;
  return jfif.left(2) + app1 + jfif.mid(4 + app0Length);
}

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
