#pragma once

class QWidget;
class TStartTaskTarget;

// Opens the start dialog for the main window.
class TDialogFactory {
public:
  // Modally, whatever the start setting says.
  void ShowStartDialog(TStartTaskTarget& target, QWidget* parent);
  // Only while TAppSettings::ShowLaunch is on, and at most once in the life
  // of this launcher, that is once per run.
  void ShowStartDialogOnce(TStartTaskTarget& target, QWidget* parent);
  bool StartDialogShown() const { return FStartDialogShown; }

private:
  bool FStartDialogShown = false;
};
