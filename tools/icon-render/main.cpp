// icon-render SVG OUTDIR SIZE...: renders SVG as OUTDIR/<SIZE>x<SIZE>/apps/<name>.png
// for each SIZE, the layout of a FreeDesktop icon theme. Run at build time so
// the bitmaps never drift from the drawing.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: icon-render SVG OUTDIR SIZE...\n");
    return 2;
  }
  const QString svg = QString::fromLocal8Bit(argv[1]);
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) {
    std::fprintf(stderr, "icon-render: cannot read %s\n", argv[1]);
    return 1;
  }
  const QString name = QFileInfo(svg).completeBaseName();
  for (int i = 3; i < argc; ++i) {
    bool ok = false;
    const int size = QString::fromLatin1(argv[i]).toInt(&ok);
    if (!ok || size <= 0) {
      std::fprintf(stderr, "icon-render: bad size %s\n", argv[i]);
      return 2;
    }
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
    if (!QDir().mkpath(folder)) {
      std::fprintf(stderr, "icon-render: cannot create %s\n", qPrintable(folder));
      return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      renderer.render(&painter);
    }
    const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!image.save(file, "PNG")) {
      std::fprintf(stderr, "icon-render: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
