#pragma once
// The user's real crontab, kept aside for the length of a test: tests that
// write through the real "crontab" program take a copy first and put it back
// exactly (or remove the crontab when there was none) when they end.
//
//   void SetUp() override { Saved.Save(); }
//   void TearDown() override { Saved.Restore(); }
//   UserCronTab Saved;

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

class UserCronTab {
public:
  ~UserCronTab() { Restore(); }

  void Save() {
    QProcess list;
    list.start(QStringLiteral("crontab"), {QStringLiteral("-l")});
    list.waitForFinished(30000);
    FHad = list.exitStatus() == QProcess::NormalExit && list.exitCode() == 0;
    FText = list.readAllStandardOutput();
    FSaved = true;
  }

  void Restore() {
    if (!FSaved) return;
    FSaved = false;
    QProcess write;
    write.start(QStringLiteral("crontab"), {FHad ? QStringLiteral("-") : QStringLiteral("-r")});
    write.waitForStarted(30000);
    if (FHad) write.write(FText);
    write.closeWriteChannel();
    write.waitForFinished(30000);
  }

  // The crontab as "crontab -l" gives it now (empty when there is none).
  static QByteArray Current() {
    QProcess list;
    list.start(QStringLiteral("crontab"), {QStringLiteral("-l")});
    list.waitForFinished(30000);
    return list.readAllStandardOutput();
  }

  static void Install(const QByteArray& text) {
    QProcess write;
    write.start(QStringLiteral("crontab"), {QStringLiteral("-")});
    write.waitForStarted(30000);
    write.write(text);
    write.closeWriteChannel();
    write.waitForFinished(30000);
  }

private:
  QByteArray FText;
  bool FHad = false;
  bool FSaved = false;
};
