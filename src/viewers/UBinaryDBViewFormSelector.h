#pragma once

#include "viewers/UDBViewFormSelector.h"

// The one tab of a bytes field ("Hex").
class TBinaryDBViewFormSelector : public TDBViewFormSelector {
  Q_OBJECT
public:
  explicit TBinaryDBViewFormSelector(QObject* parent = nullptr) : TDBViewFormSelector(parent) {}
  void AddViewers() override;
};
