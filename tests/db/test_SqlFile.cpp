/*
 * Checks that TSqlFile reads a SQL file's bytes into text, remembers the text form it found, and
 * writes later text back in that form. Each case writes raw bytes to in.sql, loads them, compares
 * the text and the detected form, then saves the text plus an optional addition to out.sql and
 * compares the bytes. The failure test requires the thrown Exception's message to contain the
 * path, both for a missing file and for a save blocked by a folder.
 */
#include "base/UException.h"
#include "db/USqlFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Gives an empty array when the file cannot be opened, so a missing output shows up as a byte
// mismatch in the comparison.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT here returns only from this helper, not from the calling test.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // Truncate matters because every case reuses in.sql, and a shorter case must not keep the tail
  // of a longer one.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

}  // namespace

// A file opens by the text rule and is saved in the form it was opened in;
// text that form cannot hold is saved as UTF-8.
TEST(SqlFile, SavesInTheFormItWasReadInUnlessTheTextDoesNotFit) {
  const QString greeting = QString::fromUtf8("select N'Grüße aus Köln' -- 日本");
  const struct {
    const char* Name;
    QByteArray Bytes;
    QString Text;
    TTextForm Form;
    QString Appended;  // before the save
    QByteArray Saved;
  } cases[] = {
      {"Windows-1252", QByteArray("select '\xE9\x80' as e"), QString::fromUtf8("select 'é€' as e"), TTextForm::Cp1252,
       QString(), QByteArray("select '\xE9\x80' as e")},
      {"UTF-8 without mark", greeting.toUtf8(), greeting, TTextForm::Utf8, QString(), greeting.toUtf8()},
      {"UTF-8 with mark", "\xEF\xBB\xBF" + greeting.toUtf8(), greeting, TTextForm::Utf8Bom, QString(),
       "\xEF\xBB\xBF" + greeting.toUtf8()},
      {"UTF-16 LE", QByteArray("\xFF\xFEs\0q\0l\0", 8), QStringLiteral("sql"), TTextForm::Utf16LE, QStringLiteral(" x"),
       QByteArray("\xFF\xFEs\0q\0l\0 \0x\0", 12)},
      {"Windows-1252 and a character it lacks", QByteArray("select '\xE9'"), QString::fromUtf8("select 'é'"),
       TTextForm::Cp1252, QString::fromUtf8(" -- 本"), QString::fromUtf8("select 'é' -- 本").toUtf8()},
  };
  // The temporary folder and everything in it are removed when it goes out of scope at the end of
  // the test.
  QTemporaryDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString in = dir.filePath(QStringLiteral("in.sql"));
    WriteAll(in, c.Bytes);
    // A fresh TSqlFile for each case, so the form detected in one case cannot carry over to the
    // next.
    TSqlFile file;
    file.Load(in);
    EXPECT_EQ(file.Text(), c.Text);
    EXPECT_EQ(file.Form(), c.Form);
    const QString out = dir.filePath(QStringLiteral("out.sql"));
    // Save takes the text apart from the file object, so a case can add text the loaded form
    // cannot hold.
    file.Save(out, file.Text() + c.Appended);
    // Both sides are compared as space-separated hex so that a failure shows which byte differs.
    EXPECT_EQ(ReadAll(out).toHex(' ').toStdString(), c.Saved.toHex(' ').toStdString());
  }
  // A new text is UTF-8.
  EXPECT_EQ(TSqlFile().Bytes(greeting), greeting.toUtf8());
}

TEST(SqlFile, FailuresNameTheFile) {
  QTemporaryDir dir;
  const QString missing = dir.filePath(QStringLiteral("gone.sql"));
  TSqlFile file;
  try {
    file.Load(missing);
    ADD_FAILURE() << "a missing file loaded";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.Message().contains(missing)) << e.Message().toStdString();
  }
  // A folder in the way of the file: nothing written, the message names it.
  const QString blocked = dir.filePath(QStringLiteral("blocked.sql"));
  // A folder with the target's name makes opening the file for writing fail.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("blocked.sql")));
  try {
    file.Save(blocked, QStringLiteral("select 1"));
    ADD_FAILURE() << "saved over a folder";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.Message().contains(blocked)) << e.Message().toStdString();
  }
  // The folder must still be there after the failed save.
  EXPECT_TRUE(QFileInfo(blocked).isDir());
}
