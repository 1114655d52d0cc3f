/*
 * Reads and writes the class-level settings: the launch dialog flag through the registry helpers,
 * the two other values through config.ini in the application data folder. When config.ini does not
 * exist, a load leaves the current value as it is. LoadAppSettings loads all three holders in a
 * fixed order.
 */
#include "base/UAppSettings.h"

#include "base/UBoolText.h"
#include "base/UIniFile.h"
#include "base/ULogger.h"
#include "base/URegistry.h"

#include <QFileInfo>

namespace {
const QString SettingsKey = QStringLiteral("Software\\Vellmark\\Corvalen");
}

bool TAppSettings::ShowLaunch = true;
QString TDBImportSettings::DefaultFieldType;
bool TMirelleSettings::UseLobValueAsName = false;

QString GetConfigIniFile() { return GetAppDataDir(QStringLiteral("Corvalen")) + QStringLiteral("config.ini"); }

void TAppSettings::Load() {
  // The stored flag is inverted, so NotShowLaunch true means ShowLaunch false, and an absent
  // value, read with the default false, leaves the dialog shown.
  ShowLaunch = !TextToBool(ReadRegString(SettingsKey, QStringLiteral("NotShowLaunch")), false);
}

void TAppSettings::Save() { WriteRegString(SettingsKey, QStringLiteral("NotShowLaunch"), BoolToText(!ShowLaunch)); }

void TDBImportSettings::Load() {
  const QString fileName = GetConfigIniFile();
  if (!QFileInfo::exists(fileName)) return;
  DefaultFieldType =
      TIniFile(fileName).ReadString(QStringLiteral("DBImport"), QStringLiteral("DefaultFieldType"), QString());
}

void TMirelleSettings::Load() {
  const QString fileName = GetConfigIniFile();
  if (!QFileInfo::exists(fileName)) return;
  UseLobValueAsName = TIniFile(fileName).ReadBool(QStringLiteral("Export"), QStringLiteral("UseLobValueAsName"), false);
}

void TMirelleSettings::Save() {
  TIniFile(GetConfigIniFile())
      .WriteBool(QStringLiteral("Export"), QStringLiteral("UseLobValueAsName"), UseLobValueAsName);
}

void LoadAppSettings() {
  TAppSettings::Load();
  TDBImportSettings::Load();
  TMirelleSettings::Load();
}
