#pragma once

#include <QString>

class QWidget;

enum class TFileChoice { Open, Save };

// Asks for a file in the program's own file dialog (the same on every
// desktop, and one that tests can drive). filter: Qt's form, "Sql file
// (*.sql);;All (*)"; defaultSuffix: added to a typed name without one;
// objectName: the dialog's, for tests. Empty when cancelled.
QString ChooseFile(QWidget* parent, TFileChoice choice, const QString& title, const QString& filter,
                   const QString& defaultSuffix, const QString& objectName = QString());
