/*
 * Picks the program that opens a MIME type by reading desktop entry files and mimeapps.list files
 * from XDG folders, and turns an entry's Exec line into an argument vector for one file. The
 * TDesktopApps constructor reads every list and every entry once, in folder order from most to
 * least important. DefaultApplication then searches those lists and entries, and Entry looks an
 * entry up by desktop file id. ReadKeyFile, Unescape and SplitList are the shared parsing steps.
 * ParseExecLine both decides whether an entry can run (IsLaunchable) and builds the command.
 * ListFileTypes walks Qt's MIME database and keeps the types with a suffix and a default
 * application.
 */
#include "viewers/UDesktopApps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace {

// A key file (desktop entry, mimeapps.list): group -> key -> raw value.
// Localised keys ("Name[de]") are left out: the program shows no entry
// names to the user.
using TKeyFile = QMap<QString, QMap<QString, QString>>;

// Parses line by line: blank and '#' lines are skipped, "[name]" starts a group, and "key=value"
// goes into the current group. The result is nullopt only when the file cannot be opened; a
// readable file, even an empty one, gives a map.
std::optional<TKeyFile> ReadKeyFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  TKeyFile groups;
  QString group;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      group = line.mid(1, line.size() - 2);
      // Registers the group even when it has no keys, so contains("Desktop Entry") holds for an
      // empty group too.
      groups[group];
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // eq < 0 means there is no '=' and eq == 0 means an empty key; lines before the first group
    // header are dropped as well.
    if (eq <= 0 || group.isEmpty()) continue;
    const QString key = line.left(eq).trimmed();
    // Drops localised keys such as "Name[de]" before they can reach the map.
    if (key.contains(QLatin1Char('['))) continue;
    auto& values = groups[group];
    // The first occurrence of a key counts, as in the desktop's own readers.
    if (!values.contains(key)) values.insert(key, line.mid(eq + 1).trimmed());
  }
  return groups;
}

// The escapes of a string value: \s \n \t \r \\ (and \; inside lists).
QString Unescape(const QString& raw) {
  // Copies characters through, pairing each backslash with the character after it. For example
  // "a\sb" gives "a b", an unknown "\x" stays "\x", and a lone trailing backslash is kept.
  QString out;
  out.reserve(raw.size());
  for (qsizetype i = 0; i < raw.size(); ++i) {
    const QChar c = raw[i];
    if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
      out += c;
      continue;
    }
    const QChar next = raw[++i];
    switch (next.unicode()) {
      case 's': out += QLatin1Char(' '); break;
      case 'n': out += QLatin1Char('\n'); break;
      case 't': out += QLatin1Char('\t'); break;
      case 'r': out += QLatin1Char('\r'); break;
      case '\\': out += QLatin1Char('\\'); break;
      case ';': out += QLatin1Char(';'); break;
      default: out += c; out += next;
    }
  }
  return out;
}

// A list value: items separated by ";" (an escaped "\;" belongs to its item).
QStringList SplitList(const QString& raw) {
  // Splits first, keeping escaped pairs intact so "\;" cannot end an item, and only then unescapes
  // each item. For example "a\;b;c;;" gives the raw items "a\;b", "c", "" and "", and the result
  // "a;b", "c". Items that are empty after trimming are dropped, so a trailing ";" adds nothing.
  QStringList items;
  QString item;
  for (qsizetype i = 0; i < raw.size(); ++i) {
    const QChar c = raw[i];
    if (c == QLatin1Char('\\') && i + 1 < raw.size()) {
      item += c;
      item += raw[++i];
    } else if (c == QLatin1Char(';')) {
      items << item;
      item.clear();
    } else {
      item += c;
    }
  }
  // The last item has no ';' after it and is added here, even when empty.
  items << item;
  QStringList out;
  for (const QString& each : std::as_const(items)) {
    const QString value = Unescape(each).trimmed();
    if (!value.isEmpty()) out << value;
  }
  return out;
}

// Only the exact text "true" counts, so "True" and "1" are false.
bool IsTrue(const QString& value) { return value.trimmed() == QLatin1String("true"); }

QString EnvFolder(const char* name, const QString& fallback) {
  const QString value = qEnvironmentVariable(name);
  // An empty or relative value is ignored and the fallback is used.
  return !value.isEmpty() && QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : fallback;
}

