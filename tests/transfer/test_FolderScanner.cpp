// The folder scanner: extension filter, skipped Finder files, name order,
// recursion order, links back up the tree, and memory that does not grow
// with the number of files.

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
    QStringList relative;
    QString path;
    while (scanner.NextFile(path)) relative << path.mid(Dir.path().size() + 1);
    EXPECT_EQ(scanner.Count, relative.size());
    return relative;
  }
  QTemporaryDir Dir;
};

TEST_F(FolderScanner, ExtensionFilterIsExactAndCaseSensitive) {
  for (const char* name : {"a.pdf", "b.PDF", "c.txt", "d.pdfx", "e.tar.pdf", "noext"}) Touch(Dir.filePath(name));
  EXPECT_EQ(Scan(QStringLiteral("*.pdf"), false), QStringList({"a.pdf", "e.tar.pdf"}));
  EXPECT_EQ(Scan(QStringLiteral("*.*"), false),
            QStringList({"a.pdf", "b.PDF", "c.txt", "d.pdfx", "e.tar.pdf", "noext"}));
}

TEST_F(FolderScanner, SkipsFinderFilesButKeepsOtherHiddenFiles) {
  for (const char* name : {".DS_Store", "notes_DS_Store.txt", ".hidden", "keep.txt"}) Touch(Dir.filePath(name));
  EXPECT_EQ(Scan(QStringLiteral("*.*"), false), QStringList({".hidden", "keep.txt"}));
}

// An exported folder holds the export's manifest and its sidecar, and after
// a killed run perhaps a row's temporary file: none of them is a document.
// Names that merely resemble them are.
TEST_F(FolderScanner, LeavesOutWhatAnExportWroteAboutItselfAndSaysWhich) {
  for (const char* name : {"a.pdf", "corvalen-manifest.csv", "corvalen-manifest.csv-metadata.json",
                           "corvalen-manifest.csv-metadata.json.Xy12Ab", ".corvalen-3k9z0q.part", "sub/b.pdf",
                           "sub/corvalen-manifest.csv", "sub/.corvalen-a1.part", "my-corvalen-manifest.csv",
                           "corvalen-manifest.csv.bak", ".corvalen-Notes.part", ".corvalen-1.partial", "x.part"})
    Touch(Dir.filePath(name));
  TFolderScanner scanner;
  scanner.SetFolder(Dir.path());
  scanner.SetRecursive(true);
  scanner.Scan();
  QStringList found;
  QString path;
  while (scanner.NextFile(path)) found << path.mid(Dir.path().size() + 1);
  EXPECT_EQ(found, QStringList({".corvalen-1.partial", ".corvalen-Notes.part", "a.pdf", "corvalen-manifest.csv.bak",
                                "my-corvalen-manifest.csv", "x.part", "sub/b.pdf"}));
  EXPECT_EQ(scanner.Count, found.size());
  EXPECT_EQ(scanner.SkippedCount(), 6);
  EXPECT_EQ(scanner.SkippedFiles(),
            QStringList({".corvalen-3k9z0q.part", "corvalen-manifest.csv", "corvalen-manifest.csv-metadata.json",
                         "corvalen-manifest.csv-metadata.json.Xy12Ab", "sub/.corvalen-a1.part"}));
  // Reading the files again tells nothing new; the next Scan starts afresh.
  EXPECT_EQ(scanner.SkippedCount(), 6);
  scanner.Clear();
  scanner.SetRecursive(false);
  scanner.Scan();
  EXPECT_EQ(scanner.SkippedCount(), 4);
  // What the mask would not have taken anyway is not told.
  scanner.Clear();
  scanner.SetMask(QStringLiteral("*.pdf"));
  scanner.Scan();
  EXPECT_EQ(scanner.Count, 1);
  EXPECT_EQ(scanner.SkippedCount(), 0);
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

TEST_F(FolderScanner, LinkToAFolderInsideTheTreeDoesNotListItsFilesTwice) {
  QTemporaryDir outside;
  ASSERT_TRUE(outside.isValid());
  Touch(outside.filePath("g.bin"));
  Touch(Dir.filePath("a/f.bin"));
  Touch(Dir.filePath("tree/t.bin"));
  ASSERT_TRUE(QFile::link(Dir.filePath("a"), Dir.filePath("tree/b")));
  ASSERT_TRUE(QFile::link(Dir.filePath("tree"), Dir.filePath("z")));
  ASSERT_TRUE(QFile::link(outside.path(), Dir.filePath("tree/c")));
  // "tree/b" and "z" lead back into the scanned tree and are not entered;
  // "tree/c" leads out of it and is walked once.
  EXPECT_EQ(Scan(QStringLiteral("*.bin"), true), QStringList({"a/f.bin", "tree/t.bin", "tree/c/g.bin"}));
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
  EXPECT_EQ(scanner.PeakHeldEntries(), 0u);
}

// Thousands of files in a tree: they come in the same order, counting and
// reading give the same number, and the scanner never holds more names than
// the listings of the folders on one path (a whole list would hold them
// all).
TEST_F(FolderScanner, ManyFilesAreReadInOrderWithoutHoldingThemAll) {
  constexpr int kFolders = 20;
  constexpr int kFilesPerFolder = 150;
  constexpr int kRootFiles = 50;
  QStringList expected;
  auto create = [&](const QString& relative) {
    QFile f(Dir.filePath(relative));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << relative.toStdString();
    expected << relative;
  };
  for (int i = 0; i < kRootFiles; ++i) create(QStringLiteral("r%1.dat").arg(i, 4, 10, QLatin1Char('0')));
  for (int d = 0; d < kFolders; ++d) {
    const QString sub = QStringLiteral("d%1").arg(d, 2, 10, QLatin1Char('0'));
    ASSERT_TRUE(QDir(Dir.path()).mkpath(sub + QStringLiteral("/deep")));
    for (int i = 0; i < kFilesPerFolder; ++i) create(sub + QStringLiteral("/f%1.dat").arg(i, 4, 10, QLatin1Char('0')));
    create(sub + QStringLiteral("/deep/last.dat"));
    Touch(Dir.filePath(sub + QStringLiteral("/skip.txt")));
  }

  TFolderScanner scanner;
  scanner.SetFolder(Dir.path());
  scanner.SetMask(QStringLiteral("*.dat"));
  scanner.SetRecursive(true);
  scanner.Scan();
  EXPECT_EQ(scanner.Count, expected.size());
  QStringList read;
  QString path;
  while (scanner.NextFile(path)) read << path.mid(Dir.path().size() + 1);
  EXPECT_EQ(read, expected);

  // Root listing (20 folders) plus the largest folder below it (150 files
  // and 1 sub-folder): 171; the whole run has 3,070 files.
  const std::size_t onePath = kFolders + kFilesPerFolder + 1;
  EXPECT_GE(scanner.PeakHeldEntries(), static_cast<std::size_t>(kFilesPerFolder));
  EXPECT_LE(scanner.PeakHeldEntries(), onePath);
}

}  // namespace
