/*
 * Checks TIterativeConverter's run contract through a traced subclass: the order of the hooks, the
 * status events and the values they carry, how the total caps or is corrected by the loop, how
 * record failures are counted and logged, and how Stop and exceptions end a run. TTestConverter
 * walks an in-memory index and traces its lifecycle hooks. TEventLog replaces the status callbacks
 * with recorders. TErrorLogCapture attaches a memory appender to the global logger for one test's
 * lifetime. The fixture binds the event log in SetUp, so every Convert of a test is recorded. The
 * ConvertStatus suite swaps the process-wide tick source.
 */
#include "transfer/UIterativeConverter.h"

#include "base/UException.h"
#include "base/ULogger.h"

#include <gtest/gtest.h>

#include <thread>

#include <QElapsedTimer>
#include <QStringList>

#include <set>

namespace {

// A converter over an in-memory source of Rows records. Records listed in
// Failing fail the way the real converters fail a record: count it, then
// HandleError. Every hook call is traced.
class TTestConverter : public TIterativeConverter {
public:
  // Size of the in-memory source; HasNext compares Index against it, so Rows = 0 gives a source
  // with no records.
  int Rows = 0;
  std::int32_t Estimate = 0;  // what CalcTotal reports
  std::set<int> Failing;      // one-based record numbers
  bool FailInPrepare = false;
  int FailInHasNextAt = -1;  // zero-based index at which HasNext throws
  bool FailInClose = false;
  // Only lifecycle hooks are traced, not HasNext, Next or ConvertOneRecord, so the expected trace
  // has the same length whatever Rows is.
  QStringList Trace;
  // Every record number handed to ConvertOneRecord, failed ones included, so tests can see exactly
  // where the loop stopped.
  std::vector<int> ConvertedRecords;

