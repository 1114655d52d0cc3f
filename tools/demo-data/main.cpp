// Demo documents for scripts/demo.sh, made with Qt's own writers:
//
//   demo-data files DIR [--count N]
//       Writes N documents (default 300) into DIR, one folder per target column
//       and kind: binary/{jpg,png,pdf} for varbinary(max), unicode/{xml,txt}
//       (UTF-16LE) for nvarchar(max), ansi/{rtf,txt} (Windows-1252) for
//       varchar(max). The same N gives the same bytes on every run.
//
//   demo-data logon TASKFILE --server HOST --port N --database DB --username USER
//       Adds the "SourceDB" logon section to a task file, the way the batch-file
//       creation stores it (password encrypted). The password is read from the
//       environment variable CORVALEN_DEMO_PASSWORD, never from the command line.
#include "db/UDAConnection.h"
#include "db/UMsSqlDBLogonOption.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QStringConverter>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// Words for the generated texts: some carry characters outside ASCII that
// Windows-1252 still has, so the varchar and nvarchar columns show them.
const char* const kWords[] = {"invoice",  "delivery", "Zürich",   "café",      "résumé", "order",  "Straße",
                              "naïve",    "price",    "€ 12.50",  "quantity",  "façade", "piñata", "garçon",
                              "Ångström", "customer", "shipment", "warehouse", "Größe",  "déjà vu"};

// Draws `words` entries from kWords uniformly, with repeats, joins them with single spaces,
// capitalises the first character and ends with a full stop. Callers pass 3 to 13 words, so `s` is
// never empty when its first character is read.
QString Sentence(QRandomGenerator& rng, int words) {
  QStringList list;
  for (int i = 0; i < words; ++i) list << QString::fromUtf8(kWords[rng.bounded(int(std::size(kWords)))]);
  QString s = list.join(QLatin1Char(' '));
  s[0] = s[0].toUpper();
  return s + QLatin1Char('.');
}

// Each paragraph has 2 to 6 sentences (2 + 0..4) of 4 to 13 words. Paragraphs are separated by a
// CRLF blank line, as in Windows text. Every call draws from the shared generator, so adding or
// reordering any draw changes every later document.
QString Paragraphs(QRandomGenerator& rng, int count) {
  QStringList paras;
  for (int p = 0; p < count; ++p) {
    QStringList sentences;
    const int n = 2 + rng.bounded(5);
    for (int i = 0; i < n; ++i) sentences << Sentence(rng, 4 + rng.bounded(10));
    paras << sentences.join(QLatin1Char(' '));
  }
  return paras.join(QStringLiteral("\r\n\r\n"));
}

// Creates the parent folder first: section(…, 0, -2) drops the last path part, so
// "out/binary/jpg/photo-0001.jpg" gives "out/binary/jpg". A short write counts as a failure, and
// main turns the throw into exit code 1.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write " + path.toStdString() + ": " + f.errorString().toStdString());
}

// The width is 320..799 and the height 240..599. Photos use RGB32 because JPEG keeps no alpha.
// Charts use ARGB32 so that their transparent fill reaches the PNG.
QImage Picture(QRandomGenerator& rng, int serial, bool photo) {
  const int w = 320 + rng.bounded(480), h = 240 + rng.bounded(360);
  QImage image(w, h, photo ? QImage::Format_RGB32 : QImage::Format_ARGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  if (photo) {
    // A sky-to-ground gradient with "hills": compresses like a photograph.
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor::fromHsv(rng.bounded(360), 120, 250));
    sky.setColorAt(1, QColor::fromHsv(rng.bounded(360), 200, 120));
    p.fillRect(image.rect(), sky);
    // Six half-transparent ellipses (alpha 200) blend where they overlap. Their centres fall in
    // the lower half, since y = h - 0..h/2-1.
    for (int i = 0; i < 6; ++i) {
      p.setBrush(QColor::fromHsv(rng.bounded(360), 150 + rng.bounded(100), 80 + rng.bounded(150), 200));
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPointF(rng.bounded(w), h - rng.bounded(h / 2)), 40 + rng.bounded(w / 3), 20 + rng.bounded(h / 3));
    }
  } else {
    // A bar chart on a transparent background: flat colours suit PNG.
    image.fill(Qt::transparent);
    // There are 4 to 11 bars inside 20-pixel side margins. For example, w = 320 with 11 bars gives
    // bw = 280/11 = 25. Each bar is inset 2 pixels on both sides.
    const int bars = 4 + rng.bounded(8);
    const int bw = (w - 40) / bars;
    for (int i = 0; i < bars; ++i) {
      // Bar heights are 20..h-41, so a bar top, at h-20-bh, is never above y = 21. The hue steps
      // 37 degrees per bar and takes nothing from the generator.
      const int bh = 20 + rng.bounded(h - 60);
      p.fillRect(20 + i * bw + 2, h - 20 - bh, bw - 4, bh, QColor::fromHsv((i * 37) % 360, 180, 220));
    }
    p.setPen(Qt::black);
    p.drawLine(18, h - 20, w - 18, h - 20);
  }
  // White text on the photo and black on the chart. The serial in the caption makes each image
  // differ even where the drawing is similar.
  p.setPen(photo ? Qt::white : Qt::black);
  QFont font(QStringLiteral("DejaVu Sans"), 14, QFont::Bold);
  p.setFont(font);
  p.drawText(12, 28, QStringLiteral("Corvalen demo #%1").arg(serial));
  return image;
}

