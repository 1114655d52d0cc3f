#pragma once

class QWidget;

// Window sizes are given in pixels at 96 dots per inch; these scale them to
// the resolution of the screen the widget is on (the primary screen when the
// widget has none yet, 1 when there is no screen at all).
double ScreenScale(const QWidget* widget);
int ScreenPixels(const QWidget* widget, int pixels);
