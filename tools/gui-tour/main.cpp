// The GUI tour: puts each window of the program into each of its states and
// saves a picture of it, so that a change of the windows can be looked at
// (clipped text, an empty panel). It fails when a picture comes out blank.
//
//   QT_QPA_PLATFORM=offscreen gui-tour OUTPUT_FOLDER

#include "transfer/UConvertStatus.h"
#include "workspace/UMainForm.h"
#include "workspace/UProgressConvertOutputer.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

QDir Output;
int Failures = 0;
double Now = 1e6;  // the tour's clock in milliseconds, so times show as in a run

// A picture of one colour is an empty window.
bool IsBlank(const QImage& image) {
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2)
      if (image.pixel(x, y) != first) return false;
  return true;
}

// Windows whose content has not been built yet: their picture is taken and
// their emptiness reported, but it does not fail the tour. Remove a name
// here as soon as its window gets its content.
const QStringList KnownEmpty = {QStringLiteral("main-window")};

void Save(QWidget& window, const QString& name) {
  window.show();
  QApplication::processEvents();
  const QImage image = window.grab().toImage();
  const QString path = Output.filePath(name + QStringLiteral(".png"));
  if (image.isNull() || !image.save(path)) {
    std::fprintf(stderr, "gui-tour: cannot save %s\n", qPrintable(path));
    ++Failures;
    return;
  }
  if (IsBlank(image) != KnownEmpty.contains(name)) {
    std::fprintf(stderr, "gui-tour: %s is %s\n", qPrintable(name),
                 IsBlank(image) ? "blank" : "no longer empty: take it off the known-empty list");
    ++Failures;
  } else if (IsBlank(image)) {
    std::fprintf(stderr, "gui-tour: %s is still empty (its window is not built yet)\n", qPrintable(name));
  }
  std::printf("%s\n", qPrintable(path));
}

// The progress part of the export, import and merge dialogs as the dialogs
// lay it out: bar, counts and times, percentage, notice, output lines.
struct TProgressPanel {
  QWidget Window;
  QProgressBar* Bar = new QProgressBar;
  QLabel* Status = new QLabel;
  QLabel* Percent = new QLabel;
  QLabel* Notice = new QLabel;
  QPlainTextEdit* Output = new QPlainTextEdit;
  TProgressConvertOutputer Outputer;

  TProgressPanel() {
    auto* layout = new QVBoxLayout(&Window);
    layout->addWidget(Bar);
    layout->addWidget(Percent);
    layout->addWidget(Status);
    layout->addWidget(Notice);
    layout->addWidget(Output);
    Bar->setTextVisible(false);
    Output->setReadOnly(true);
    Window.setWindowTitle(QStringLiteral("Export LOB"));
    Window.resize(640, 360);
    Outputer.SetControls(Bar, Status, Notice, Percent, Output);
  }
};

void ProgressStates() {
  TProgressPanel panel;
  TConvertStatus status;
  panel.Outputer.SetStatus(&status);
  panel.Outputer.Bind();
  panel.Outputer.Reset();
  status.Total = 1200;
  status.Start();
  Save(panel.Window, QStringLiteral("progress-started"));

  Now += 42000;
  status.Converted = 500;
  status.ErrorCount = 2;
  status.LastError = QStringLiteral("Serial: 17\r\nThe name in column \"FileName\" is NULL: the row has no file name");
  status.DoError();
  status.DoProgress();
  Save(panel.Window, QStringLiteral("progress-running"));

  Now += 58000;
  status.Converted = 1198;
  status.Finish();
  Save(panel.Window, QStringLiteral("progress-finished-with-failures"));

  TProgressPanel unknown;
  TConvertStatus open;
  unknown.Outputer.SetStatus(&open);
  unknown.Outputer.Bind();
  open.Total = -1;  // the server could not count the statement
  open.Start();
  Now += 7000;
  open.Converted = 300;
  open.DoProgress();
  Save(unknown.Window, QStringLiteral("progress-unknown-total"));
  Now += 3000;
  open.Converted = 412;
  open.Finish();
  Save(unknown.Window, QStringLiteral("progress-unknown-total-finished"));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SetTickCountSource([] { return Now; });
  if (argc != 2) {
    std::fprintf(stderr, "usage: gui-tour OUTPUT_FOLDER\n");
    return 2;
  }
  Output = QDir(QString::fromLocal8Bit(argv[1]));
  if (!Output.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "gui-tour: cannot create %s\n", argv[1]);
    return 1;
  }
  TMainForm mainForm;
  Save(mainForm, QStringLiteral("main-window"));
  ProgressStates();
  return Failures == 0 ? 0 : 1;
}
