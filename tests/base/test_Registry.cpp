#include "base/ULogger.h"
#include "base/URegistry.h"

#include "ProcessState.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <functional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

class Registry : public ::testing::Test {
protected:
  void SetUp() override {
    QFile::remove(TRegistry::StoreFileName());
    QDir dir(QFileInfo(TRegistry::StoreFileName()).absolutePath());
    for (const QString& name : dir.entryList({"registry.json.*"}, QDir::Files)) dir.remove(name);
  }
  void TearDown() override { State.Restore(); }
  ProcessState State;  // a test that moves the store's folder moves it back here
};

}  // namespace

TEST_F(Registry, StoreLivesUnderXdgConfigHome) {
  EXPECT_EQ(TRegistry::StoreFileName(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/Corvalen/registry.json");
  WriteRegString("Software\\Vellmark\\Corvalen", "x", "1");
  QFile file(TRegistry::StoreFileName());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(QJsonDocument::fromJson(file.readAll()).isNull());  // readable text
}

TEST_F(Registry, ReadRegStringCreatesKeyAndEmptyValue) {
  EXPECT_EQ(ReadRegString("Software\\Vellmark\\Corvalen", "NotShowLaunch"), QString());
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Vellmark\\Corvalen", false));
  EXPECT_TRUE(reg.ValueExists("NotShowLaunch"));
  EXPECT_EQ(reg.GetDataType("NotShowLaunch"), TRegDataType::rdString);

  WriteRegString("Software\\Vellmark\\Corvalen", "NotShowLaunch", "-1");
  EXPECT_EQ(ReadRegString("Software\\Vellmark\\Corvalen", "NotShowLaunch"), "-1");
  EXPECT_EQ(reg.GetValueNames(), QStringList{"NotShowLaunch"});
}

TEST_F(Registry, KeysAndValueNamesIgnoreCase) {
  WriteRegString("Software\\Vellmark\\Corvalen", "font", "Mono,10");
  const struct {
    const char* Key;
    const char* Name;
  } spellings[] = {{"Software\\vellmark\\Corvalen", "font"},
                   {"SOFTWARE\\VELLMARK\\CORVALEN", "FONT"},
                   {"\\software\\Vellmark\\corvalen\\", "Font"}};
  for (const auto& s : spellings) EXPECT_EQ(ReadRegString(s.Key, s.Name), "Mono,10") << s.Key;

  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("software\\VELLMARK", false));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Vellmark");  // first spelling is kept
  EXPECT_EQ(reg.GetKeyNames(), QStringList{"Corvalen"});
}

TEST_F(Registry, TypedValuesAndTheirErrors) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Vellmark\\SqlServerList\\sa@db1//SQLEXPRESS:1433:master", true));
  reg.WriteInteger("Save Password", 1);
  reg.WriteInteger("SSHPort", -22);
  reg.WriteBool("UseSSH", true);
  reg.WriteString("Port", "1433");

  EXPECT_EQ(reg.ReadInteger("save password"), 1);
  EXPECT_EQ(reg.ReadInteger("SSHPort"), -22);
  EXPECT_TRUE(reg.ReadBool("UseSSH"));
  EXPECT_EQ(reg.ReadString("Port"), "1433");
  EXPECT_EQ(reg.ReadString("Missing"), QString());

  const struct {
    std::function<void()> Read;
    const char* Message;
  } errors[] = {
      {[&] { reg.ReadInteger("Missing"); }, "Failed to get data for 'Missing'"},
      {[&] { reg.ReadInteger("Port"); }, "Invalid data type for 'Port'"},
      {[&] { reg.ReadString("SSHPort"); }, "Invalid data type for 'SSHPort'"},
  };
  for (const auto& e : errors) {
    try {
      e.Read();
      ADD_FAILURE() << e.Message;
    } catch (const ERegistryException& x) {
      EXPECT_EQ(x.Message(), QString::fromLatin1(e.Message));
    }
  }
  // A second writer changes the value's type in place, keeping its position.
  reg.WriteString("Save Password", "yes");
  EXPECT_EQ(reg.GetValueNames(), (QStringList{"Save Password", "SSHPort", "UseSSH", "Port"}));
  EXPECT_TRUE(reg.DeleteValue("SSHPORT"));
  EXPECT_FALSE(reg.ValueExists("SSHPort"));
}

