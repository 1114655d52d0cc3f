// mime_probe FILE...: one line per file, "<type>\t<inherits text/plain: 0|1>\t<comment>",
// as Qt's MIME database (the one the program and KDE file managers use) sees
// the file by its name. The install test points XDG_DATA_DIRS at an installed tree.
#include <QMimeDatabase>
#include <QMimeType>

#include <cstdio>

int main(int argc, char** argv) {
  const QMimeDatabase database;
  for (int i = 1; i < argc; ++i) {
    const QMimeType type = database.mimeTypeForFile(QString::fromLocal8Bit(argv[i]), QMimeDatabase::MatchExtension);
    std::printf("%s\t%d\t%s\n", qPrintable(type.name()), type.inherits(QStringLiteral("text/plain")) ? 1 : 0,
                qPrintable(type.comment()));
  }
  return 0;
}
