#pragma once

// The root of the workspace's child window managers.
class TFormManager {
public:
  virtual ~TFormManager();
  // Closes every child window.
  virtual void CloseAllForms() = 0;
};
