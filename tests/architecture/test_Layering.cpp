/*
 * Tests TLayerRules against the real source tree and against a planted temporary tree. Widget
 * headers come from the include folders that the build hands in as one '|'-separated string. The
 * planted tree holds one file per kind of breach beside allowed includes. The whole sorted
 * violation list is compared at once, so a missed breach and a false report both fail.
 */
#include "LayerRules.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QSet<QString> QtWidgetHeaders() {
  // Each '|'-separated folder becomes a module whose file names count as widget headers.
  return TLayerRules::WidgetHeaders(QString::fromUtf8(CORVALEN_WIDGET_INCLUDE_DIRS).split(QLatin1Char('|')));
}

void WriteFile(const QString& path, const QString& text) {
  // The layer folder is created first so that the file can be opened for writing.
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text.toUtf8());
}

}  // namespace

TEST(Layering, WidgetHeadersAreKnown) {
  const QSet<QString> headers = QtWidgetHeaders();
  EXPECT_TRUE(headers.contains("QWidget"));
  EXPECT_TRUE(headers.contains("QtWidgets/QLabel"));
  // A core header must not be in the set, or every core file using it would be reported.
  EXPECT_FALSE(headers.contains("QString"));
}

TEST(Layering, TheSourceTreeKeepsItsLayers) {
  const QStringList violations = TLayerRules::Violations(QStringLiteral(CORVALEN_SOURCE_DIR "/src"), QtWidgetHeaders());
  EXPECT_TRUE(violations.isEmpty()) << violations.join('\n').toStdString();
}

// Each planted include is one way to break the layers; the allowed ones
// beside them must pass.
TEST(Layering, PlantedIncludesAreFound) {
  QTemporaryDir dir;
  const QString src = dir.path();
  WriteFile(src + "/db/UUp.cpp",
            "#include \"db/UDAQuery.h\"\n#include \"base/ULogger.h\"\n#include \"transfer/ULobExporter.h\"\n");
  WriteFile(src + "/base/UWidget.cpp", "#include <QString>\n#include <QWidget>\n#include <QtWidgets/QLabel>\n");
  WriteFile(src + "/transfer/UOdbc.cpp", "#include <sqlext.h>\n");
  // ODBC inside db is allowed and yields nothing.
  WriteFile(src + "/db/UOdbc.cpp", "#include <sql.h>\n");
  // workspace is the top layer and a GUI folder, so all three includes pass.
  WriteFile(src + "/workspace/UForm.cpp",
            "#include <QWidget>\n#include \"viewers/UViewer.h\"\n#include \"app/UApp.h\"\n");
  WriteFile(src + "/viewers/UViewer.cpp", "#include \"workspace/UForm.h\"\n  #  include <Qsci/qsciscintilla.h>\n");
  // app is not a GUI folder, so Qsci is reported, and misc has no rank at all.
  WriteFile(src + "/app/UEditor.cpp", "#include <Qsci/qsciscintilla.h>\n#include \"misc/UOther.h\"\n");
  WriteFile(src + "/misc/UStray.cpp", "\n");
  WriteFile(src + "/UTop.cpp", "\n");

  const QStringList violations = TLayerRules::Violations(src, QtWidgetHeaders());
  // Uppercase letters sort before lowercase, so "UTop.cpp" comes before every folder path.
  const QStringList expected = {
      "UTop.cpp: lies outside the known folders",
      "app/UEditor.cpp:1: #include <Qsci/qsciscintilla.h> — uses widgets in a core folder",
      "app/UEditor.cpp:2: #include \"misc/UOther.h\" — includes from an unknown folder \"misc\"",
      "base/UWidget.cpp:2: #include <QWidget> — uses widgets in a core folder",
      "base/UWidget.cpp:3: #include <QtWidgets/QLabel> — uses widgets in a core folder",
      "db/UUp.cpp:3: #include \"transfer/ULobExporter.h\" — reaches up from db to transfer",
      "misc/UStray.cpp: lies outside the known folders",
      "transfer/UOdbc.cpp:1: #include <sqlext.h> — talks ODBC outside the data-access layer",
      "viewers/UViewer.cpp:1: #include \"workspace/UForm.h\" — reaches up from viewers to workspace",
  };
  EXPECT_EQ(violations, expected) << violations.join('\n').toStdString();
}