// Encodes into memory through a QBuffer. Quality 85 matters for the lossy JPEG, and the call
// throws when the format cannot be written.
QByteArray Encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, format, 85)) throw std::runtime_error(std::string("cannot encode ") + format);
  return bytes;
}

QByteArray Pdf(QRandomGenerator& rng, int serial) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setTitle(QStringLiteral("Report %1").arg(serial));
    writer.setCreator(QStringLiteral("Corvalen demo"));
    // At 96 dpi, the coordinates below, such as the 640x900 text box, are in 96-dpi pixels.
    writer.setResolution(96);
    QPainter p(&writer);
    // There are 1 to 3 pages, and newPage comes before every page except the first.
    const int pages = 1 + rng.bounded(3);
    for (int page = 0; page < pages; ++page) {
      if (page > 0) writer.newPage();
      p.setFont(QFont(QStringLiteral("DejaVu Serif"), 18, QFont::Bold));
      p.drawText(40, 60, QStringLiteral("Report %1, page %2 of %3").arg(serial).arg(page + 1).arg(pages));
      p.setFont(QFont(QStringLiteral("DejaVu Serif"), 11));
      p.drawText(QRect(40, 90, 640, 900), Qt::TextWordWrap, Paragraphs(rng, 3 + rng.bounded(4)));
    }
  }
  return bytes;
}

QString Xml(QRandomGenerator& rng, int serial) {
  // The declaration says UTF-16 because WriteFiles stores this text through Utf16, with a
  // byte-order mark.
  QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<catalog id=\"%1\">\r\n").arg(serial);
  const int items = 3 + rng.bounded(20);
  for (int i = 0; i < items; ++i) {
    // There are 3 to 22 items. The price is 0..99999 divided by 100, printed with two decimals, so
    // 0.00 to 999.99. The text is escaped so the document stays well-formed XML.
    x += QStringLiteral("  <item no=\"%1\" price=\"%2\">%3</item>\r\n")
             .arg(i + 1)
             .arg(rng.bounded(100000) / 100.0, 0, 'f', 2)
             .arg(Sentence(rng, 3).toHtmlEscaped());
  }
  return x + QStringLiteral("</catalog>\r\n");
}

QString Rtf(QRandomGenerator& rng, int serial) {
  // RTF is 7-bit: characters beyond ASCII become \'xx escapes of Windows-1252.
  auto escape = [](const QString& text) {
    QString out;
    auto encoder = QStringEncoder("windows-1252");
    for (QChar c : text) {
      if (c == QLatin1Char('\\') || c == QLatin1Char('{') || c == QLatin1Char('}')) {
        out += QLatin1Char('\\');
        out += c;
      } else if (c.unicode() < 128) {
        out += c;
      } else {
        const QByteArray b = encoder.encode(QString(c));
        out += QStringLiteral("\\'%1").arg(uchar(b.isEmpty() ? '?' : b[0]), 2, 16, QLatin1Char('0'));
      }
    }
    return out;
  };
  // The header declares code page 1252 and one font, f0, used as the default.
  QString r = QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Times New Roman;}}\r\n");
  r += QStringLiteral("{\\b\\fs32 Letter %1}\\par\r\n").arg(serial);
  // There are 2 to 5 paragraphs. Odd-numbered ones (i = 1, 3) are wrapped in an italic {\i …}
  // group, and each is a single Paragraphs block, so it has no inner blank line.
  const int paras = 2 + rng.bounded(4);
  for (int i = 0; i < paras; ++i)
    r += QStringLiteral("%1%2%3\\par\r\n")
             .arg(i % 2 ? QStringLiteral("{\\i ") : QString(), escape(Paragraphs(rng, 1)),
                  i % 2 ? QStringLiteral("}") : QString());
  return r + QStringLiteral("}\r\n");
}

