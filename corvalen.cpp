// Corvalen's entry point: obtain the application object and run it.
#include "base/UAppSettings.h"
#include "app/UCorvalen.h"
#include "base/UException.h"
#include "workspace/UGUIApplication.h"

#include <cstdio>

int main(int argc, char** argv) {
  TApp::SetCommandLine(&argc, argv);
  InstallGUIRunner();
  try {
    LoadAppSettings();
    TCorvalen::GetInstance()->Run();
    return TApp::ExitCode;
  } catch (const EAbort&) {
    return 1;  // already reported where it was raised
  } catch (const Exception& e) {
    std::fprintf(stderr, "Corvalen: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Corvalen: %s\n", e.what());
    return 1;
  }
}