QStringList EnvFolders(const char* name, const QStringList& fallback) {
  QStringList out;
  for (const QString& each : qEnvironmentVariable(name).split(QLatin1Char(':'), Qt::SkipEmptyParts))
    if (QDir::isAbsolutePath(each)) out << QDir::cleanPath(each);
  // The fallback list is used only when no part of the variable is an absolute path; otherwise the
  // absolute parts alone are returned.
  return out.isEmpty() ? fallback : out;
}

bool IsFileCode(QChar code) {
  return code == QLatin1Char('f') || code == QLatin1Char('F') || code == QLatin1Char('u') || code == QLatin1Char('U');
}

// Codes of the desktop entry rules that carry nothing the program passes: the
// icon, the name, the entry's location and the deprecated ones.
bool IsDroppedCode(QChar code) { return QStringLiteral("dDnNickvm").contains(code); }

}  // namespace

// Checks run in order: Hidden and Type, then the Exec line, then TryExec. An absolute TryExec must
// be an executable file. A bare name is searched with QStandardPaths::findExecutable, which looks
// through PATH.
bool TDesktopEntry::IsLaunchable() const {
  if (Hidden || Type != QLatin1String("Application")) return false;
  // The Exec line is parsed with the path "/" only to learn whether it yields any arguments at
  // all.
  if (ParseExecLine(Exec, QStringLiteral("/")).isEmpty()) return false;
  if (!TryExec.isEmpty()) {
    if (QDir::isAbsolutePath(TryExec)) {
      const QFileInfo info(TryExec);
      return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(TryExec).isEmpty();
  }
  return true;
}

// Missing keys give empty strings through value(), so Name, Exec, TryExec and Type are empty and
// Hidden is false when absent. MimeType is split as a list.
std::optional<TDesktopEntry> ReadDesktopEntry(const QString& fileName, const QString& id) {
  const auto keyFile = ReadKeyFile(fileName);
  if (!keyFile || !keyFile->contains(QStringLiteral("Desktop Entry"))) return std::nullopt;
  const auto& values = keyFile->value(QStringLiteral("Desktop Entry"));
  TDesktopEntry entry;
  entry.Id = id;
  entry.FileName = fileName;
  entry.Name = Unescape(values.value(QStringLiteral("Name")));
  entry.Exec = Unescape(values.value(QStringLiteral("Exec")));
  entry.TryExec = Unescape(values.value(QStringLiteral("TryExec")));
  entry.Type = Unescape(values.value(QStringLiteral("Type")));
  entry.Hidden = IsTrue(values.value(QStringLiteral("Hidden")));
  entry.MimeTypes = SplitList(values.value(QStringLiteral("MimeType")));
  return entry;
}

// Works in two passes. The first splits the line into arguments and undoes quoting. The Started
// flag tells an empty quoted argument apart from plain blanks, so `viewer "" %f` gives three
// arguments: "viewer", "" and "%f".
QStringList ParseExecLine(const QString& exec, const QString& path) {
  // Quoting is undone first and field codes expanded afterwards, in quoted
  // and plain arguments alike: a literal "%" is written "%%" in both.
  struct TArg {
    QString Text;
    bool Started = false;
  };
  QList<TArg> args;
  TArg current;
  bool quoted = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted) {
      if (c == QLatin1Char('"')) {
        quoted = false;
      } else if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
        current.Text += exec[++i];
      } else {
        current.Text += c;
      }
    } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
      if (current.Started) args << current;
      current = TArg();
    } else if (c == QLatin1Char('"')) {
      quoted = true;
      // An opening quote starts an argument even if nothing follows it, which is what keeps "" as
      // an empty argument.
      current.Started = true;
    } else if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
      current.Text += exec[++i];
      current.Started = true;
    } else {
      current.Text += c;
      current.Started = true;
    }
  }
  // An unterminated quote makes the whole line unusable.
  if (quoted) return {};
  if (current.Started) args << current;
  if (args.isEmpty()) return {};

  // Then the field codes, each argument once; the path is never scanned.
  QStringList out;
  bool gotFile = false;
  for (qsizetype n = 0; n < args.size(); ++n) {
    const QString& text = args[n].Text;
    QString expanded;
    // onlyDropped stays true while the argument holds nothing but dropped codes such as %i or %c.
    bool onlyDropped = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
      const QChar c = text[i];
      if (c != QLatin1Char('%')) {
        expanded += c;
        onlyDropped = false;
        continue;
      }
      // A '%' at the end of an argument has no code after it and rejects the line.
      if (i + 1 == text.size()) return {};
      const QChar code = text[++i];
      if (code == QLatin1Char('%')) {
        expanded += code;
        onlyDropped = false;
      } else if (IsFileCode(code)) {
        // Because the path is inserted after splitting, a path with spaces stays one argument. For
        // example "--file=%f" with "/tmp/a b" gives "--file=/tmp/a b". A line with "%f %F" gets
        // the path twice.
        expanded += path;
        onlyDropped = false;
        gotFile = true;
      } else if (!IsDroppedCode(code)) {
        return {};
      }
    }
    if (n == 0 && text.contains(QLatin1Char('%'))) return {};  // the program itself holds no code
    // "%i" alone stands for arguments that are not passed: no empty one.
    if (!(onlyDropped && !text.isEmpty())) out << expanded;
  }
  // With no file code anywhere, the path is appended last. For example "viewer --new" gives
  // viewer, --new and the path.
  if (!gotFile) out << path;
  return out;
}

