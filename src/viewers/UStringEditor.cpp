/*
 * The field editor of text columns builds the common edit form and a selector made for
 * TViewerField::Text.
 */
#include "viewers/UStringEditor.h"

#include "viewers/UCommonFieldEditForm.h"
#include "viewers/UDBViewFormSelector.h"

TStringEditor::TStringEditor(QWidget* owner) : TFieldEditor(owner) { Initialize(); }

void TStringEditor::CreateEditForm() { FEditForm = new TCommonFieldEditForm(Owner()); }

void TStringEditor::CreateSelector() { FSelector = new TDBViewFormSelector(TViewerField::Text, this); }
