#pragma once
// Process-wide hooks, statics and environment variables that a test changes
// go back to what they were when the test ends, also when a failed
// assertion ended it early: a later test of the same process then never
// runs with a hook that points into a finished test.
//
//   class MyTest : public ::testing::Test {
//   protected:
//     void TearDown() override { State.Restore(); }
//     ProcessState State;
//   };
//   State.Set(TAppHooks::ShowExceptionReport, [this](const QString& m) { Reports << m; });
//   State.SetEnv("XDG_CONFIG_HOME", folder.toUtf8());
//   State.OnRestore([] { TMirelle::SetGUIRunner({}); });   // a hook with only a setter

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <utility>
#include <vector>

class ProcessState {
public:
  ProcessState() = default;
  ProcessState(const ProcessState&) = delete;
  ProcessState& operator=(const ProcessState&) = delete;
  ~ProcessState() { Restore(); }

  // Gives variable a value until Restore, which puts the current one back.
  template <typename T, typename V>
  void Set(T& variable, V&& value) {
    OnRestore([&variable, saved = variable]() mutable { variable = std::move(saved); });
    variable = std::forward<V>(value);
  }

  // Sets an environment variable until Restore, which sets it back or
  // removes it when it was not set.
  void SetEnv(const char* name, const QByteArray& value) {
    const bool wasSet = qEnvironmentVariableIsSet(name);
    OnRestore([name, wasSet, saved = qgetenv(name)] {
      if (wasSet)
        qputenv(name, saved);
      else
        qunsetenv(name);
    });
    qputenv(name, value);
  }

  // Runs undo at Restore; the last one registered runs first.
  void OnRestore(std::function<void()> undo) { FUndo.push_back(std::move(undo)); }

  void Restore() {
    while (!FUndo.empty()) {
      std::function<void()> undo = std::move(FUndo.back());
      FUndo.pop_back();
      undo();
    }
  }

private:
  std::vector<std::function<void()>> FUndo;
};
