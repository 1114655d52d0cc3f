#include "workspace/UGUIApplication.h"

#include "app/UApp.h"
#include "base/UException.h"
#include "app/UMirelle.h"
#include "tasks/UCronTab.h"
#include "workspace/UExceptionReportDlg.h"
#include "workspace/UHostKeyDlg.h"
#include "workspace/UMainForm.h"
#include "workspace/UMirelleFormManager.h"
#include "workspace/UTaskListForm.h"

#include <QIcon>

#include <optional>

TGUIApplication::TGUIApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TGUIApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    if (TApp::IsGUIMode()) TApp::GetInstance()->HandleException(ErrorMessage(e));
  }
  return false;
}

void InstallGUIRunner() {
  TMirelle::SetGUIRunner([] {
    static int fallbackArgc = 1;
    static char fallbackName[] = "corvalen";
    static char* fallbackArgv[] = {fallbackName, nullptr};
    std::optional<TGUIApplication> application;
    if (!QApplication::instance()) {
      int* argc = TApp::Argc() ? TApp::Argc() : &fallbackArgc;
      char** argv = TApp::Argv() ? TApp::Argv() : fallbackArgv;
      application.emplace(*argc, argv);
    }
    QApplication::setApplicationName(QStringLiteral("Corvalen"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvalen"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/corvalen.svg")));
    // An error of a window command is shown in the exception report (a test
    // may have put its own hook in place).
    if (!TAppHooks::ShowExceptionReport) TAppHooks::ShowExceptionReport = ShowExceptionReport;
    // A tunnel asks before it trusts an unknown server key.
    InstallHostKeyPrompt();
    // The main window's "Scheduled Tasks" shows the task list over the user's crontab.
    TMirelleFormManager::ScheduledTasksHook = [](QWidget* parent) {
      TCronTab scheduler;
      TTaskListForm tasks(scheduler, parent);
      tasks.exec();
    };
    struct TResetHooks {
      ~TResetHooks() { TMirelleFormManager::ScheduledTasksHook = {}; }
    } resetHooks;
    TMainForm form;
    form.setAttribute(Qt::WA_QuitOnClose, true);
    form.show();
    QApplication::exec();
  });
}
