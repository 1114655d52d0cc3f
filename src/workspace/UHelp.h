#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// The program's help: HTML pages installed under share/corvalen/help and
// opened in the desktop's browser. Topics are paths below that folder, for
// example "logon/mssql_logon.html"; the start page is "index.html".
class THelp {
public:
  static inline const QString ContentTopic = QStringLiteral("index.html");

  // The help folder of the running program (see HelpFolderFor); empty when
  // none is found.
  static QString HelpFolder();
  // The first of these that exists, for a program in exeDir: the installed
  // tree (exeDir/../share/corvalen/help), the build tree's copy next to the
  // program (exeDir/share/corvalen/help) and, for programs built into a
  // sub-folder of the build tree such as the tests, the copy two levels up.
  static QString HelpFolderFor(const QString& exeDir);
  // The page of a topic. When no help folder is found, the path where the
  // installed tree would have it, so that a message can name it.
  static QString TopicFile(const QString& topic);
  // Opens the start page; false (after telling the user) when it is missing
  // or cannot be opened.
  static bool ShowContent();
  static bool ShowTopic(const QString& topic);

  // Opens a page; QDesktopServices::openUrl when empty. Tests capture it.
  static inline std::function<bool(const QUrl&)> OpenUrlHook;
};
