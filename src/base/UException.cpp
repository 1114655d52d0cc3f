/*
 * Turns a caught standard exception or an errno value into readable message text.
 */
#include "base/UException.h"

#include <cstring>

QString ErrorMessage(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Exception*>(&error)) return own->Message();
  return QString::fromUtf8(error.what());
}

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
