#pragma once

#include "app/UApp.h"

// An application that works on a database.
class TDataApp : public TApp {
public:
  void Init() override;  // sets MaxProgressStep to 1000
};
