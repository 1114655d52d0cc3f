#pragma once

#include "app/UMirelle.h"

// The SQL Server edition: SQL Server LOB converters; GetInstance creates the
// application object on first use.
class TCorvalen : public TMirelle {
public:
  TCorvalen();
  // Creates the instance when none exists.
  static TApp* GetInstance();
  // A program's whole run after the command line is set: settings, the
  // application, and an error that escapes it told on standard error.
  // Returns the exit code.
  static int RunProgram();
  std::unique_ptr<TLobObjectFactory> CreateLobObjectFactory() override;
};
