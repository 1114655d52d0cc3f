#pragma once

#include <QString>

class QWidget;

// Commands whose windows are not part of this version yet still answer a
// click: the user is told so instead of seeing nothing happen.
void ShowPendingCommand(QWidget* parent, const QString& caption);

// The text shown for such a command.
QString PendingCommandText(const QString& caption);
