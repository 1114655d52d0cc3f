// Corvalen's desktop program: the workspace. `corvalen` started without
// parameters becomes this program; started with parameters, this one runs
// headless the same way.
#include "base/UAppSettings.h"
#include "app/UCorvalen.h"
#include "app/UDesktopProgram.h"
#include "base/UException.h"
#include "tasks/UBatchOptions.h"
#include "workspace/UGUIApplication.h"

#include <cstdio>

int main(int argc, char** argv) {
  TApp::SetCommandLine(&argc, argv);
  // Batch files and scheduled tasks made in the workspace run `corvalen`.
  TBatchOptions::HeadlessProgram = TDesktopProgram::TakeHeadlessProgram();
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
