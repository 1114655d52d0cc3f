/*
 * Gives menu commands without a window a message box naming the command, with the caption shown in
 * quotes.
 */
#include "workspace/UPendingCommand.h"

#include <QMessageBox>

QString PendingCommandText(const QString& caption) {
  return QStringLiteral("\"%1\" is not part of this version of Corvalen yet.").arg(caption);
}

void ShowPendingCommand(QWidget* parent, const QString& caption) {
  QMessageBox::information(parent, QStringLiteral("Corvalen"), PendingCommandText(caption));
}