QByteArray Utf16(const QString& text) {
  QByteArray bytes("\xFF\xFE", 2);  // byte-order mark: editors then know the encoding
  // The code units are copied in host byte order, and FF FE marks them as little-endian.
  bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  return bytes;
}

// Throws when any character has no Windows-1252 byte. Every word in kWords, including €, has one.
QByteArray Cp1252(const QString& text) {
  auto encoder = QStringEncoder("windows-1252");
  QByteArray bytes = encoder.encode(text);
  if (encoder.hasError()) throw std::runtime_error("text outside Windows-1252");
  return bytes;
}

// The whole folder is removed first, so a smaller count leaves no documents from an earlier run.
// The fixed seed makes equal counts give equal bytes.
int WriteFiles(const QString& dir, int count) {
  QDir root(dir);
  if (root.exists() && !root.removeRecursively()) throw std::runtime_error("cannot empty " + dir.toStdString());
  QRandomGenerator rng(20261213u);
  // Share of each kind: pictures and PDFs are about half of the documents.
  struct TKind {
    const char* Name;
    const char* Folder;
    int Weight;
  };
  const TKind kinds[] = {{"photo", "binary/jpg", 5},    {"chart", "binary/png", 3}, {"report", "binary/pdf", 2},
                         {"catalog", "unicode/xml", 3}, {"memo", "unicode/txt", 2}, {"letter", "ansi/rtf", 3},
                         {"note", "ansi/txt", 2}};
  int total = 0;
  for (const TKind& k : kinds) total += k.Weight;
  qint64 bytes = 0;
  for (int serial = 1; serial <= count; ++serial) {
    // Kinds follow one another by weight, not by chance. With a total of 20, serials 1-5 are
    // photos, 6-8 charts, 9-10 reports and so on. For serial 9: pick 8, minus 5 (photo) is 3,
    // minus 3 (chart) is 0, so it is a report. Pictures and PDFs make 10 of every 20.
    int pick = (serial - 1) % total;
    const TKind* kind = kinds;
    while (pick >= kind->Weight) pick -= (kind++)->Weight;
    const QString folder = QString::fromLatin1(kind->Folder);
    const QString ext = folder.section(QLatin1Char('/'), 1);
    // For example, DIR/binary/pdf/report-0009.pdf. The serial is padded to four digits and grows
    // wider past 9999.
    const QString path = QStringLiteral("%1/%2/%3-%4.%5")
                             .arg(dir, folder, QString::fromLatin1(kind->Name))
                             .arg(serial, 4, 10, QLatin1Char('0'))
                             .arg(ext);
    // The last branch handles ansi/txt.
    QByteArray content;
    if (folder == QLatin1String("binary/jpg"))
      content = Encoded(Picture(rng, serial, true), "JPG");
    else if (folder == QLatin1String("binary/png"))
      content = Encoded(Picture(rng, serial, false), "PNG");
    else if (folder == QLatin1String("binary/pdf"))
      content = Pdf(rng, serial);
    else if (folder == QLatin1String("unicode/xml"))
      content = Utf16(Xml(rng, serial));
    else if (folder == QLatin1String("unicode/txt"))
      content = Utf16(Paragraphs(rng, 2 + rng.bounded(6)) + QStringLiteral("\r\n"));
    else if (folder == QLatin1String("ansi/rtf"))
      content = Cp1252(Rtf(rng, serial));
    else
      content = Cp1252(Paragraphs(rng, 2 + rng.bounded(6)) + QStringLiteral("\r\n"));
    WriteFile(path, content);
    bytes += content.size();
  }
  std::printf("%d documents, %lld bytes in %s\n", count, static_cast<long long>(bytes), qPrintable(dir));
  return 0;
}

