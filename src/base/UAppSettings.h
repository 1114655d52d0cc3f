#pragma once

#include <QString>

// Settings holders: class-level values loaded once at program start
// (LoadAppSettings, before the application object exists) and saved at once
// by the dialog that changes them.

// "config.ini" in the application data folder "Corvalen".
QString GetConfigIniFile();

class TAppSettings {
public:
  // Whether the start task dialog is shown when the main window opens;
  // stored inverted as "NotShowLaunch" under "Software\Vellmark\Corvalen".
  static bool ShowLaunch;
  static void Load();
  static void Save();
};

class TDBImportSettings {
public:
  // When not empty, the table creator's default column type
  // ("config.ini", section "DBImport", key "DefaultFieldType").
  static QString DefaultFieldType;
  static void Load();
};

class TMirelleSettings {
public:
  // Offer every column, LOB columns included, as the source of exported
  // names ("config.ini", section "Export", key "UseLobValueAsName").
  static bool UseLobValueAsName;
  static void Load();
  static void Save();
};

// Loads the three holders; creates the application data folder on the way.
void LoadAppSettings();
