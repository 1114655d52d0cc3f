#include "viewers/UStringDBViewFormSelector.h"

// A text field always opens as text: the only tab stays active.
void TStringDBViewFormSelector::AddViewers() {
  AddViewer(0, QStringLiteral("UMemoDBViewForm.TMemoDBViewForm"));
  SetActiveIndex(0);
}