// The logon of the demo database, from "--server HOST --port N --database DB
// --username USER" and CORVALEN_DEMO_PASSWORD.
void DemoLogon(const QStringList& args, TMsSqlDBLogonOption& options) {
  QString server, port, database, username;
  // Arguments are read as name/value pairs. A trailing name with no value is skipped by the i + 1
  // bound, and any unknown name throws.
  for (int i = 0; i + 1 < args.size(); i += 2) {
    const QString& name = args[i];
    const QString& value = args[i + 1];
    if (name == QLatin1String("--server"))
      server = value;
    else if (name == QLatin1String("--port"))
      port = value;
    else if (name == QLatin1String("--database"))
      database = value;
    else if (name == QLatin1String("--username"))
      username = value;
    else
      throw std::runtime_error("unknown option " + name.toStdString());
  }
  const QString password = qEnvironmentVariable("CORVALEN_DEMO_PASSWORD");
  // The port is optional and falls back to DefaultPort. Server, database, username and password
  // must all be present. The authentication is always SQL Server authentication.
  if (server.isEmpty() || database.isEmpty() || username.isEmpty() || password.isEmpty())
    throw std::runtime_error("a logon needs --server, --database, --username and CORVALEN_DEMO_PASSWORD");
  options.Server = server;
  options.Port = port.isEmpty() ? TMsSqlDBLogonOption::DefaultPort : port;
  options.Database = database;
  options.Authentication = TMsSqlDBLogonOption::SqlServerAuthentication;
  options.Username = username;
  options.Password = password;
}

int WriteLogon(const QStringList& args) {
  // The first argument must name an existing task file, and the rest are the logon options.
  const QString taskFile = args.value(0);
  if (taskFile.isEmpty()) throw std::runtime_error("logon needs TASKFILE");
  if (!QFile::exists(taskFile)) throw std::runtime_error("no task file " + taskFile.toStdString());
  TMsSqlDBLogonOption options;
  DemoLogon(args.mid(1), options);
  options.SaveToIni(taskFile, QStringLiteral("SourceDB"));
  // The section holds a password: the file is for its owner only.
  QFile::setPermissions(taskFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return 0;
}

// Saves the demo logon as the user's last logon (password included), so the
// logon dialog of the workspace opens filled for the demo database.
int SaveLogon(const QStringList& args) {
  TMsSqlDBLogonOption options;
  DemoLogon(args, options);
  // Set before saving so the password is stored too. The connection exists only to derive the name
  // under which the logon is saved and then marked as the last one.
  options.SavePassword = true;
  TDAConnection connection;
  options.ApplyToConnection(connection);
  const QString name = options.GetConnectionName(connection);
  options.SaveToRegistry(name);
  options.WriteLastEntry(name, QString());
  std::printf("saved logon %s\n", qPrintable(name));
  return 0;
}

void Usage() {
  std::fprintf(stderr,
               "usage: demo-data files DIR [--count N]\n"
               "       demo-data logon TASKFILE --server HOST --port N --database DB --username USER\n"
               "       demo-data save-logon --server HOST --port N --database DB --username USER\n"
               "                 (password from CORVALEN_DEMO_PASSWORD)\n");
}

}  // namespace

int main(int argc, char** argv) {
  // The command is checked on the raw argv because the platform variable must be set before the
  // QGuiApplication is built. The offscreen platform lets painting run without a display.
  const bool files = argc > 1 && std::strcmp(argv[1], "files") == 0;
  // Painting text and writing PDFs needs a GUI application, never a display;
  // writing a logon section needs neither.
  if (files) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::unique_ptr<QCoreApplication> app =
      files ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
  // Drops the program name, so args[0] is the command.
  QStringList args = QCoreApplication::arguments().mid(1);
  try {
    const QString command = args.value(0);
    // "--count" is only recognised right after DIR, and other extra arguments are ignored. "files"
    // without DIR falls through to Usage.
    if (files && args.size() >= 2) {
      int count = 300;
      if (args.size() >= 4 && args[2] == QLatin1String("--count")) {
        bool ok = false;
        count = args[3].toInt(&ok);
        if (!ok || count < 1) throw std::runtime_error("--count needs a positive number");
      }
      return WriteFiles(args[1], count);
    }
    if (command == QLatin1String("logon") && args.size() >= 2) return WriteLogon(args.mid(1));
    if (command == QLatin1String("save-logon")) return SaveLogon(args.mid(1));
    // Exit codes: 0 on success, 2 for a bad command line, and 1 for any thrown error.
    Usage();
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo-data: %s\n", e.what());
    return 1;
  }
}
