#pragma once

#include "viewers/UDBViewFormSelector.h"

// The nine tabs of a large object, chosen by the column type and the first
// bytes of the value (ChooseBlobViewer); hex when nothing else fits.
class TX64BlobDBViewFormSelector : public TDBViewFormSelector {
  Q_OBJECT
public:
  explicit TX64BlobDBViewFormSelector(QObject* parent = nullptr) : TDBViewFormSelector(parent) {}
  int GetDefaultIndex() const override;
  void AddViewers() override;
  void SelectViewer() override;
  // Commits and clears the active viewer: a large value is held by one
  // viewer at a time.
  bool BeforeViewerChange() override;
};