// ListFolders gets the config home, then the config dirs, then every applications folder.
// ApplicationFolders puts the data home first. XDG_CURRENT_DESKTOP "KDE:GNOME" gives the
// lower-case desktops kde and gnome.
TDesktopApps::TFolders TDesktopApps::FoldersFromEnvironment() {
  const QString home = QDir::homePath();
  const QString configHome = EnvFolder("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
  const QStringList configDirs = EnvFolders("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")});
  const QString dataHome = EnvFolder("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
  const QStringList dataDirs =
      EnvFolders("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
  TFolders folders;
  folders.ListFolders << configHome << configDirs;
  folders.ApplicationFolders << dataHome + QStringLiteral("/applications");
  for (const QString& dir : dataDirs) folders.ApplicationFolders << dir + QStringLiteral("/applications");
  folders.ListFolders << folders.ApplicationFolders;
  for (const QString& desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
    folders.Desktops << desktop.toLower();
  return folders;
}

TDesktopApps::TDesktopApps() : TDesktopApps(FoldersFromEnvironment()) {}

// Both readers only append to members, and this constructor is their only caller, so the data is
// read once per object.
TDesktopApps::TDesktopApps(const TFolders& folders) {
  ReadLists(folders);
  ReadEntries(folders);
}

// For each folder, the desktop-specific lists come first, in desktop order, then mimeapps.list.
// Each readable file is appended to FLists, so a list's index reflects its importance. With
// Desktops {kde} and folders A and B the order is A/kde-mimeapps.list, A/mimeapps.list,
// B/kde-mimeapps.list, B/mimeapps.list.
void TDesktopApps::ReadLists(const TFolders& folders) {
  for (const QString& folder : folders.ListFolders) {
    QStringList names;
    for (const QString& desktop : folders.Desktops) names << desktop + QStringLiteral("-mimeapps.list");
    names << QStringLiteral("mimeapps.list");
    for (const QString& name : std::as_const(names)) {
      const auto keyFile = ReadKeyFile(folder + QLatin1Char('/') + name);
      if (!keyFile) continue;
      TMimeAppsList list;
      // A missing group gives an empty map, so a list may hold only some of the three sections.
      auto read = [&](const char* group, QMap<QString, QStringList>& into) {
        const auto values = keyFile->value(QString::fromLatin1(group));
        for (auto it = values.cbegin(); it != values.cend(); ++it) into.insert(it.key(), SplitList(it.value()));
      };
      read("Default Applications", list.Defaults);
      read("Added Associations", list.Added);
      read("Removed Associations", list.Removed);
      FLists << list;
    }
  }
}

// An id already taken by an earlier folder, or seen twice in this one, is skipped. An id whose
// file has no [Desktop Entry] group is never inserted, so a later folder can still supply it.
void TDesktopApps::ReadEntries(const TFolders& folders) {
  for (const QString& folder : folders.ApplicationFolders) {
    const QDir root(folder);
    QStringList ids;
    QMap<QString, QString> files;
    QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString fileName = it.next();
      // "kde/viewer.desktop" under applications is the id "kde-viewer.desktop".
      const QString id = root.relativeFilePath(fileName).replace(QLatin1Char('/'), QLatin1Char('-'));
      if (FEntries.contains(id) || files.contains(id)) continue;  // a more important folder has it
      files.insert(id, fileName);
      ids << id;
    }
    // Sorting makes FEntryOrder independent of directory iteration order, and that order decides
    // the MimeType= fallback in DefaultApplication.
    std::sort(ids.begin(), ids.end());
    for (const QString& id : std::as_const(ids)) {
      if (auto entry = ReadDesktopEntry(files.value(id), id)) {
        FEntries.insert(id, *entry);
        FEntryOrder << id;
      }
    }
  }
}

// Returns a copy of the stored entry.
std::optional<TDesktopEntry> TDesktopApps::Entry(const QString& id) const {
  const auto it = FEntries.constFind(id);
  if (it == FEntries.cend()) return std::nullopt;
  return *it;
}

// Works in three stages. [Default Applications] of every list comes first and ignores removals.
// Then [Added Associations], list by list; a list's own removals are collected before its
// additions, so they block that list and every later one. Last, the entries in FEntryOrder that
// name the type, skipping any id removed in any list.
std::optional<TDesktopEntry> TDesktopApps::DefaultApplication(const QString& mimeType) const {
  auto launchable = [this](const QString& id) -> std::optional<TDesktopEntry> {
    auto entry = Entry(id);
    if (entry && entry->IsLaunchable()) return entry;
    return std::nullopt;
  };
  for (const TMimeAppsList& list : FLists)
    for (const QString& id : list.Defaults.value(mimeType))
      if (auto entry = launchable(id)) return entry;

  QSet<QString> removed;
  for (const TMimeAppsList& list : FLists) {
    for (const QString& id : list.Removed.value(mimeType)) removed.insert(id);
    for (const QString& id : list.Added.value(mimeType))
      if (!removed.contains(id))
        if (auto entry = launchable(id)) return entry;
  }
  for (const QString& id : FEntryOrder) {
    if (removed.contains(id)) continue;
    // Every id in FEntryOrder was inserted into FEntries together with it, so this lookup always
    // finds an entry.
    const TDesktopEntry& entry = FEntries[id];
    if (entry.MimeTypes.contains(mimeType) && entry.IsLaunchable()) return entry;
  }
  return std::nullopt;
}

// Tries the name, then its aliases, then (with withAncestors) its ancestors. Each name runs all
// three stages before the next is tried, so an added association for the type beats a default for
// its alias. For example text/x-csrc can fall back to text/plain.
std::optional<TDesktopEntry> TDesktopApps::DefaultApplication(const QMimeType& mimeType, bool withAncestors) const {
  if (!mimeType.isValid()) return std::nullopt;
  QStringList names{mimeType.name()};
  names << mimeType.aliases();
  if (withAncestors) names << mimeType.allAncestors();
  for (const QString& name : std::as_const(names))
    if (auto entry = DefaultApplication(name)) return entry;
  return std::nullopt;
}

// Asks without ancestors, so only types with an association of their own are listed. Ties in
// extension, compared case-insensitively, are ordered by MIME name to keep the order stable.
QList<TFileType> ListFileTypes(const TDesktopApps& apps) {
  QList<TFileType> types;
  const QMimeDatabase db;
  for (const QMimeType& type : db.allMimeTypes()) {
    const QStringList suffixes = type.suffixes();
    if (suffixes.isEmpty() || !apps.DefaultApplication(type, false)) continue;
    types << TFileType{type.name(), type.comment(), QLatin1Char('.') + suffixes.constFirst()};
  }
  std::sort(types.begin(), types.end(), [](const TFileType& a, const TFileType& b) {
    const int byExtension = a.Extension.compare(b.Extension, Qt::CaseInsensitive);
    return byExtension != 0 ? byExtension < 0 : a.MimeType < b.MimeType;
  });
  return types;
}
