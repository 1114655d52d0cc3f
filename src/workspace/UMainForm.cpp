#include "workspace/UMainForm.h"

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Corvalen"));
  resize(1024, 720);
}
