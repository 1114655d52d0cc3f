/*
 * Returns fixed product identity strings; the version is whatever string literal CORVALEN_VERSION
 * expands to.
 */
#include "base/UVersion.h"

namespace Corvalen {
QString ProductName() { return QStringLiteral("Corvalen"); }
QString ProductVersion() { return QStringLiteral(CORVALEN_VERSION); }
QString HomePage() { return QStringLiteral("https://corvalen.example.org/"); }
QString SupportEmail() { return QStringLiteral("support@corvalen.example.org"); }
}  // namespace Corvalen
