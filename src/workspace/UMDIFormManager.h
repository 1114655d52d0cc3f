/*
 * Manages a multiple-document area through the pager it owns, which handles the area and its tab
 * strip.
 */
#pragma once

#include "workspace/UFormManager.h"

#include <QPointer>

#include <memory>

class QMdiArea;
class QTabBar;
class QWidget;
class TMDIPager;

// Children of one multiple-document frame, mirrored in its tab strip.
class TMDIFormManager : public TFormManager {
public:
  TMDIFormManager(QMdiArea* area, QTabBar* pgcChild, QWidget* mainWindow);
  ~TMDIFormManager() override;

  void CloseAllForms() override;
  TMDIPager& Pager() { return *FPager; }
  QWidget* MainWindow() const { return FMainWindow; }

private:
  // Guarded: it reads as null once the main window has been destroyed.
  QPointer<QWidget> FMainWindow;
  std::unique_ptr<TMDIPager> FPager;
};
