/*
 * Finds the help folder relative to the running program and opens topic pages in the desktop's
 * browser. A warning box tells the user when a page is missing or cannot be opened. TopicFile
 * always yields a path, so these messages can name where the page was expected.
 */
#include "workspace/UHelp.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

namespace {

const char* const HelpSubFolder = "share/corvalen/help";

void TellUser(const QString& text) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Corvalen"), text, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setObjectName(QStringLiteral("HelpMessage"));
  box.exec();
}

}  // namespace

QString THelp::HelpFolderFor(const QString& exeDir) {
  const QDir dir(exeDir);
  // The order sets precedence: the installed layout comes before build-tree copies. For a program
  // in /opt/app/bin the first candidate lies under /opt/app/share; a candidate counts only when
  // its start page is a regular file.
  for (const QString& base : {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("../..")}) {
    const QString candidate = QDir::cleanPath(dir.absoluteFilePath(base + QLatin1Char('/') + HelpSubFolder));
    if (QFileInfo(candidate + QLatin1Char('/') + ContentTopic).isFile()) return candidate;
  }
  return {};
}

QString THelp::HelpFolder() { return HelpFolderFor(QCoreApplication::applicationDirPath()); }

QString THelp::TopicFile(const QString& topic) {
  QString folder = HelpFolder();
  // Without a found folder, the installed-tree location is used so that the message names a
  // meaningful path.
  if (folder.isEmpty())
    folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../") + HelpSubFolder);
  return QDir::cleanPath(folder + QLatin1Char('/') + topic);
}

bool THelp::ShowContent() { return ShowTopic(ContentTopic); }

bool THelp::ShowTopic(const QString& topic) {
  const QString file = TopicFile(topic);
  if (!QFileInfo(file).isFile()) {
    TellUser(QStringLiteral("The help page \"%1\" is missing. Reinstall Corvalen to restore its help.").arg(file));
    return false;
  }
  const QUrl url = QUrl::fromLocalFile(file);
  // Tests can capture the URL through the hook instead of launching a browser; a false from either
  // counts as not opened.
  const bool opened = OpenUrlHook ? OpenUrlHook(url) : QDesktopServices::openUrl(url);
  if (!opened)
    TellUser(QStringLiteral("Can not open the help page \"%1\": no program to show web pages is set up on this "
                            "desktop.")
                 .arg(file));
  return opened;
}
