#include <QApplication>
#include <QCoreApplication>

#include <memory>

#include "workspace/UMainForm.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    QCoreApplication app(argc, argv);
    return 0;
  }
  QApplication app(argc, argv);
  TMainForm form;
  form.show();
  return app.exec();
}
