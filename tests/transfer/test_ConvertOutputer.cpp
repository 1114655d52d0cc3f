/*
 * Table-driven checks of the timing helpers behind conversion output: FormatElapsed turns
 * milliseconds into an hours:minutes:seconds text, EstimateRemaining scales elapsed time by the
 * share of work left, and ProgressStepFor picks how often progress is reported for a total under a
 * cap. Each helper is checked on its own, with no conversion run. A minimal TProgressMonitor
 * checks how SetStep stores a zero step.
 */
#include "transfer/UConvertOutputer.h"
#include "transfer/UProgressMonitor.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// One row of the table: the duration, whether a three-digit millisecond part is wanted, and the
// exact text expected.
struct TElapsedCase {
  double Milliseconds;
  bool WithMilliseconds;
  const char* Text;
};

class FormatElapsedTable : public ::testing::TestWithParam<TElapsedCase> {};

// The streamed inputs name the failing row, since every row of the table runs under the one test
// name.
TEST_P(FormatElapsedTable, FormatsDuration) {
  const auto& c = GetParam();
  EXPECT_EQ(FormatElapsed(c.Milliseconds, c.WithMilliseconds), QString::fromUtf8(c.Text))
      << c.Milliseconds << (c.WithMilliseconds ? " with ms" : "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Durations, FormatElapsedTable, ::testing::Values(
  TElapsedCase{3725250, true,  "01:02:05.250"},
  TElapsedCase{65400,   false, "00:01:05"},
  TElapsedCase{59500,   false, "00:00:60"},   // rounding can reach 60
  TElapsedCase{0,       true,  "00:00:00.000"},
  TElapsedCase{0,       false, "00:00:00"},
  TElapsedCase{65250,   true,  "00:01:05.250"},
  TElapsedCase{65250.4, true,  "00:01:05.250"},
  TElapsedCase{59999,   true,  "00:00:59.999"},
  TElapsedCase{60000,   false, "00:01:00"},
  TElapsedCase{3600000, false, "01:00:00"},
  TElapsedCase{3599999, true,  "00:59:59.999"},
  TElapsedCase{90000000, true, "25:00:00.000"},  // hours do not wrap at a day
  TElapsedCase{500,     false, "00:00:00"},   // ties go to the even second
  TElapsedCase{1500,    false, "00:00:02"},
  TElapsedCase{2500,    false, "00:00:02"},
  TElapsedCase{2501,    false, "00:00:03"}));
// clang-format on

TEST(EstimateRemaining, ScalesElapsedTimeByTheShareDone) {
  // 300 of 1200 records done in 12000 ms leaves 900 to go at 40 ms each, so 36000 ms; the other
  // rows show a zero estimate when nothing is done, the total is unknown (-1) or zero, or more is
  // done than the total.
  EXPECT_DOUBLE_EQ(EstimateRemaining(12000, 300, 1200), 36000);
  EXPECT_DOUBLE_EQ(EstimateRemaining(12000, 1200, 1200), 0);
  EXPECT_DOUBLE_EQ(EstimateRemaining(5000, 0, 100), 0);  // nothing done yet
  EXPECT_DOUBLE_EQ(EstimateRemaining(5000, 10, -1), 0);  // total unknown
  EXPECT_DOUBLE_EQ(EstimateRemaining(5000, 10, 0), 0);
  EXPECT_DOUBLE_EQ(EstimateRemaining(5000, 20, 10), 0);  // past an estimate that was too low
}

struct TStepCase {
  std::int32_t Total;
  std::int32_t Step;
};

class ProgressStepTable : public ::testing::TestWithParam<TStepCase> {};

// Per the table: totals under 100 step by 1, 100 to 999 by 10, 1000 to 10000 by 100, and above
// 10000 a hundredth rounded up (10001 gives 101), never more than the cap of 1000.
TEST_P(ProgressStepTable, StepForTotalCappedAtOneThousand) {
  EXPECT_EQ(ProgressStepFor(GetParam().Total, 1000), GetParam().Step) << GetParam().Total;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Totals, ProgressStepTable, ::testing::Values(
  TStepCase{-1, 1}, TStepCase{0, 1}, TStepCase{99, 1},
  TStepCase{100, 10}, TStepCase{999, 10},
  TStepCase{1000, 100}, TStepCase{9999, 100},
  TStepCase{10000, 100}, TStepCase{10001, 101}, TStepCase{50000, 500},
  TStepCase{100000, 1000}, TStepCase{250000, 1000}, TStepCase{INT_MAX, 1000}));
// clang-format on

TEST(ProgressStep, OtherCaps) {
  // A cap of 50 wins over the 2500 a hundredth would give, while a cap of 0 leaves 250000 / 100 =
  // 2500 uncapped.
  EXPECT_EQ(ProgressStepFor(250000, 50), 50);
  EXPECT_EQ(ProgressStepFor(250000, 0), 2500);
}

// The local monitor gives every pure virtual an empty body so only SetStep's own handling is
// tested: a step of 0 is stored as 1, and any other value as given.
TEST(ProgressMonitor, StepZeroBecomesOne) {
  struct TNullMonitor : TProgressMonitor {
    void SetMax(std::int32_t) override {}
    void Progress(std::int32_t) override {}
    void Complete(std::int32_t) override {}
    void Reset() override {}
    void SetNotice(const QString&) override {}
    void SetStatusText(const QString&) override {}
  } monitor;
  monitor.SetStep(0);
  EXPECT_EQ(monitor.Step, 1);
  monitor.SetStep(250);
  EXPECT_EQ(monitor.Step, 250);
}

}  // namespace
