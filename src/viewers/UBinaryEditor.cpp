/*
 * Field editor for bytes columns: it uses the common field edit form, and its selector offers the
 * described viewers that serve TViewerField::Bytes.
 */
#include "viewers/UBinaryEditor.h"

#include "viewers/UCommonFieldEditForm.h"
#include "viewers/UDBViewFormSelector.h"

TBinaryEditor::TBinaryEditor(QWidget* owner) : TFieldEditor(owner) { Initialize(); }

void TBinaryEditor::CreateEditForm() { FEditForm = new TCommonFieldEditForm(Owner()); }

void TBinaryEditor::CreateSelector() { FSelector = new TDBViewFormSelector(TViewerField::Bytes, this); }
