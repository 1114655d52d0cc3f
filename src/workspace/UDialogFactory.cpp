#include "workspace/UDialogFactory.h"

#include "base/UAppSettings.h"
#include "workspace/UStartTaskDlg.h"

void TDialogFactory::ShowStartDialog(TStartTaskTarget& target, QWidget* parent) {
  TStartTaskDlg dialog(target, parent);
  dialog.exec();
}

void TDialogFactory::ShowStartDialogOnce(TStartTaskTarget& target, QWidget* parent) {
  if (!TAppSettings::ShowLaunch || FStartDialogShown) return;
  // Set first: a second log on while this one is still open must not open another.
  FStartDialogShown = true;
  ShowStartDialog(target, parent);
}
