#pragma once

#include "viewers/UDBViewFormSelector.h"

// The one tab of a text field ("Text").
class TStringDBViewFormSelector : public TDBViewFormSelector {
  Q_OBJECT
public:
  explicit TStringDBViewFormSelector(QObject* parent = nullptr) : TDBViewFormSelector(parent) {}
  void AddViewers() override;
};
