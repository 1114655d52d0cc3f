#pragma once

#include "viewers/UFieldEditForm.h"

class QAction;
class QMenuBar;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;

// "Field Data Editor": menus, a toolbar, the viewer tabs (pgcData) and a
// status bar around the common edit window's logic.
class TCommonFieldEditForm : public TFieldEditForm {
  Q_OBJECT
public:
  // The commands of the Edit menu.
  enum class TEditCommand { Cut, Copy, Paste, SelectAll, Undo };

  explicit TCommonFieldEditForm(QWidget* parent = nullptr);
  ~TCommonFieldEditForm() override;

  QTabWidget* PageControl() const { return pgcData; }

protected:
  // Load is offered exactly when the field can be changed.
  void UpdateCaption() override;

private:
  void FormCreate();
  void acLoadExecute();
  void acSaveExecute();
  void mniFontClick();
  // The standard edit commands act on the focused text control.
  void EditCommand(TEditCommand command);

  QMenuBar* MainMenu = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QTabWidget* pgcData = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QAction* acLoad = nullptr;
  QAction* acSave = nullptr;
  QAction* actPrior = nullptr;
  QAction* actNext = nullptr;
  QAction* mniFont = nullptr;
  QAction* mniSearchFind = nullptr;
  QAction* mniSearchFindNext = nullptr;
  QAction* mniSearchReplace = nullptr;
  QToolButton* tbOpen = nullptr;
  QToolButton* tbSave = nullptr;
  QToolButton* btnSearchFind = nullptr;
  QToolButton* btnSearchFindNext = nullptr;
  QToolButton* btnSearchReplace = nullptr;
  QToolButton* tbPrior = nullptr;
  QToolButton* tbNext = nullptr;
};
