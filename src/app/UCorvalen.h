#pragma once

#include "app/UMirelle.h"

// The SQL Server edition: SQL Server LOB converters; GetInstance creates the
// application object on first use.
class TCorvalen : public TMirelle {
public:
  TCorvalen();
  // Creates the instance when none exists.
  static TApp* GetInstance();
  std::unique_ptr<TLobObjectFactory> CreateLobObjectFactory() override;
};
