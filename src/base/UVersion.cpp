#include "base/UVersion.h"

namespace Corvalen {
QString ProductName() { return QStringLiteral("Corvalen"); }
QString ProductVersion() { return QStringLiteral(CORVALEN_VERSION); }
}  // namespace Corvalen
