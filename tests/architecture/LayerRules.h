#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The layers of src/, bottom first. A unit may include units of its own
// folder and of folders below it, never above; only the data-access folder
// talks ODBC; only the GUI folders use widgets.
//
//   base → db → session → transfer → tasks → app → viewers → workspace
//
// The session folder holds the task settings that the engine reads; app is
// the application root that wires the services; viewers and workspace are
// the GUI.
struct TLayerRules {
  // Folder names of src/ in layer order.
  static const QStringList& Folders();
  static bool IsGUIFolder(const QString& folder);

  // Names of widget headers (QWidget, QtWidgets/QLabel, Qsci/..., ...):
  // the file names found in the given include folders.
  static QSet<QString> WidgetHeaders(const QStringList& includeFolders);

  // Every include of the .h and .cpp files under srcRoot that runs against
  // the layers, as "folder/file:line: text — reason". A file directly in
  // srcRoot or in an unknown folder is a violation too, so that a new folder
  // must be given its place.
  static QStringList Violations(const QString& srcRoot, const QSet<QString>& widgetHeaders);
};
