// What every conversion output promises, whichever program part shows it:
// the log file receives each failed record and the summary line, and
// nothing for the start and the progress; a file that cannot be written
// raises EInOutError naming it; binding needs a status and takes the status
// events over from any output bound before. Each output also shows lines of
// its own (standard error, the dialog's text box), checked here too.
#include "tasks/UConsoleConvertOutputer.h"
#include "transfer/UConvertOutputer.h"
#include "workspace/UProgressConvertOutputer.h"

#include "base/UException.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>

#include <fcntl.h>
#include <unistd.h>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

QStringList SplitLines(const QString& text) {
  return text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
}

// The output of command-line runs: the log file only.
struct TLogKind {
  TLogConvertOutputer Output;
  void Prepare() {}
  void Begin() {}
  void End() {}
  QStringList Shown() const { return {}; }

  static QString SummaryWithErrors() {
    return QStringLiteral("118 records    Elapsed: 00:01:05.250.  2 rows can not convert.");
  }
  static QString SummaryClean() { return QStringLiteral("5 records    Elapsed: 00:00:02.000"); }
  static QStringList ShownWithErrors() { return {}; }
  static QStringList ShownClean() { return {}; }
  static QStringList ShownWithNote(const QString&) { return {}; }
};

// The output of headless task runs: the log file, and on standard error the
// lines that report failures (progress drawing switched off: no terminal).
struct TConsoleKind {
  TConsoleConvertOutputer Output;
  QTemporaryDir Dir;
  int SavedStdErr = -1;

  void Prepare() { Output.SetShowProgress(false); }
  // Standard error goes to a file of the test until End.
  void Begin() {
    std::fflush(stderr);
    SavedStdErr = ::dup(STDERR_FILENO);
    const int fd = ::open(QFile::encodeName(Dir.filePath(QStringLiteral("stderr"))).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  void End() {
    std::fflush(stderr);
    if (SavedStdErr >= 0) {
      ::dup2(SavedStdErr, STDERR_FILENO);
      ::close(SavedStdErr);
      SavedStdErr = -1;
    }
  }
  QStringList Shown() const {
    std::fflush(stderr);
    QFile file(Dir.filePath(QStringLiteral("stderr")));
    return file.open(QIODevice::ReadOnly) ? SplitLines(QString::fromLocal8Bit(file.readAll())) : QStringList();
  }

  static QString SummaryWithErrors() { return TLogKind::SummaryWithErrors(); }
  static QString SummaryClean() { return TLogKind::SummaryClean(); }
  static QStringList ShownWithErrors() { return {QStringLiteral("corvalen: Serial: 7 The file cannot be written")}; }
  static QStringList ShownClean() { return {}; }
  static QStringList ShownWithNote(const QString& note) { return {QStringLiteral("corvalen: ") + note}; }
};

// The output of the dialogs: the log file, and every line in the text box.
struct TProgressKind {
  static QApplication* Application() {
    static int argc = 1;
    static char name[] = "test_ConvertOutputerContract";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
  }

  // Widgets need the application first.
  QApplication* App = Application();
  std::unique_ptr<QWidget> Window = std::make_unique<QWidget>();
  QPlainTextEdit* Memo = new QPlainTextEdit(Window.get());
  TProgressConvertOutputer Output;

  void Prepare() {
    Output.SetControls(new QProgressBar(Window.get()), new QLabel(Window.get()), new QLabel(Window.get()),
                       new QLabel(Window.get()), Memo);
  }
  void Begin() {}
  void End() {}
  QStringList Shown() const { return SplitLines(Memo->toPlainText()); }

  static QString SummaryWithErrors() {
    return QStringLiteral("118 records,    Elapsed: 00:01:05.250.    2 rows can not convert.");
  }
  static QString SummaryClean() { return QStringLiteral("5 records,    Elapsed: 00:00:02.000.    "); }
  static QStringList ShownWithErrors() {
    return {QStringLiteral("Serial: 7"), QStringLiteral("The file cannot be written"), SummaryWithErrors()};
  }
  static QStringList ShownClean() { return {SummaryClean()}; }
  static QStringList ShownWithNote(const QString& note) { return {note, SummaryClean()}; }
};

template <typename TKind>
class ConvertOutputerContract : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    SetTickCountSource([this] { return Now; });
    Kind.Prepare();
    Kind.Begin();
    Output().SetFileName(LogFile());
    Output().SetStatus(&Status);
    Output().Bind();
  }
  void TearDown() override {
    Kind.End();
    SetTickCountSource({});
  }

  TConvertOutputer& Output() { return Kind.Output; }
  QString LogFile() const { return Dir.filePath(QStringLiteral("run.log")); }

  // The file's text with every "[time stamp] " prefix taken away.
  QString LoggedText() {
    QFile file(Output().GetFileName());
    if (!file.open(QIODevice::ReadOnly)) return QString();
    QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression stamp(QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\] )"),
                                          QRegularExpression::MultilineOption);
    return text.remove(stamp);
  }

  QTemporaryDir Dir;
  double Now = 1000;
  TConvertStatus Status;
  TKind Kind;
};

using TOutputKinds = ::testing::Types<TLogKind, TConsoleKind, TProgressKind>;
class TKindNames {
public:
  template <typename T>
  static std::string GetName(int) {
    if (std::is_same_v<T, TLogKind>) return "Log";
    if (std::is_same_v<T, TConsoleKind>) return "Console";
    return "Progress";
  }
};
TYPED_TEST_SUITE(ConvertOutputerContract, TOutputKinds, TKindNames);

