// Corvalen's desktop program: the workspace. `corvalen` started without
// parameters becomes this program; started with parameters, this one runs
// headless the same way.
#include "app/UCorvalen.h"
#include "app/UDesktopProgram.h"
#include "tasks/UBatchOptions.h"
#include "workspace/UGUIApplication.h"

int main(int argc, char** argv) {
  TApp::SetCommandLine(&argc, argv);
  // Batch files and scheduled tasks made in the workspace run `corvalen`.
  TBatchOptions::HeadlessProgram = TDesktopProgram::TakeHeadlessProgram();
  InstallGUIRunner();
  return TCorvalen::RunProgram();
}
