#include "viewers/UFieldEditForm.h"

#include "db/UFieldDataLink.h"
#include "viewers/UDBViewForm.h"
#include "viewers/UDBViewFormSelector.h"

#include <QAction>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>

TFieldEditForm::TFieldEditForm(QWidget* parent) : QDialog(parent) {}

TFieldEditForm::~TFieldEditForm() = default;

void TFieldEditForm::SetDataLink(TFieldDataLink* link) { FDataLink = link; }

bool TFieldEditForm::IsReadOnly() const { return FReadOnly || !FDataLink || FDataLink->ReadOnly(); }

void TFieldEditForm::SetSelector(TDBViewFormSelector* selector) {
  FSelector = selector;
  if (!FSelector) return;
  FSelector->SetPageControl(FPageControl);
  FSelector->AddViewers();
  FShownIndex = FPageControl ? FPageControl->currentIndex() : -1;
}

void TFieldEditForm::SetPriorAction(QAction* action) {
  FPriorAction = action;
  connect(action, &QAction::triggered, this, &TFieldEditForm::actPriorExecute);
}

void TFieldEditForm::SetNextAction(QAction* action) {
  FNextAction = action;
  connect(action, &QAction::triggered, this, &TFieldEditForm::actNextExecute);
}

void TFieldEditForm::SetPageControl(QTabWidget* pageControl) {
  FPageControl = pageControl;
  connect(pageControl, &QTabWidget::currentChanged, this, &TFieldEditForm::PageChanged);
}

void TFieldEditForm::SetSearchCommands(const QList<QAction*>& menuItems, const QList<QToolButton*>& buttons) {
  FSearchItems = menuItems;
  FSearchButtons = buttons;
  FBoundSearch = QList<QPointer<QAction>>(qMax(menuItems.size(), buttons.size()));
  for (qsizetype i = 0; i < FBoundSearch.size(); ++i) {
    auto run = [this, i] {
      if (QAction* bound = FBoundSearch.value(i)) bound->trigger();
    };
    if (i < menuItems.size()) connect(menuItems[i], &QAction::triggered, this, run);
    if (i < buttons.size()) connect(buttons[i], &QToolButton::clicked, this, run);
  }
}

TDBViewForm* TFieldEditForm::ActiveViewer() const { return FSelector ? FSelector->GetActiveViewer() : nullptr; }

bool TFieldEditForm::ShowEditor() {
  if (!FDataLink) return false;
  // What the user typed into the row before opening belongs to the row: it
  // is posted with the field's change or stays pending, never dropped here.
  FRowWasEditing = FDataLink->Editing();
  FRecNo = FDataLink->RecNo();
  ReloadViewer();
  UpdateCaption();
  UpdateSteppingActions();
  exec();
  AskSaveChanges();
  if (TDBViewForm* viewer = ActiveViewer()) viewer->ClearView();
  return true;
}

void TFieldEditForm::done(int result) {
  if (TDBViewForm* viewer = ActiveViewer(); viewer && !viewer->CommitEdit()) return;
  QDialog::done(result);
}

void TFieldEditForm::UpdateCaption() {
  QString caption = QStringLiteral("Column: ") + (FDataLink ? FDataLink->FieldName() : QString());
  if (IsReadOnly()) caption += QStringLiteral("  (ReadOnly)");
  setWindowTitle(caption);
}

void TFieldEditForm::ReloadViewer() {
  if (TDBViewForm* viewer = ActiveViewer()) viewer->ClearView();
  if (FSelector) FSelector->SelectViewer();
  FShownIndex = FPageControl ? FPageControl->currentIndex() : -1;
  if (TDBViewForm* viewer = ActiveViewer()) viewer->LoadField(FDataLink);
  BindSearchCommands();
}

void TFieldEditForm::BindSearchCommands() {
  for (QPointer<QAction>& bound : FBoundSearch) bound = nullptr;
  for (QAction* item : FSearchItems) item->setEnabled(false);
  for (QToolButton* button : FSearchButtons) button->setEnabled(false);
  TDBViewForm* viewer = ActiveViewer();
  if (!viewer) return;
  const QList<QAction*> actions{viewer->FindAction(), viewer->FindNextAction(), viewer->ReplaceAction()};
  for (qsizetype i = 0; i < actions.size() && i < FBoundSearch.size(); ++i) {
    QAction* action = actions[i];
    if (!action) continue;
    FBoundSearch[i] = action;
    if (i < FSearchButtons.size()) {
      action->setIcon(FSearchButtons[i]->icon());
      FSearchButtons[i]->setEnabled(true);
    }
    if (i < FSearchItems.size()) FSearchItems[i]->setEnabled(true);
  }
}

void TFieldEditForm::UpdateSteppingActions() {
  if (!FDataLink) return;
  if (FPriorAction) FPriorAction->setEnabled(!(FDataLink->Bof() || FRecNo <= 1));
  if (FNextAction) FNextAction->setEnabled(!FDataLink->Eof());
}

bool TFieldEditForm::AskSaveChanges() {
  if (!FDataLink || !FDataLink->Editing()) return true;
  // A row that was already in edit when the window opened asks only about
  // what this window changed.
  if (FRowWasEditing && !FDataLink->Modified()) return true;
  if (QMessageBox::question(this, QStringLiteral("Save"), QStringLiteral("Save Changes?"),
                            QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
    return FDataLink->Post();
  // No drops this window's change only; values typed into the row before
  // it opened stay for the grid to post or cancel.
  if (FRowWasEditing)
    FDataLink->RevertField();
  else
    FDataLink->Cancel();
  return true;
}

void TFieldEditForm::actPriorExecute() { Step(false); }

void TFieldEditForm::actNextExecute() { Step(true); }

void TFieldEditForm::Step(bool forward) {
  if (!FDataLink) return;
  if (TDBViewForm* viewer = ActiveViewer(); viewer && !viewer->CommitEdit()) return;
  // A row that could not be written stays in edit: the user sees the
  // window's report and stays on the row.
  if (!AskSaveChanges()) return;
  if (TDBViewForm* viewer = ActiveViewer()) viewer->ClearView();
  if (forward)
    FDataLink->Next();
  else
    FDataLink->Prior();
  FRecNo = FDataLink->RecNo();
  FRowWasEditing = FDataLink->Editing();
  ReloadViewer();
  update();
  UpdateSteppingActions();
}

// QTabWidget tells only after the change: the tab that was active is made
// current again for a moment so its viewer can hand its edit to the field.
void TFieldEditForm::PageChanged(int index) {
  if (FChangingPage || !FPageControl) return;
  FChangingPage = true;
  if (FShownIndex >= 0 && FShownIndex != index && FShownIndex < FPageControl->count()) {
    {
      const QSignalBlocker blocker(FPageControl);
      FPageControl->setCurrentIndex(FShownIndex);
    }
    // The user went back to the edit: the tab stays, its viewer as it is.
    if (FSelector && !FSelector->BeforeViewerChange()) {
      FChangingPage = false;
      return;
    }
    const QSignalBlocker blocker(FPageControl);
    FPageControl->setCurrentIndex(index);
  }
  FShownIndex = index;
  FChangingPage = false;
  if (TDBViewForm* viewer = ActiveViewer(); viewer && FDataLink) viewer->LoadField(FDataLink);
  BindSearchCommands();
}
