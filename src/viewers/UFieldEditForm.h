#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>

#include <QAction>
#include <QTabWidget>
class QToolButton;
class TDBViewForm;
#include "viewers/UDBViewFormSelector.h"
#include "db/UFieldDataLink.h"

// The modal window in which a field editor shows one field of the current
// row through the viewers of its selector, one per tab. The user may step
// to the prior or next row; leaving a row that is being edited asks whether
// to post it ("Save Changes?").
//
// The window's search commands (three menu items, three toolbar buttons)
// act on the active viewer's find, find next and replace actions, rebound
// each time another viewer becomes active; without them they do nothing.
class TFieldEditForm : public QDialog {
  Q_OBJECT
public:
  explicit TFieldEditForm(QWidget* parent = nullptr);
  ~TFieldEditForm() override;

  virtual void SetDataLink(TFieldDataLink* link);
  TFieldDataLink* DataLink() const { return FDataLink; }
  // Read-only on top of the link's own rule (the editor's ReadOnly).
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  bool IsReadOnly() const;
  void SetSelector(TDBViewFormSelector* selector);
  TDBViewFormSelector* Selector() const { return FSelector; }
  void SetPriorAction(QAction* action);
  void SetNextAction(QAction* action);
  void SetPageControl(QTabWidget* pageControl);

  // Shows the field modally; false (and nothing shown) without a link.
  bool ShowEditor();
  // The record number of the row shown.
  int RowNumber() const { return FRecNo; }

  // Closing (the close button, Escape, any accept or reject) first hands the
  // active viewer's edit to the field; when the user goes back to the edit
  // instead, the window stays open with the text as typed.
  void done(int result) override;

protected:
  // The six search commands, in the order find, find next, replace.
  void SetSearchCommands(const QList<QAction*>& menuItems, const QList<QToolButton*>& buttons);
  // Caption and read-only state for the field shown; the common window also
  // enables its Load command here.
  virtual void UpdateCaption();
  TDBViewForm* ActiveViewer() const;
  void ReloadViewer();
  void BindSearchCommands();
  void UpdateSteppingActions();
  // "Save Changes?" when the field or its row was changed here; false when
  // the post failed (the row stays in edit with the user's values).
  bool AskSaveChanges();
  void actPriorExecute();
  void actNextExecute();

private:
  void Step(bool forward);
  void PageChanged(int index);

  int FRecNo = 0;
  // The row was in edit (typed into in the grid, or new) when it was loaded.
  bool FRowWasEditing = false;
  bool FReadOnly = false;
  QPointer<TFieldDataLink> FDataLink;
  QPointer<QAction> FPriorAction;
  QPointer<QAction> FNextAction;
  QPointer<QTabWidget> FPageControl;
  QPointer<TDBViewFormSelector> FSelector;
  QList<QAction*> FSearchItems;
  QList<QToolButton*> FSearchButtons;
  QList<QPointer<QAction>> FBoundSearch;  // the viewer's actions, by command
  int FShownIndex = -1;                   // the tab whose viewer holds the field
  bool FChangingPage = false;
};