  // Zero-based cursor into the source; Prepare resets it, so a second Convert on the same object
  // starts again at record 1, which the per-run tests rely on.
  int Index = 0;

protected:
  // Throwing here happens before Start, so the tests can check that Close still runs and that no
  // status event is raised.
  void Prepare() override {
    Trace << QStringLiteral("Prepare");
    Index = 0;
    if (FailInPrepare) throw Exception(QStringLiteral("column is not a LOB"));
  }
  // Adds a trace entry and forwards to the base Start, so the base part of the run still happens;
  // the trace shows Start comes before CalcTotal.
  void Start() override {
    Trace << QStringLiteral("Start");
    TIterativeConverter::Start();
  }
  void AfterLoop() override { Trace << QStringLiteral("AfterLoop"); }
  // Traced and forwarded like Start; the trace shows Finish only on runs whose loop ended without
  // an exception.
  void Finish() override {
    Trace << QStringLiteral("Finish");
    TIterativeConverter::Finish();
  }
  // Close is traced on normal and failed runs alike; throwing here lets a test check which error
  // reaches the caller when both Prepare and Close fail.
  void Close() override {
    Trace << QStringLiteral("Close");
    if (FailInClose) throw Exception(QStringLiteral("close failed"));
  }
  // With FailInHasNextAt = 2, records 1 and 2 are converted and the third call throws, which ends
  // the loop with an exception.
  bool HasNext() override {
    if (Index == FailInHasNextAt) throw Exception(QStringLiteral("connection lost"));
    return Index < Rows;
  }
  void Next() override { ++Index; }
  // Fails a record the way real converters do: ErrorCount is raised first, then HandleError gets a
  // description and the exception; the tests expect LastError as description, CR LF, message.
  void ConvertOneRecord() override {
    const int no = GetRecordNo();
    ConvertedRecords.push_back(no);
    if (Failing.count(no)) {
      Status()->ErrorCount++;
      HandleError(QStringLiteral("Serial: %1").arg(no), Exception(QStringLiteral("bad record %1").arg(no)));
    }
  }
  // The value set here is the bound the loop uses: with 3 over 5 rows only three records run, and
  // with -1 the loop goes until HasNext is false.
  void CalcTotal() override {
    Trace << QStringLiteral("CalcTotal");
    Status()->Total = Estimate;
  }
  // One-based: Index 0 is record 1, matching the numbers in Failing and the serials in the error
  // descriptions.
  std::int32_t GetRecordNo() override { return Index + 1; }
};

// Records the status events as they are raised, with the values the outputs
// would see at that moment.
struct TEventLog {
  QStringList Events;
  // Overwrites all four status callbacks, so anything bound earlier is dropped; each string
  // captures the status values at the moment its event fires.
  void Bind(TConvertStatus* status) {
    status->OnStart = [this](TConvertStatus* s) { Events << QStringLiteral("start total=%1").arg(s->Total); };
    // Shows Converted/ErrorCount, so a failure at record 3 after two good records is logged as
    // 2/1.
    status->OnProgress = [this](TConvertStatus* s) {
      Events << QStringLiteral("progress %1/%2").arg(s->Converted).arg(s->ErrorCount);
    };
    status->OnError = [this](TConvertStatus* s) { Events << QStringLiteral("error ") + s->LastError; };
    status->OnFinish = [this](TConvertStatus* s) {
      Events << QStringLiteral("finish total=%1 converted=%2 errors=%3")
                    .arg(s->Total)
                    .arg(s->Converted)
                    .arg(s->ErrorCount);
    };
  }
  // Counts events whose text starts with the prefix, for tests where only how many events of a
  // kind fired matters.
  int Count(const QString& prefix) const {
    int n = 0;
    for (const QString& e : Events) n += e.startsWith(prefix) ? 1 : 0;
    return n;
  }
};

// Captures what reaches the "Global" log at error level.
class TErrorLogCapture {
public:
  TErrorLogCapture() {
    // Error level keeps lower-level lines out of the capture, so the tests count only what was
    // logged as an error.
    FAppender.SetErrorLevel();
    TLog::GetGlobalLogger()->AddAppender(&FAppender);
  }
  // Detaches the appender before it is destroyed, since the global logger outlives each test.
  ~TErrorLogCapture() { TLog::GetGlobalLogger()->RemoveAppender(&FAppender); }
  QStringList Lines() const { return FAppender.GetLines(); }

private:
  TMemoryLogAppender FAppender;
};

class IterativeConverterTest : public ::testing::Test {
protected:
  // Binding in SetUp means every event of every Convert is recorded, including the second run in
  // the tests that convert twice.
  void SetUp() override { Events.Bind(Converter.Status()); }
  TTestConverter Converter;
  TEventLog Events;
};

// Three records with an exact estimate: each hook around the loop runs once with Close last, and
// one progress event per record comes between start and finish.
TEST_F(IterativeConverterTest, HooksRunInOrderAndEveryRecordIsReported) {
  Converter.Rows = 3;
  Converter.Estimate = 3;
  EXPECT_TRUE(Converter.Convert());
  EXPECT_EQ(Converter.Trace, QStringList({"Prepare", "Start", "CalcTotal", "AfterLoop", "Finish", "Close"}));
  EXPECT_EQ(Events.Events, QStringList({"start total=3", "progress 1/0", "progress 2/0", "progress 3/0",
                                        "finish total=3 converted=3 errors=0"}));
}

// A source with no records: start and finish, no progress; a run without
// errors ends with its exact total whatever the estimate was.
class EmptySourceTest : public IterativeConverterTest, public ::testing::WithParamInterface<int> {};

// Whatever estimate CalcTotal gives, OnStart sees it unchanged and OnFinish sees total 0, because
// an error-free run replaces the estimate with the number converted.
TEST_P(EmptySourceTest, StartsAndFinishesWithTotalZero) {
  Converter.Rows = 0;
  Converter.Estimate = GetParam();
  EXPECT_TRUE(Converter.Convert());
  EXPECT_EQ(Events.Events,
            QStringList({QStringLiteral("start total=%1").arg(GetParam()), "finish total=0 converted=0 errors=0"}));
}

// Covers a negative estimate, zero and an estimate above the source's size.
INSTANTIATE_TEST_SUITE_P(Estimates, EmptySourceTest, ::testing::Values(-1, 0, 7));

// Estimate 3 over 5 rows: the loop stops after record 3 although HasNext would still be true, so
// Index stays below Rows.
TEST_F(IterativeConverterTest, TotalSmallerThanTheSourceConvertsOnlyTheTotal) {
  Converter.Rows = 5;
  Converter.Estimate = 3;
  Converter.Convert();
  EXPECT_EQ(Converter.ConvertedRecords, std::vector<int>({1, 2, 3}));
  EXPECT_LT(Converter.Index, Converter.Rows);  // the source still had records
  EXPECT_EQ(Converter.Status()->Converted, 3);
  EXPECT_EQ(Converter.Status()->Total, 3);
}

// An estimate of -1 is shown as such to OnStart; the loop runs to the end of the source and finish
// reports the 4 records.
TEST_F(IterativeConverterTest, UnknownTotalRunsToTheEndAndBecomesExact) {
  Converter.Rows = 4;
  Converter.Estimate = -1;
  Converter.Convert();
  EXPECT_EQ(Converter.ConvertedRecords.size(), 4u);
  EXPECT_EQ(Events.Events.first(), QStringLiteral("start total=-1"));
  EXPECT_EQ(Events.Events.last(), QStringLiteral("finish total=4 converted=4 errors=0"));
}

// First run without errors: the estimate 9 is replaced by 4. Second run with record 2 failing:
// Total keeps the estimate 9 and Converted is 4 - 1 = 3.
TEST_F(IterativeConverterTest, OverestimatedTotalIsCorrectedOnlyWithoutErrors) {
  Converter.Rows = 4;
  Converter.Estimate = 9;
  Converter.Convert();
  EXPECT_EQ(Converter.Status()->Total, 4);

  Converter.Failing = {2};
  Converter.Convert();
  EXPECT_EQ(Converter.Status()->Total, 9);
  EXPECT_EQ(Converter.Status()->Converted, 3);
}

// Records 3 and 7 of 10 fail: Converted 8, ErrorCount 2, LastError from the last failure, every
// record still reaches ConvertOneRecord, and one error event and one log line per failure.
TEST_F(IterativeConverterTest, FailedRecordsAreCountedDescribedAndLogged) {
  TErrorLogCapture log;
  Converter.Rows = 10;
  Converter.Estimate = 10;
  Converter.Failing = {3, 7};
  EXPECT_TRUE(Converter.Convert());
  const TConvertStatus& s = *Converter.Status();
  EXPECT_EQ(s.Converted, 8);
  EXPECT_EQ(s.ErrorCount, 2);
  EXPECT_EQ(s.Total, 10);
  EXPECT_EQ(s.LastError, QStringLiteral("Serial: 7\r\nbad record 7"));
  EXPECT_EQ(Converter.ConvertedRecords.size(), 10u);
  EXPECT_EQ(Events.Count("error "), 2);
  EXPECT_TRUE(Events.Events.contains(QStringLiteral("progress 2/1")));  // record 3 failed: 3 - 1
  ASSERT_EQ(log.Lines().size(), 2);
  // The log gets the error message, not the record description.
  EXPECT_TRUE(log.Lines().at(0).endsWith(QStringLiteral("[error]\tbad record 3")));
  EXPECT_TRUE(log.Lines().at(1).endsWith(QStringLiteral("[error]\tbad record 7")));
}

// All seven records fail: each raises an error event and counts, but only five lines reach the
// log, the last for record 5.
TEST_F(IterativeConverterTest, OnlyTheFirstFiveErrorsOfARunAreLogged) {
  TErrorLogCapture log;
  Converter.Rows = 7;
  Converter.Estimate = 7;
  Converter.Failing = {1, 2, 3, 4, 5, 6, 7};
  Converter.Convert();
  EXPECT_EQ(Converter.Status()->ErrorCount, 7);
  EXPECT_EQ(Converter.Status()->Converted, 0);
  EXPECT_EQ(Events.Count("error "), 7);
  ASSERT_EQ(log.Lines().size(), 5);
  EXPECT_TRUE(log.Lines().last().endsWith(QStringLiteral("bad record 5")));

  // The limit is per run.
  Converter.Convert();
  // The second run adds five more lines, 5 + 5 = 10, so the limit of five is counted per run.
  EXPECT_EQ(log.Lines().size(), 10);
}

// Stop is called from a separate thread during the progress of record 4; the loop stops before
// record 5, and finish still fires with the estimate 10 as total since nothing corrected it.
TEST_F(IterativeConverterTest, StopFromAnotherThreadEndsTheRunAfterTheCurrentRecord) {
  int reported = 0;
  // Keeps the event log's handler and calls it first, so the logged events still include every
  // progress.
  const TConvertStatusEvent progress = Converter.Status()->OnProgress;
  Converter.Status()->OnProgress = [&](TConvertStatus* sender) {
    progress(sender);
    ++reported;
    // Stop clicked in the window while record 4 was converted.
    if (Converter.Index + 1 == 4) std::thread([&] { Converter.Stop(); }).join();
  };
  Converter.Rows = 10;
  Converter.Estimate = 10;
  EXPECT_TRUE(Converter.Convert());
  EXPECT_EQ(Converter.ConvertedRecords, std::vector<int>({1, 2, 3, 4}));
  EXPECT_EQ(reported, 4);
  EXPECT_EQ(Events.Events.at(Events.Events.size() - 2), QStringLiteral("progress 4/0"));
  EXPECT_EQ(Events.Events.last(), QStringLiteral("finish total=10 converted=4 errors=0"));
  EXPECT_EQ(Converter.Trace.last(), QStringLiteral("Close"));
}

// A Stop before Convert is cleared when the run starts: all three records convert and IsStopped is
// false afterwards.
TEST_F(IterativeConverterTest, StopOutsideARunDoesNotAffectTheNextRun) {
  Converter.Rows = 3;
  Converter.Estimate = 3;
  Converter.Stop();
  Converter.Convert();
  EXPECT_EQ(Converter.ConvertedRecords.size(), 3u);
  EXPECT_FALSE(Converter.IsStopped());
}

// Prepare throws before Start, so no status event fires; Close still runs and the caller gets
// Prepare's exception with its message intact.
TEST_F(IterativeConverterTest, ErrorInPrepareClosesAndReachesTheCaller) {
  Converter.Rows = 3;
  Converter.FailInPrepare = true;
  try {
    Converter.Convert();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("column is not a LOB"));
  }
  EXPECT_EQ(Converter.Trace, QStringList({"Prepare", "Close"}));
  EXPECT_TRUE(Events.Events.isEmpty());
}

