#include "workspace/UProgressConvertOutputer.h"

#include "tasks/UTransferRunner.h"
#include "transfer/UIterativeConverter.h"

#include "base/UException.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <future>

#include <memory>

namespace {

// The dialog side: a window with the bar, the three labels and the output
// box, shown so that the immediate repaints really paint.
class ProgressOutputTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "test_ProgressConvertOutputer";
      static char* argv[] = {name, nullptr};
      App = new QApplication(argc, argv);
    }
  }
  static void TearDownTestSuite() {
    delete App;
    App = nullptr;
  }

  void SetUp() override {
    Window = std::make_unique<QWidget>();
    Bar = new QProgressBar(Window.get());
    StatusLabel = new QLabel(Window.get());
    NoticeLabel = new QLabel(Window.get());
    PercentLabel = new QLabel(Window.get());
    Memo = new QPlainTextEdit(Window.get());
    Window->show();
    SetTickCountSource([this] { return Now; });
    Output.SetControls(Bar, StatusLabel, NoticeLabel, PercentLabel, Memo);
    Output.SetStatus(&Status);
    Output.Bind();
  }
  void TearDown() override { SetTickCountSource({}); }

  // Starts the converter on the runner as a dialog does and waits for its
  // end; false when it did not end in time.
  static bool RunToEnd(TTransferRunner& runner, TIterativeConverter& converter, TConvertOutputer& output,
                       bool* ok = nullptr) {
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&runner, &TTransferRunner::Finished, &loop, [&](bool result) {
      finished = true;
      if (ok) *ok = result;
      loop.quit();
    });
    if (!runner.Start(converter, output)) return false;
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (!finished) loop.exec();
    return finished;
  }

  static QApplication* App;
  std::unique_ptr<QWidget> Window;
  QProgressBar* Bar = nullptr;
  QLabel* StatusLabel = nullptr;
  QLabel* NoticeLabel = nullptr;
  QLabel* PercentLabel = nullptr;
  QPlainTextEdit* Memo = nullptr;
  double Now = 100000;
  TConvertStatus Status;
  TProgressConvertOutputer Output;
};
QApplication* ProgressOutputTest::App = nullptr;

