#pragma once

#include <QApplication>

// The windowing layer's application object. Errors that escape an event
// handler end here and go to the application object's HandleException
// (abort errors are dropped silently), instead of ending the process.
class TGUIApplication : public QApplication {
public:
  TGUIApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Installs the runner that TMirelle::RunGUI calls: it initialises the
// windowing layer (or uses the TGUIApplication that exists), sets the title
// "Corvalen", shows the main window and runs the event loop until it closes.
void InstallGUIRunner();
