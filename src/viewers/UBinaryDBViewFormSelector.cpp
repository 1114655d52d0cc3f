#include "viewers/UBinaryDBViewFormSelector.h"

// A bytes field always opens as hex: the only tab stays active.
void TBinaryDBViewFormSelector::AddViewers() {
  AddViewer(5, QStringLiteral("UAlterBinaryHexDBViewForm.TAlterBinaryHexDBViewForm"));
  SetActiveIndex(0);
}