TEST_F(ProgressOutputTest, AttachColoursTheNoticeBlueAndNamesTheUnit) {
  EXPECT_EQ(NoticeLabel->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  EXPECT_EQ(Output.Monitor()->UnitName, QStringLiteral("records"));
  EXPECT_EQ(Output.Monitor()->ProgressBar, Bar);
  EXPECT_EQ(Output.OutputMemo(), Memo);
}

TEST_F(ProgressOutputTest, RunOfZeroRecords) {
  Status.Total = 0;
  Status.Start();
  EXPECT_EQ(StatusLabel->text(), QStringLiteral("0 records / > 0 records    Elapsed: 00:00:00    Remaining: 00:00:00"));
  EXPECT_EQ(StatusLabel->toolTip(), StatusLabel->text());
  EXPECT_TRUE(PercentLabel->text().isEmpty());
  Status.Finish();
  EXPECT_EQ(StatusLabel->text(), QStringLiteral("0 records,    Elapsed: 00:00:00.000.    "));
  EXPECT_EQ(Memo->toPlainText(), QStringLiteral("0 records,    Elapsed: 00:00:00.000.    "));
  EXPECT_TRUE(PercentLabel->text().isEmpty());
  EXPECT_TRUE(NoticeLabel->text().isEmpty());
}

TEST_F(ProgressOutputTest, RunningCountsPercentAndTimes) {
  Status.Total = 1200;
  Status.Start();
  EXPECT_EQ(Output.Monitor()->Step, 100);
  EXPECT_EQ(Bar->maximum(), 1200);
  EXPECT_EQ(PercentLabel->text(), QStringLiteral("0 %"));
  Now += 12000;
  Status.Converted = 300;
  Status.DoProgress();
  EXPECT_EQ(StatusLabel->text(),
            QStringLiteral("300 records / 1200 records    Elapsed: 00:00:12    Remaining: 00:00:36"));
  EXPECT_EQ(PercentLabel->text(), QStringLiteral("25 %"));
  EXPECT_EQ(Bar->value(), 300);
}

TEST_F(ProgressOutputTest, DisplayOnlyForMultiplesOfTheStep) {
  Status.Total = 1000;
  Status.Start();
  ASSERT_EQ(Output.Monitor()->Step, 100);
  QList<int> shown;
  QString last = StatusLabel->text();
  for (int n = 1; n <= 1000; ++n) {
    Status.Converted = n;
    Status.DoProgress();
    if (StatusLabel->text() != last) {
      shown << n;
      last = StatusLabel->text();
    }
  }
  EXPECT_EQ(shown, QList<int>({100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
  EXPECT_EQ(Bar->value(), 1000);
}

TEST_F(ProgressOutputTest, LargeTotalsUseTheCappedStep) {
  Status.Total = 250000;
  Status.Start();
  EXPECT_EQ(Output.Monitor()->Step, 1000);
  Status.Total = 50000;
  Status.Start();
  EXPECT_EQ(Output.Monitor()->Step, 500);
}

TEST_F(ProgressOutputTest, UnknownTotalRunsTheBarIndeterminate) {
  Status.Total = -1;
  Status.Start();
  EXPECT_TRUE(Output.Monitor()->Indeterminate);
  EXPECT_EQ(Output.Monitor()->Step, 1);
  for (int n = 1; n <= 7; ++n) {
    Status.Converted = n;
    Status.DoProgress();
  }
  EXPECT_EQ(Bar->maximum(), 8);
  EXPECT_EQ(Bar->value(), 7);
  EXPECT_TRUE(PercentLabel->text().isEmpty());
  EXPECT_EQ(StatusLabel->text(), QStringLiteral("7 records / > 7 records    Elapsed: 00:00:00    Remaining: 00:00:00"));
  // The run ended without errors: the total is now exact.
  Status.AdjustTotal();
  Status.Finish();
  EXPECT_FALSE(Output.Monitor()->Indeterminate);
  EXPECT_EQ(Bar->maximum(), 7);
  EXPECT_EQ(Bar->value(), 7);
  EXPECT_EQ(PercentLabel->text(), QStringLiteral("100 %"));
}

// A converter over Rows records; record 2 fails when asked to, and OnRecord
// lets a test act in the middle of a record.
class TRecordsConverter : public TIterativeConverter {
public:
  int Rows = 3;
  bool FailSecond = false;
  std::function<void(int)> OnRecord;
  int Index = 0;

protected:
  void Prepare() override { Index = 0; }
  bool HasNext() override { return Index < Rows; }
  void Next() override { ++Index; }
  void ConvertOneRecord() override {
    if (OnRecord) OnRecord(GetRecordNo());
    if (FailSecond && GetRecordNo() == 2) {
      Status()->ErrorCount++;
      HandleError(QStringLiteral("Serial: 2"), Exception(QStringLiteral("disk full")));
    }
  }
  void CalcTotal() override { Status()->Total = Rows; }
  std::int32_t GetRecordNo() override { return Index + 1; }
};

TEST_F(ProgressOutputTest, RunWithErrorsReportsThemAndSetsTheNotice) {
  // On the worker, as a dialog runs it: the reports reach the window in order.
  TRecordsConverter converter;
  converter.FailSecond = true;
  TTransferRunner runner;
  Now = 0;
  ASSERT_TRUE(RunToEnd(runner, converter, Output));
  const QStringList lines = Memo->toPlainText().split(QRegularExpression(QStringLiteral("[\r\n]+")));
  EXPECT_EQ(lines,
            QStringList({"Serial: 2", "disk full", "2 records,    Elapsed: 00:00:00.000.    1 rows can not convert."}));
  EXPECT_EQ(StatusLabel->text(), lines.last());
  EXPECT_EQ(NoticeLabel->text(), QStringLiteral("Error, please see log.    "));
  EXPECT_EQ(NoticeLabel->toolTip(), NoticeLabel->text());
  EXPECT_EQ(PercentLabel->text(), QStringLiteral("67 %"));

  Output.Reset();
  EXPECT_TRUE(Memo->toPlainText().isEmpty());
  EXPECT_TRUE(StatusLabel->text().isEmpty());
  EXPECT_TRUE(NoticeLabel->text().isEmpty());
  EXPECT_TRUE(PercentLabel->text().isEmpty());
  EXPECT_EQ(Bar->value(), 0);
}

// The dialog's Stop button is clicked while record 4 of 10 runs on the
// worker: the run ends after that record, a second start is refused while it
// runs, and the summary of what was done reaches the window.
TEST_F(ProgressOutputTest, StopButtonReachesTheConversionOnTheWorker) {
  TRecordsConverter converter;
  converter.Rows = 10;
  TTransferRunner runner;
  QPushButton stop(QStringLiteral("Stop"), Window.get());
  std::promise<void> stopped;
  QObject::connect(&stop, &QPushButton::clicked, &runner, &TTransferRunner::Stop);
  QObject::connect(&stop, &QPushButton::clicked, [&] { stopped.set_value(); });
  QList<int> records;  // the worker's until the run has ended
  bool secondStart = true;
  converter.OnRecord = [&](int no) {
    records << no;
    if (no != 4) return;
    QMetaObject::invokeMethod(
        &stop,
        [&] {
          secondStart = runner.Start(converter, Output);
          stop.click();
        },
        Qt::QueuedConnection);
    stopped.get_future().wait();
  };
  bool ok = false;
  ASSERT_TRUE(RunToEnd(runner, converter, Output, &ok));
  EXPECT_TRUE(ok);
  EXPECT_FALSE(secondStart);
  EXPECT_FALSE(runner.IsRunning());
  EXPECT_EQ(records, QList<int>({1, 2, 3, 4}));
  EXPECT_EQ(StatusLabel->text(), QStringLiteral("4 records,    Elapsed: 00:00:00.000.    "));
  EXPECT_EQ(Bar->maximum(), 10);  // a stopped run keeps its estimate
  EXPECT_EQ(Bar->value(), 4);
  EXPECT_EQ(PercentLabel->text(), QStringLiteral("40 %"));
}

// An error that ends a run on the worker reaches the output box; the run
// reports failure and the runner is free for the next one.
TEST_F(ProgressOutputTest, AnErrorThatEndsTheRunIsWrittenToTheOutput) {
  TRecordsConverter converter;
  converter.OnRecord = [](int no) {
    if (no == 2) throw ERunBroken(QStringLiteral("the disk went away"));
  };
  TTransferRunner runner;
  bool ok = true;
  ASSERT_TRUE(RunToEnd(runner, converter, Output, &ok));
  EXPECT_FALSE(ok);
  EXPECT_TRUE(Memo->toPlainText().contains(QStringLiteral("the disk went away"))) << Memo->toPlainText().toStdString();
  converter.OnRecord = {};
  ASSERT_TRUE(RunToEnd(runner, converter, Output, &ok));
  EXPECT_TRUE(ok);
}

// The merge dialog may have no output box: lines then go only to the file.
TEST_F(ProgressOutputTest, WithoutOutputBoxLinesGoOnlyToTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TProgressConvertOutputer output;
  output.SetControls(Bar, StatusLabel, NoticeLabel, PercentLabel, nullptr);
  output.SetFileName(dir.filePath(QStringLiteral("merge.log")));
  output.WriteLine(QStringLiteral("Serial: 1"));
  output.Reset();
  QFile file(output.GetFileName());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().endsWith("] Serial: 1\r\n"));
}

}  // namespace
