#pragma once

#include <QString>

// Product identity shown in titles, logs and the system description.
namespace Corvalen {
QString ProductName();
QString ProductVersion();
}  // namespace Corvalen
