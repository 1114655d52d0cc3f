/*
 * Connects a field editor's selector and edit window to the field's data link and read-only state,
 * passing later changes to whichever of them already exist. Both are made by the subclass through
 * the virtual makers during Initialize.
 */
#include "viewers/UFieldEditor.h"

#include "db/UFieldDataLink.h"
#include "viewers/UDBViewFormSelector.h"
#include "viewers/UFieldEditForm.h"

#include <QWidget>

TFieldEditor::TFieldEditor(QWidget* owner) : QObject(owner), FOwner(owner) {}

// FEditForm is a QPointer, so a window that is already gone reads as null and is not deleted
// twice.
TFieldEditor::~TFieldEditor() { delete FEditForm.data(); }

// The selector is made first because the window is given it as its last step.
void TFieldEditor::Initialize() {
  CreateSelector();
  FSelector->SetDataLink(FDataLink);
  CreateEditForm();
  FEditForm->SetDataLink(FDataLink);
  FEditForm->SetSelector(FSelector);
}

void TFieldEditor::SetDataLink(TFieldDataLink* link) {
  FDataLink = link;
  if (FSelector) FSelector->SetDataLink(link);
  if (FEditForm) FEditForm->SetDataLink(link);
}

void TFieldEditor::SetReadOnly(bool readOnly) {
  FReadOnly = readOnly;
  if (FEditForm) FEditForm->SetReadOnly(readOnly);
}

// False both when no window was made and when the window has no link to show.
bool TFieldEditor::EditField() { return FEditForm && FEditForm->ShowEditor(); }