TEST_F(Registry, SubkeysEnumerateSortedAndDeleteWithTheirContent) {
  TRegistry reg;
  for (const char* name : {"zeta", "Alpha", "LastTime", "beta"})
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Vellmark\\SqlServerList\\") + name, true));
  reg.WriteString("Server", "db");
  ASSERT_TRUE(reg.OpenKey("\\Software\\Vellmark\\SqlServerList", false));
  EXPECT_EQ(reg.GetKeyNames(), (QStringList{"Alpha", "beta", "LastTime", "zeta"}));
  ASSERT_TRUE(reg.OpenKey("beta", false));  // relative to the open key
  EXPECT_EQ(reg.CurrentPath(), "Software\\Vellmark\\SqlServerList\\beta");
  EXPECT_EQ(reg.ReadString("Server"), "db");

  reg.CloseKey();
  EXPECT_FALSE(reg.OpenKey("Software\\Vellmark\\Nothing", false));
  EXPECT_TRUE(reg.DeleteKey("\\Software\\Vellmark\\SqlServerList\\BETA"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Vellmark\\SqlServerList\\beta"));
  EXPECT_TRUE(reg.KeyExists("\\Software\\Vellmark\\SqlServerList\\Alpha"));
}

TEST_F(Registry, ConcurrentProcessesAndThreadsLoseNoValue) {
  constexpr int Processes = 3, Threads = 2, ValuesEach = 40;
  pid_t children[Processes];
  for (int p = 0; p < Processes; ++p) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      std::vector<std::thread> threads;
      for (int t = 0; t < Threads; ++t)
        threads.emplace_back([p, t] {
          for (int i = 0; i < ValuesEach; ++i)
            WriteRegString("Software\\Vellmark\\Corvalen\\Race", QStringLiteral("p%1t%2v%3").arg(p).arg(t).arg(i),
                           QString::number(i));
        });
      for (auto& thread : threads) thread.join();
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Vellmark\\Corvalen\\Race", false));
  EXPECT_EQ(reg.GetValueNames().size(), Processes * Threads * ValuesEach);
  EXPECT_EQ(reg.ReadString("p2t1v39"), "39");
  // No temporary files are left beside the store.
  QDir dir(QFileInfo(TRegistry::StoreFileName()).absolutePath());
  EXPECT_EQ(dir.entryList(QDir::Files), QStringList{"registry.json"});
}

TEST_F(Registry, CorruptStoreIsKeptAsideAndReported) {
  QDir().mkpath(QFileInfo(TRegistry::StoreFileName()).absolutePath());
  {
    QFile file(TRegistry::StoreFileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"format\": \"Corvalen settings store\", \"version\": 1, \"root\": {\"val");
  }
  TDebugHelper::ClearLog();
  EXPECT_EQ(ReadRegString("Software\\Vellmark\\Corvalen", "NotShowLaunch"), QString());

  QDir dir(QFileInfo(TRegistry::StoreFileName()).absolutePath());
  const QStringList aside = dir.entryList({"registry.json.corrupt-*"}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  QFile kept(dir.filePath(aside.first()));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_TRUE(kept.readAll().endsWith("{\"val"));
  EXPECT_TRUE(TDebugHelper::GetLogText().contains("[error]\tSettings store"));
  EXPECT_TRUE(TDebugHelper::GetLogText().contains(aside.first()));

  // The store works again afterwards.
  WriteRegString("Software\\Vellmark\\Corvalen", "NotShowLaunch", "0");
  EXPECT_EQ(ReadRegString("Software\\Vellmark\\Corvalen", "NotShowLaunch"), "0");
}

TEST_F(Registry, UnwritableStoreReadsEmptyAndWritesNothing) {
  const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
  // A file where the store's folder should be.
  const QString blocker = QString::fromUtf8(configHome) + "/blocked";
  QDir().mkpath(QString::fromUtf8(configHome));
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  State.SetEnv("XDG_CONFIG_HOME", blocker.toUtf8());
  EXPECT_EQ(ReadRegString("Software\\Vellmark\\Corvalen", "x"), QString());
  EXPECT_NO_THROW(WriteRegString("Software\\Vellmark\\Corvalen", "x", "1"));
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey("\\Software", true));
  EXPECT_THROW(reg.WriteString("x", "1"), ERegistryException);
}
