// The restorer the fixtures use for process-wide state: a value set twice
// comes back to the first one (undo runs last-first), and an environment
// variable the test created is removed again, not left empty.

#include "ProcessState.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

int Counter = 1;
std::function<int()> Hook;

TEST(ProcessState, ValuesSetTwiceComeBackToTheFirst) {
  Hook = [] { return 7; };
  {
    ProcessState state;
    state.Set(Counter, 2);
    state.Set(Counter, 3);
    state.Set(Hook, [] { return 8; });
    EXPECT_EQ(Counter, 3);
    EXPECT_EQ(Hook(), 8);
    state.Restore();
    EXPECT_EQ(Counter, 1);
    ASSERT_TRUE(Hook);
    EXPECT_EQ(Hook(), 7);
    state.Set(Counter, 4);
  }  // the destructor restores what Restore has not
  EXPECT_EQ(Counter, 1);
  Hook = nullptr;
}

TEST(ProcessState, EnvironmentVariablesComeBackOrGoAway) {
  const struct {
    const char* Name;
    const char* Before;  // nullptr: not set
  } cases[] = {{"CORVALEN_PROCESS_STATE_SET", "before"},
               {"CORVALEN_PROCESS_STATE_EMPTY", ""},
               {"CORVALEN_PROCESS_STATE_UNSET", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Before)
      qputenv(c.Name, c.Before);
    else
      qunsetenv(c.Name);
    ProcessState state;
    state.SetEnv(c.Name, "during");
    state.SetEnv(c.Name, "later");
    EXPECT_EQ(qgetenv(c.Name), QByteArray("later"));
    state.Restore();
    EXPECT_EQ(qEnvironmentVariableIsSet(c.Name), c.Before != nullptr);
    if (c.Before) EXPECT_EQ(qgetenv(c.Name), QByteArray(c.Before));
    qunsetenv(c.Name);
  }
}

}  // namespace
