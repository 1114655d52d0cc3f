/*
 * Creates this edition's application object on the first GetInstance call, and RunProgram loads
 * settings before Run and turns any escaping error into exit code 1, printing it unless it is an
 * abort error.
 */
#include "app/UCorvalen.h"

#include "base/UAppSettings.h"
#include "base/UException.h"

#include <cstdio>

TCorvalen::TCorvalen() { CreateServices(); }

TApp* TCorvalen::GetInstance() {
  if (!Instance) new TCorvalen();  // registers itself as the instance
  return Instance;
}

std::unique_ptr<TLobObjectFactory> TCorvalen::CreateLobObjectFactory() {
  return std::make_unique<TMsSqlLobObjectFactory>();
}

int TCorvalen::RunProgram() {
  try {
    LoadAppSettings();
    GetInstance()->Run();
    return TApp::ExitCode;
  } catch (const EAbort&) {
    return 1;  // already reported where it was raised
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Corvalen: %s\n", e.what());
    return 1;
  }
}
