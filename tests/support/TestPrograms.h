#pragma once
// Where the tests find the programs of this build: the build folder CTest
// names, else the one this test was compiled in.

#include <QString>

inline QString TestBuildDir() {
  QString dir = qEnvironmentVariable("CORVALEN_BUILD_DIR");
  if (dir.isEmpty()) dir = QStringLiteral(CORVALEN_BUILD_DIR);
  return dir;
}

// The headless program.
inline QString CorvalenPath() { return TestBuildDir() + QStringLiteral("/corvalen"); }
