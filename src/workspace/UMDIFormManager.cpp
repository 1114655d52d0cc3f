/*
 * Holds the main window by a guarded pointer and owns the pager, which does the child-window work,
 * closing them all included.
 */
#include "workspace/UMDIFormManager.h"

#include "workspace/UMDIPager.h"

#include <QWidget>

TMDIFormManager::TMDIFormManager(QMdiArea* area, QTabBar* pgcChild, QWidget* mainWindow)
    : FMainWindow(mainWindow), FPager(std::make_unique<TMDIPager>(area, pgcChild, mainWindow)) {}

TMDIFormManager::~TMDIFormManager() = default;

void TMDIFormManager::CloseAllForms() { FPager->CloseAllForms(); }
