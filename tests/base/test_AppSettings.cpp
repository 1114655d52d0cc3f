/*
 * Tests the application settings over two stores: registry keys that TRegistry keeps in a store
 * file, and a config ini read through TIniFile. The fixture removes both files and resets the
 * static setting holders before each test. These holders live for the whole process and would
 * otherwise carry values from one test into the next. The cases cover text-to-bool conversion, the
 * first-start defaults, NotShowLaunch stored inverted, and the DBImport and Export sections read
 * and saved.
 */
#include "base/UAppSettings.h"
#include "base/UBoolText.h"
#include "base/UIniFile.h"
#include "base/ULogger.h"
#include "base/URegistry.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

namespace {

// The settings key that the tests write and read by hand to check what loading and saving do.
const QString Key = QStringLiteral("Software\\Vellmark\\Corvalen");

class AppSettings : public ::testing::Test {
protected:
  void SetUp() override {
    QFile::remove(TRegistry::StoreFileName());
    QFile::remove(GetConfigIniFile());
    // Back to the defaults that a fresh process starts with.
    TAppSettings::ShowLaunch = true;
    TDBImportSettings::DefaultFieldType.clear();
    TMirelleSettings::UseLobValueAsName = false;
  }
};

}  // namespace

TEST(BoolText, NumbersAndWordsWithDefault) {
  const struct {
    const char* Text;
    bool Default;
    bool Expected;
  } cases[] = {{"-1", false, true},   {"0", true, false},    {"2", false, true},     {"0.0", true, false},
               {"True", false, true}, {"tRUE", false, true}, {"FALSE", true, false}, {"", true, true},
               {"", false, false},    {"yes", false, false}, {"yes", true, true}};
  // The cases show that any nonzero number is true, words are compared without case, and empty or
  // unknown text yields the default.
  for (const auto& c : cases) EXPECT_EQ(TextToBool(c.Text, c.Default), c.Expected) << c.Text;
  // True is saved as "-1" and false as "0".
  EXPECT_EQ(BoolToText(true), "-1");
  EXPECT_EQ(BoolToText(false), "0");
}

TEST_F(AppSettings, FirstStartCreatesNotShowLaunchEmptyAndShowsTheStartDialog) {
  // Set to false first, so that the check after loading shows that loading set it back.
  TAppSettings::ShowLaunch = false;
  LoadAppSettings();
  EXPECT_TRUE(TAppSettings::ShowLaunch);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\" + Key, false));
  EXPECT_TRUE(reg.ValueExists("NotShowLaunch"));
  // A first start stores the value as present but empty.
  EXPECT_EQ(reg.ReadString("NotShowLaunch"), QString());
  // The application data folder exists after loading, in every run.
  EXPECT_TRUE(QFileInfo(GetAppDataDir("Corvalen")).isDir());
}

TEST_F(AppSettings, NotShowLaunchIsReadAsBooleanAndSavedInverted) {
  const struct {
    const char* Stored;
    bool ShowLaunch;
  } cases[] = {{"True", false}, {"-1", false}, {"1", false}, {"0", true}, {"False", true}, {"junk", true}};
  for (const auto& c : cases) {
    WriteRegString(Key, "NotShowLaunch", c.Stored);
    TAppSettings::Load();
    EXPECT_EQ(TAppSettings::ShowLaunch, c.ShowLaunch) << c.Stored;
  }
  TAppSettings::ShowLaunch = false;
  TAppSettings::Save();
  // The key and the value name are given in lower case here: the lookup ignores case.
  EXPECT_EQ(ReadRegString("software\\vellmark\\corvalen", "notshowlaunch"), "-1");
  TAppSettings::ShowLaunch = true;
  TAppSettings::Save();
  EXPECT_EQ(ReadRegString(Key, "NotShowLaunch"), "0");
}

TEST_F(AppSettings, ConfigIniHoldersReadAndSave) {
  {
    QFile file(GetConfigIniFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // UseLobValueAsName=2 reads as true, being a nonzero number.
    file.write("[DBImport]\r\nDefaultFieldType=nvarchar(200)\r\n[Export]\r\nUseLobValueAsName=2\r\n");
  }
  LoadAppSettings();
  EXPECT_EQ(TDBImportSettings::DefaultFieldType, "nvarchar(200)");
  EXPECT_TRUE(TMirelleSettings::UseLobValueAsName);
  TMirelleSettings::Save();
  TIniFile ini(GetConfigIniFile());
  // The ini stores true as "1", unlike the registry's "-1".
  EXPECT_EQ(ini.ReadString("Export", "UseLobValueAsName", ""), "1");
  // Saving the Export section leaves the DBImport section in place.
  EXPECT_EQ(ini.ReadString("DBImport", "DefaultFieldType", ""), "nvarchar(200)");
}

TEST_F(AppSettings, MissingConfigIniKeepsDefaultsAndSaveCreatesIt) {
  TDBImportSettings::Load();
  TMirelleSettings::Load();
  EXPECT_EQ(TDBImportSettings::DefaultFieldType, QString());
  EXPECT_FALSE(TMirelleSettings::UseLobValueAsName);
  // Loading alone does not create the ini file; only Save does.
  EXPECT_FALSE(QFile::exists(GetConfigIniFile()));
  TMirelleSettings::UseLobValueAsName = false;
  TMirelleSettings::Save();
  EXPECT_EQ(TIniFile(GetConfigIniFile()).ReadString("Export", "UseLobValueAsName", ""), "0");
}
