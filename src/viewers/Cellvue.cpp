/*
 * Supplies the base field editor with its edit form, a TCommonFieldEditForm on the owner, and its
 * selector, a TX64BlobDBViewFormSelector on itself.
 */
#include "viewers/Cellvue.h"

#include "viewers/UCommonFieldEditForm.h"
#include "viewers/UX64BlobDBViewFormSelector.h"

TCellvue::TCellvue(QWidget* owner) : TFieldEditor(owner) { Initialize(); }

void TCellvue::CreateEditForm() { FEditForm = new TCommonFieldEditForm(Owner()); }

void TCellvue::CreateSelector() { FSelector = new TX64BlobDBViewFormSelector(this); }
