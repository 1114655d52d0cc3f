#pragma once
// Helpers of the benchmarks that time a window's first screen.

#include "viewers/ULoadingPanel.h"

#include <QApplication>
#include <QWidget>

// Shows the widget and paints it once, as the first screen a user sees. A
// viewer that reads its value beside the window (it says "Loading…"
// meanwhile) is waited for: the first screen is the one with the value.
inline void PaintFirstScreen(QWidget& widget) {
  widget.resize(820, 520);
  widget.show();
  const auto loading = [&widget] {
    for (const TLoadingPanel* panel : widget.findChildren<TLoadingPanel*>())
      if (panel->Loading()) return true;
    return false;
  };
  while (loading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  QApplication::processEvents();
  widget.grab();
}
