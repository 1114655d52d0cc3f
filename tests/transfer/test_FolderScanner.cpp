// The folder scanner: extension filter, skipped Finder files, name order,
// recursion order and folders reached twice through links.

#include "transfer/UFolderScanner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

void Touch(const QString& path) {
  QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write("x");
}

class FolderScanner : public ::testing::Test {
protected:
  QStringList Scan(const QString& mask, bool recursive) {
    TFolderScanner scanner;
    scanner.SetFolder(Dir.path());
    scanner.SetMask(mask);
    scanner.SetRecursive(recursive);
    scanner.Clear();
    scanner.Scan();
    EXPECT_EQ(scanner.Count, scanner.Files.size());
    QStringList relative;
    for (const QString& f : scanner.Files) relative << f.mid(Dir.path().size() + 1);
    return relative;
  }
  QTemporaryDir Dir;
};

TEST_F(FolderScanner, ExtensionFilterIsExactAndCaseSensitive) {
  for (const char* name : {"a.pdf", "b.PDF", "c.txt", "d.pdfx", "e.tar.pdf", "noext"}) Touch(Dir.filePath(name));
  EXPECT_EQ(Scan(QStringLiteral("*.pdf"), false), QStringList({"a.pdf", "e.tar.pdf"}));
  EXPECT_EQ(Scan(QStringLiteral("*.*"), false), QStringList({"a.pdf", "b.PDF", "c.txt", "d.pdfx", "e.tar.pdf", "noext"}));
}

TEST_F(FolderScanner, SkipsFinderFilesButKeepsOtherHiddenFiles) {
  for (const char* name : {".DS_Store", "notes_DS_Store.txt", ".hidden", "keep.txt"}) Touch(Dir.filePath(name));
  EXPECT_EQ(Scan(QStringLiteral("*.*"), false), QStringList({".hidden", "keep.txt"}));
}

TEST_F(FolderScanner, FilesOfAFolderComeBeforeItsSubFoldersDepthFirst) {
  for (const char* name : {"z.bin", "a.bin", "b/x.bin", "b/c/y.bin", "b/a.bin", "a/m.bin", "a/.DS_Store"})
    Touch(Dir.filePath(name));
  EXPECT_EQ(Scan(QStringLiteral("*.bin"), true),
            QStringList({"a.bin", "z.bin", "a/m.bin", "b/a.bin", "b/x.bin", "b/c/y.bin"}));
  EXPECT_EQ(Scan(QStringLiteral("*.bin"), false), QStringList({"a.bin", "z.bin"}));
}

TEST_F(FolderScanner, LinkBackToAnUpperFolderIsScannedOnce) {
  Touch(Dir.filePath("sub/f.bin"));
  ASSERT_TRUE(QFile::link(Dir.path(), Dir.filePath("sub/loop")));
  EXPECT_EQ(Scan(QStringLiteral("*.*"), true), QStringList({"sub/f.bin"}));
}

TEST_F(FolderScanner, MissingFolderGivesNoFilesAndScansAccumulateUntilClear) {
  TFolderScanner scanner;
  scanner.SetFolder(Dir.filePath("missing"));
  scanner.Scan();
  EXPECT_EQ(scanner.Count, 0);
  Touch(Dir.filePath("one.txt"));
  scanner.SetFolder(Dir.path());
  scanner.Scan();
  scanner.Scan();
  EXPECT_EQ(scanner.Count, 2);
  scanner.Clear();
  EXPECT_EQ(scanner.Count, 0);
  EXPECT_TRUE(scanner.Files.isEmpty());
}

}  // namespace