// HasNext throws on its third call: two records converted, AfterLoop and Finish skipped, Close
// run, OnStart raised once and OnFinish never.
TEST_F(IterativeConverterTest, ErrorInTheLoopSkipsFinishButCloses) {
  Converter.Rows = 5;
  Converter.Estimate = 5;
  Converter.FailInHasNextAt = 2;
  EXPECT_THROW(Converter.Convert(), Exception);
  EXPECT_EQ(Converter.ConvertedRecords, std::vector<int>({1, 2}));
  EXPECT_EQ(Converter.Trace, QStringList({"Prepare", "Start", "CalcTotal", "Close"}));
  EXPECT_EQ(Events.Count("finish"), 0);
  EXPECT_EQ(Events.Count("start"), 1);
}

// Prepare and Close both throw: the caller gets Prepare's error and the Close error goes only to
// the error log, as its single line.
TEST_F(IterativeConverterTest, FailingCloseDoesNotHideTheErrorThatEndedTheRun) {
  TErrorLogCapture log;
  Converter.FailInPrepare = true;
  Converter.FailInClose = true;
  try {
    Converter.Convert();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("column is not a LOB"));
  }
  ASSERT_EQ(log.Lines().size(), 1);
  EXPECT_TRUE(log.Lines().first().endsWith(QStringLiteral("close failed")));

  // After a normal run a failing Close is the caller's error.
  Converter.FailInPrepare = false;
  // With no earlier error, Close's exception comes out of Convert.
  EXPECT_THROW(Converter.Convert(), Exception);
}

