// Corvalen's headless program: any parameter runs a task, a query or the
// help without a window. Without parameters it becomes the desktop program
// beside it; this program itself links Qt Core alone, so that a headless run
// starts without loading the GUI libraries.
#include "base/UAppSettings.h"
#include "app/UCorvalen.h"
#include "app/UDesktopProgram.h"
#include "base/UException.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc <= 1) return TDesktopProgram::Exec(argv);
  TApp::SetCommandLine(&argc, argv);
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
