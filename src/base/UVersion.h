#pragma once

#include <QString>

// Product identity shown in titles, logs and the system description.
namespace Corvalen {
QString ProductName();
QString ProductVersion();
// Where users find the product and write for help (Help menu, error boxes).
QString HomePage();
QString SupportEmail();
}  // namespace Corvalen
