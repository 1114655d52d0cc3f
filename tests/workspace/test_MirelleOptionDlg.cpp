// The options dialog: what the user ticks reaches "config.ini" on OK only.
#include "base/UAppSettings.h"
#include "base/UIniFile.h"
#include "workspace/UMirelleOptionDlg.h"

#include "GuiTestSupport.h"
#include "ProcessState.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QPushButton>

namespace {

class OptionDialog : public ::testing::Test {
protected:
  // State.Set keeps the setting's earlier value for TearDown's Restore, and removing the config
  // file means each test starts without one, which the Cancel-without-file test depends on.
  void SetUp() override {
    guitest::App();
    State.Set(TMirelleSettings::UseLobValueAsName, false);
    QFile::remove(GetConfigIniFile());
  }
  void TearDown() override { State.Restore(); }

  static QString Stored() { return TIniFile(GetConfigIniFile()).ReadString("Export", "UseLobValueAsName", "<none>"); }

  ProcessState State;
};

TEST_F(OptionDialog, ShowsTheOptionAndOKStoresTheTickCancelKeepsTheStoredValue) {
  struct Case {
    bool storedBefore;
    bool ok;  // else Cancel
    QString inIni;
    bool after;
  };
  // Row {false, false, "0", false}: Save writes "0" first, the click ticks the box, and Cancel
  // leaves both the file and the setting at false.
  const Case cases[] = {
      {false, true, "1", true},
      {true, true, "0", false},
      {false, false, "0", false},
      {true, false, "1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "stored " << c.storedBefore << (c.ok ? " OK" : " Cancel"));
    TMirelleSettings::UseLobValueAsName = c.storedBefore;
    TMirelleSettings::Save();

    TMirelleOptionDlg dialog(nullptr);
    // Starts opposite to the expected value, so the check after exec fails if the handler never
    // saw the dialog.
    bool shown = !c.storedBefore;
    QString caption;
    guitest::OnModal([&](QWidget* modal) {
      auto* options = qobject_cast<TMirelleOptionDlg*>(modal);
      if (!options) return;
      shown = options->chkUseLobValueAsName->isChecked();
      caption = options->chkUseLobValueAsName->text();
      // Clicks near the left edge at half height, on the check indicator, to toggle the tick.
      QTest::mouseClick(options->chkUseLobValueAsName, Qt::LeftButton, {},
                        QPoint(5, options->chkUseLobValueAsName->height() / 2));
      QTest::mouseClick(c.ok ? options->btnOKBtn : options->btnCancelBtn, Qt::LeftButton);
    });
    dialog.exec();
    EXPECT_EQ(shown, c.storedBefore);
    EXPECT_EQ(caption, "Use LOB Value As Name (For Exported File Name, Ext, SubFolder, etc.)  ");
    EXPECT_EQ(Stored(), c.inIni);
    EXPECT_EQ(TMirelleSettings::UseLobValueAsName, c.after);
    // What the next run reads.
    TMirelleSettings::UseLobValueAsName = !c.after;
    // The value was just flipped, so Load passes only by reading the file.
    TMirelleSettings::Load();
    EXPECT_EQ(TMirelleSettings::UseLobValueAsName, c.after);
  }
}

// Escape closes the dialog without OK; since SetUp removed the file, none may appear.
TEST_F(OptionDialog, CancelWithoutConfigFileCreatesNone) {
  TMirelleOptionDlg dialog(nullptr);
  guitest::OnModal([](QWidget* modal) {
    if (auto* options = qobject_cast<TMirelleOptionDlg*>(modal)) {
      options->chkUseLobValueAsName->click();
      QTest::keyClick(options, Qt::Key_Escape);
    }
  });
  dialog.exec();
  EXPECT_FALSE(QFile::exists(GetConfigIniFile()));
  EXPECT_FALSE(TMirelleSettings::UseLobValueAsName);
}

}  // namespace
