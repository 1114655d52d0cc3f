#pragma once

#include "viewers/UDBViewFormSelector.h"

// The tabs of a large object; a row opens on the tab of the viewer that
// answers what its column type and content are (ChooseBlobViewer): a picture
// on Image, a PDF on PDF, XML, HTML, JSON, rich and plain text on theirs,
// hex when nothing else fits.
class TX64BlobDBViewFormSelector : public TDBViewFormSelector {
  Q_OBJECT
public:
  explicit TX64BlobDBViewFormSelector(QObject* parent = nullptr);
  int GetDefaultIndex() const override;
  void SelectViewer() override;
  // Commits and clears the active viewer: a large value is held by one
  // viewer at a time.
  bool BeforeViewerChange() override;
};