// The tick count source is process-wide: TearDown gives back the system's.
class ConvertStatus : public ::testing::Test {
protected:
  // An empty function restores the system source, so a fake clock never leaks into the next test.
  void TearDown() override { SetTickCountSource({}); }
};

// Start clears the counters and error text but keeps Total; StartTime and EndTime come from the
// fake source, so elapsed is 7250 - 5000 = 2250.
TEST_F(ConvertStatus, TimesComeFromTheTickCount) {
  double now = 5000;
  SetTickCountSource([&] { return now; });
  TConvertStatus status;
  status.Total = 12;
  status.Converted = 4;
  status.ErrorCount = 1;
  status.LastError = QStringLiteral("x");
  status.Start();
  EXPECT_EQ(status.Total, 12);  // the estimate survives Start
  EXPECT_EQ(status.Converted, 0);
  EXPECT_EQ(status.ErrorCount, 0);
  EXPECT_TRUE(status.LastError.isEmpty());
  EXPECT_EQ(status.StartTime, 5000);
  now = 7250;
  EXPECT_EQ(status.GetElapsed(), 2250);
  status.Finish();
  EXPECT_EQ(status.EndTime, 7250);
  // An empty source is the system's monotonic clock again.
  SetTickCountSource({});
  QElapsedTimer clock;
  clock.start();
  // The restored source reads the same monotonic reference as QElapsedTimer, so its value is not
  // behind a reading taken just before.
  EXPECT_GE(TickCount(), double(clock.msecsSinceReference()));
}

}  // namespace