TYPED_TEST(ConvertOutputerContract, RunWithFailedRecordsLogsThemAndTheSummary) {
  this->Status.Total = 120;
  this->Status.Start();
  this->Status.LastError = QStringLiteral("Serial: 7\r\nThe file cannot be written");
  this->Status.DoError();
  this->Status.Converted = 60;
  this->Status.DoProgress();
  this->Status.Converted = 118;
  this->Status.ErrorCount = 2;
  this->Now += 65250;
  this->Status.Finish();
  EXPECT_EQ(this->LoggedText(),
            "Serial: 7\r\nThe file cannot be written\r\n" + TypeParam::SummaryWithErrors() + "\r\n");
  EXPECT_EQ(this->Kind.Shown(), TypeParam::ShownWithErrors());
}

TYPED_TEST(ConvertOutputerContract, CleanRunLogsOnlyTheSummary) {
  this->Status.Start();
  this->Status.Converted = 5;
  this->Now += 2000;
  this->Status.Finish();
  EXPECT_EQ(this->LoggedText(), TypeParam::SummaryClean() + "\r\n");
  EXPECT_EQ(this->Kind.Shown(), TypeParam::ShownClean());
}

TYPED_TEST(ConvertOutputerContract, StartAndProgressLeaveTheLogFileAlone) {
  this->Status.Total = 3;
  this->Status.Start();
  for (int n = 1; n <= 3; ++n) {
    this->Status.Converted = n;
    this->Status.DoProgress();
  }
  EXPECT_FALSE(QFile::exists(this->LogFile()));
  EXPECT_EQ(this->Kind.Shown(), QStringList());
}

// A note about the run (files an import leaves out, say) is one line of
// the log wherever it comes in the run, and is shown with the rest.
TYPED_TEST(ConvertOutputerContract, ANoteOfTheRunIsOneLineOfTheLog) {
  const QString note = QStringLiteral("2 files an export wrote about itself are not imported: a, b");
  this->Status.DoNote(note);
  this->Status.Start();
  this->Status.Converted = 5;
  this->Now += 2000;
  this->Status.Finish();
  EXPECT_EQ(this->LoggedText(), note + "\r\n" + TypeParam::SummaryClean() + "\r\n");
  EXPECT_EQ(this->Kind.Shown(), TypeParam::ShownWithNote(note));
}

// A detail of how the run works (which way an import's files go) is a line
// of the log file and is not shown.
TYPED_TEST(ConvertOutputerContract, ADetailOfTheRunIsALineOfTheLogFileOnly) {
  const QString detail = QStringLiteral("Files go one statement each: BatchRows is 1");
  this->Status.DoDetail(detail);
  this->Status.Start();
  this->Status.Converted = 5;
  this->Now += 2000;
  this->Status.Finish();
  EXPECT_EQ(this->LoggedText(), detail + "\r\n" + TypeParam::SummaryClean() + "\r\n");
  EXPECT_EQ(this->Kind.Shown(), TypeParam::ShownClean());
}

TYPED_TEST(ConvertOutputerContract, WithoutAFileNameNothingIsWrittenToDisk) {
  this->Output().SetFileName(QString());
  this->Status.Start();
  this->Status.LastError = QStringLiteral("Serial: 7\r\nThe file cannot be written");
  this->Status.DoError();
  this->Status.Converted = 118;
  this->Status.ErrorCount = 2;
  this->Now += 65250;
  EXPECT_NO_THROW(this->Status.Finish());
  EXPECT_EQ(QDir(this->Dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
  EXPECT_EQ(this->Kind.Shown(), TypeParam::ShownWithErrors());
}

TYPED_TEST(ConvertOutputerContract, ALogFileThatCannotBeWrittenRaisesAnIoErrorNamingIt) {
  const QString path = this->Dir.filePath(QStringLiteral("no/such/folder/run.log"));
  this->Output().SetFileName(path);
  this->Status.Start();
  this->Status.LastError = QStringLiteral("Serial: 1\r\nbroken");
  const struct {
    const char* Event;
    void (TConvertStatus::*Raise)();
  } events[] = {{"error", &TConvertStatus::DoError}, {"finish", &TConvertStatus::Finish}};
  for (const auto& e : events) {
    try {
      (this->Status.*e.Raise)();
      ADD_FAILURE() << e.Event << ": no error";
    } catch (const EInOutError& error) {
      EXPECT_TRUE(error.Message().contains(path)) << e.Event << ": " << error.what();
    }
  }
  EXPECT_FALSE(QFile::exists(path));
}

TYPED_TEST(ConvertOutputerContract, BindNeedsAStatusAndTakesTheEventsOver) {
  TypeParam other;
  other.Prepare();
  EXPECT_THROW(other.Output.Bind(), Exception);
  other.Output.SetFileName(this->Dir.filePath(QStringLiteral("other.log")));
  other.Output.SetStatus(&this->Status);
  other.Output.Bind();
  this->Status.Start();
  this->Status.Finish();
  EXPECT_FALSE(QFile::exists(this->LogFile()));
  EXPECT_TRUE(QFile::exists(other.Output.GetFileName()));
}

}  // namespace
