// The desktop program names the headless program, not itself, in what it
// writes for a later run; and it finds that program beside itself when it
// was started directly.
#include "app/UDesktopProgram.h"
#include "tasks/UBatchOptions.h"

#include "ProcessState.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class DesktopProgram : public ::testing::Test {
protected:
  void TearDown() override { State.Restore(); }

  // An empty file at name in the scratch folder, executable or not.
  QString MakeFile(const QString& name, bool executable) {
    const QString path = Dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.close();
    QFile::setPermissions(path, executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                           : QFile::ReadOwner | QFile::WriteOwner);
    return path;
  }

  QTemporaryDir Dir;
  ProcessState State;
};

}  // namespace

TEST_F(DesktopProgram, LiesBesideTheProgram) {
  EXPECT_EQ(TDesktopProgram::Beside(QStringLiteral("/usr/bin/corvalen")), QStringLiteral("/usr/bin/corvalen-gui"));
  // Beside the file, whatever it is called: a renamed copy keeps its partner.
  EXPECT_EQ(TDesktopProgram::Beside(QStringLiteral("/opt/c v/corvalen-2")), QStringLiteral("/opt/c v/corvalen-gui"));
}

TEST_F(DesktopProgram, NamesTheHandedOverProgramElseTheExecutableBesideIt) {
  const QString desktop = MakeFile(QStringLiteral("bin/corvalen-gui"), true);
  const QString handed = QStringLiteral("/opt/elsewhere/corvalen");
  struct TCase {
    const char* What;
    bool Sibling, SiblingExecutable;
    QString HandedOver, Expected;
  };
  const QString sibling = Dir.filePath(QStringLiteral("bin/corvalen"));
  const TCase cases[] = {
      {"handed over, sibling too", true, true, handed, handed},
      {"handed over, no sibling", false, false, handed, handed},
      {"nothing handed over", true, true, QString(), sibling},
      {"a relative path is not trusted", true, true, QStringLiteral("corvalen"), sibling},
      {"sibling not executable", true, false, QString(), QString()},
      {"no sibling", false, false, QString(), QString()},
  };
  for (const TCase& c : cases) {
    QFile::remove(sibling);
    if (c.Sibling) MakeFile(QStringLiteral("bin/corvalen"), c.SiblingExecutable);
    EXPECT_EQ(TDesktopProgram::HeadlessProgramFor(desktop, c.HandedOver), c.Expected) << c.What;
  }
}

TEST_F(DesktopProgram, TakingTheHandedOverProgramLeavesNoTraceForChildren) {
  State.SetEnv(TDesktopProgram::HandOverVariable, "/opt/corvalen/bin/corvalen");
  EXPECT_EQ(TDesktopProgram::TakeHeadlessProgram(), QStringLiteral("/opt/corvalen/bin/corvalen"));
  EXPECT_FALSE(qEnvironmentVariableIsSet(TDesktopProgram::HandOverVariable));
  // Nothing handed over and no `corvalen` beside this test program.
  EXPECT_EQ(TDesktopProgram::TakeHeadlessProgram(), QString());
}

TEST_F(DesktopProgram, BatchFileRunsTheHeadlessProgram) {
  const QString headless = Dir.filePath(QStringLiteral("bin dir/corvalen"));
  State.Set(TBatchOptions::HeadlessProgram, headless);
  EXPECT_EQ(TBatchOptions::ProgramPath(), headless);
  TBatchOptions options;
  options.SessionFile = Dir.filePath(QStringLiteral("nightly.elt"));
  options.LogFile = Dir.filePath(QStringLiteral("nightly.log"));
  options.BatchFile = Dir.filePath(QStringLiteral("nightly.sh"));
  options.SaveBatchFile();
  QFile script(options.BatchFile);
  ASSERT_TRUE(script.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(script.readAll()), options.ScriptText(headless));
}
