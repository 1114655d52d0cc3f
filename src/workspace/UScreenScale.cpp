/*
 * Converts sizes meant for 96 dpi to the screen's logical dpi: 80 pixels at 144 dpi become 120.
 */
#include "workspace/UScreenScale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

double ScreenScale(const QWidget* widget) {
  const QScreen* screen = widget && widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->logicalDotsPerInchX() / 96.0 : 1.0;
}

int ScreenPixels(const QWidget* widget, int pixels) { return qRound(pixels * ScreenScale(widget)); }
