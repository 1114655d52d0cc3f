// Corvalen's headless program: any parameter runs a task, a query or the
// help without a window. Without parameters it becomes the desktop program
// beside it; this program itself links Qt Core alone, so that a headless run
// starts without loading the GUI libraries.
#include "app/UCorvalen.h"
#include "app/UDesktopProgram.h"

int main(int argc, char** argv) {
  if (argc <= 1) return TDesktopProgram::Exec(argv);
  TApp::SetCommandLine(&argc, argv);
  return TCorvalen::RunProgram();
}
