#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class QMimeType;

// Which program the desktop opens a file type with, found as the
// freedesktop.org rules for desktop entries and MIME applications lists
// describe, without asking any helper program: the answer is a command line
// that the caller starts directly, never through a shell.

// One application's desktop entry (the [Desktop Entry] group of a .desktop
// file). Values are unescaped (\s, \n, \t, \r, \\); Exec still carries its
// own quoting and field codes, see ParseExecLine.
struct TDesktopEntry {
  QString Id;  // the desktop file id: "org.example.Viewer.desktop", "kde-viewer.desktop"
  QString FileName;
  QString Name;
  QString Exec;
  QString TryExec;
  QString Type;
  bool Hidden = false;
  QStringList MimeTypes;

  // An application that can be started: Type=Application, an Exec line that
  // parses, not Hidden, and TryExec (when given) names an executable.
  bool IsLaunchable() const;
};

// Reads a desktop entry file; nullopt when it cannot be read or has no
// [Desktop Entry] group.
std::optional<TDesktopEntry> ReadDesktopEntry(const QString& fileName, const QString& id);

// The argument vector of an Exec line with one file: the program first.
// Arguments are split at blanks outside double quotes; a backslash keeps
// the next character as it is (inside quotes the rules ask for it before
// '"', '`', '$' and '\'; outside it is accepted too); single quotes are
// plain text. %f %F %u %U become the path as one argument (embedded in a
// longer argument they are replaced in place), %% is a "%", the other known
// codes are dropped. A line without any file code gets the path as its
// last argument, so the program still sees the file. Empty when the line is
// empty, has an unterminated quote or an unknown field code (such a line
// must not be run).
QStringList ParseExecLine(const QString& exec, const QString& path);

// The applications known to the desktop and the user's choices of default
// applications, read once from the folders given.
class TDesktopApps {
public:
  struct TFolders {
    // Folders holding mimeapps.list, most important first: the config home,
    // the config dirs, then <data home>/applications, <data dirs>/applications.
    QStringList ListFolders;
    // "applications" folders holding desktop entries, most important first.
    QStringList ApplicationFolders;
    // Lower-case names of the current desktops ($XDG_CURRENT_DESKTOP), whose
    // "<desktop>-mimeapps.list" comes before mimeapps.list in each folder.
    QStringList Desktops;
  };
  // From $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, $XDG_DATA_HOME, $XDG_DATA_DIRS
  // and their documented defaults.
  static TFolders FoldersFromEnvironment();

  TDesktopApps();
  explicit TDesktopApps(const TFolders& folders);

  // The default application of a MIME type given by name (no aliases): the
  // first launchable entry named under [Default Applications] of the lists,
  // most important list first; then under [Added Associations]; then the
  // desktop entries that name the type in MimeType=. An association removed
  // under [Removed Associations] of a list is ignored in it and in every
  // less important one.
  std::optional<TDesktopEntry> DefaultApplication(const QString& mimeType) const;
  // The same for a type, trying its aliases too, and with withAncestors
  // the types it derives from (a C source then opens as plain text).
  std::optional<TDesktopEntry> DefaultApplication(const QMimeType& mimeType, bool withAncestors) const;

  // The entry of a desktop file id, as the most important folder holds it.
  std::optional<TDesktopEntry> Entry(const QString& id) const;

private:
  struct TMimeAppsList {
    QMap<QString, QStringList> Defaults;
    QMap<QString, QStringList> Added;
    QMap<QString, QStringList> Removed;
  };
  void ReadLists(const TFolders& folders);
  void ReadEntries(const TFolders& folders);

  QList<TMimeAppsList> FLists;
  QMap<QString, TDesktopEntry> FEntries;
  QStringList FEntryOrder;  // ids in folder order, then by id
};

// A file type the desktop knows and can open.
struct TFileType {
  QString MimeType;
  QString Description;  // the type's comment: "PNG image"
  QString Extension;    // its first suffix with the dot: ".png"

  // "PNG image (.png)"
  QString DisplayText() const { return Description + QStringLiteral(" (") + Extension + QLatin1Char(')'); }
};

// The types of the shared MIME database that have a suffix and a default
// application, ordered by extension.
QList<TFileType> ListFileTypes(const TDesktopApps& apps);
