#pragma once
// Files the viewer tests load into fields and read back after a save.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSizeF>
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

// A PDF written by hand with one page of each given size in points, each
// with a small grey box on it; the cross-reference table gives the true
// offsets, so the engine reads it as it stands rather than repairing it.
inline QByteArray PdfWithPages(const QList<QSizeF>& pages) {
  QByteArray pdf("%PDF-1.4\n");
  QList<qsizetype> offsets;
  const auto add = [&](const QByteArray& body) {
    offsets << pdf.size();
    pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  QByteArray kids;
  for (qsizetype i = 0; i < pages.size(); ++i) kids += QByteArray::number(3 + 2 * i) + " 0 R ";
  add("<</Type/Catalog/Pages 2 0 R>>");
  add("<</Type/Pages/Kids[" + kids + "]/Count " + QByteArray::number(pages.size()) + ">>");
  const QByteArray box("0.5 g 10 10 100 100 re f");
  for (const QSizeF& size : pages) {
    add("<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + QByteArray::number(size.width()) + " " +
        QByteArray::number(size.height()) + "]/Contents " + QByteArray::number(offsets.size() + 2) + " 0 R>>");
    add("<</Length " + QByteArray::number(box.size()) + ">>\nstream\n" + box + "\nendstream");
  }
  const qsizetype xref = pdf.size();
  pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (const qsizetype offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<</Size " + QByteArray::number(offsets.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace viewertest
