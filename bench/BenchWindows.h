#pragma once
// Helpers of the benchmarks that time a window's first screen.

#include <QApplication>
#include <QWidget>

// Shows the widget and paints it once, as the first screen a user sees.
inline void PaintFirstScreen(QWidget& widget) {
  widget.resize(820, 520);
  widget.show();
  QApplication::processEvents();
  widget.grab();
}
