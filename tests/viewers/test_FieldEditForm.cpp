// The field edit window's own logic over a data set held in memory: the
// save question, stepping through rows, read-only fields, the tabs and the
// search commands. The viewers here are probes registered by this test; the
// real viewers have their own tests.
#include "../workspace/GuiTestSupport.h"

#include "base/UException.h"
#include "base/UTextRule.h"
#include "db/UFieldDataLink.h"
#include "viewers/UCommonFieldEditForm.h"
#include "viewers/UDBViewForm.h"
#include "viewers/UDBViewFormSelector.h"
#include "viewers/UFieldEditor.h"
#include "viewers/UMemoDBViewForm.h"
#include "viewers/Cellvue.h"
#include "viewers/UBinaryEditor.h"
#include "viewers/UStreamUtil.h"
#include "viewers/UStringEditor.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMenuBar>
#include <QTabWidget>
#include <QToolButton>
#include <Qsci/qsciscintilla.h>

namespace {

// Shows the value it was given and, like a data-bound control, edits the
// field only when the test "types" (Typed), handing the text over on CommitEdit.
class TProbeViewer : public TDBViewForm {
  Q_OBJECT
public:
  // Each trigger of the find action counts in Finds, so the tests can see whether a menu item or
  // button reached this viewer.
  explicit TProbeViewer(QWidget* parent = nullptr) : TDBViewForm(parent) {
    FFindAction = new QAction(QStringLiteral("&Find..."), this);
    connect(FFindAction, &QAction::triggered, this, [this] { ++Finds; });
  }
  QString Caption() const override { return QStringLiteral("Probe"); }
  void LoadField(TFieldDataLink* link) override {
    TDBViewForm::LoadField(link);
    // A null link leaves Shown a null QByteArray, which the save-question test checks after the
    // edit.
    Shown = link ? link->Bytes() : QByteArray();
    ++Loads;
  }
  void ClearView() override {
    Shown.clear();
    ++Clears;
  }
  bool CommitEdit() override {
    ++Commits;
    // With nothing typed, no link, or Edit() refusing, it reports success without touching the
    // field; otherwise it stores Typed and resets it to null so a second commit writes nothing. It
    // always returns true.
    if (Typed.isNull() || !DataLink() || !DataLink()->Edit()) return true;
    DataLink()->SetBytes(Typed);
    Typed = QByteArray();
    return true;
  }
  QByteArray Shown;
  // Null means nothing typed, as distinct from an empty value.
  QByteArray Typed;
  int Loads = 0;
  int Clears = 0;
  int Commits = 0;
  int Finds = 0;
};

using guitest::TypeText;

// A second kind without search actions.
class TPlainProbeViewer : public TDBViewForm {
  Q_OBJECT
public:
  // It has no find action, so the search commands turn off on its tab.
  explicit TPlainProbeViewer(QWidget* parent = nullptr) : TDBViewForm(parent) {}
  QString Caption() const override { return QStringLiteral("Plain"); }
};

}  // namespace

namespace {

// Probe, a viewer that cannot be made (its tab stays hidden), Plain.
class TProbeSelector : public TDBViewFormSelector {
public:
  using TDBViewFormSelector::TDBViewFormSelector;
  // Index 0 is the probe, 1 a descriptor whose Create throws, 2 the plain probe; the window test
  // expects tab 1 hidden and Viewer(1) null.
  void AddViewers() override {
    AddViewer(DescribeViewer<TProbeViewer>(QStyle::SP_FileIcon, TViewerField::Lob));
    TViewerDescriptor broken = DescribeViewer<TPlainProbeViewer>(QStyle::SP_FileIcon, TViewerField::Lob);
    broken.Create = []() -> TDBViewForm* { throw Exception(QStringLiteral("no such viewer")); };
    AddViewer(broken);
    AddViewer(DescribeViewer<TPlainProbeViewer>(QStyle::SP_FileIcon, TViewerField::Lob));
    SetActiveIndex(0);
  }
};

class TProbeEditor : public TFieldEditor {
public:
  // Calling Initialize from this constructor lets any virtual call it makes reach the overrides
  // below; from the base constructor they would not.
  explicit TProbeEditor(QWidget* owner) : TFieldEditor(owner) { Initialize(); }

protected:
  void CreateEditForm() override { FEditForm = new TCommonFieldEditForm(Owner()); }
  void CreateSelector() override { FSelector = new TProbeSelector(this); }
};

class FieldEditForm : public testing::Test {
protected:
  void SetUp() override {
    guitest::App();
    Owner = std::make_unique<QWidget>();
    Editor = new TProbeEditor(Owner.get());
  }

  // The cast holds because CreateEditForm here always makes a TCommonFieldEditForm.
  TCommonFieldEditForm* Form() const { return static_cast<TCommonFieldEditForm*>(Editor->EditForm()); }
  TProbeViewer* Probe() const { return static_cast<TProbeViewer*>(Editor->Selector()->Viewer(0)); }
  QAction* Action(const char* name) const { return Form()->findChild<QAction*>(QString::fromLatin1(name)); }

  // Runs the edit; during it, act is called in the open window, which it
  // then closes (unless it did).
  void Edit(TFieldDataLink* link, const std::function<void()>& act) {
    Editor->SetDataLink(link);
    bool opened = false;
    guitest::OnModal(
        [&](QWidget*) {
          act();
          // If act left the window open it is rejected, so EditField can return.
          if (Form()->isVisible()) Form()->reject();
        },
        20000, &opened);
    EXPECT_TRUE(Editor->EditField());
    EXPECT_TRUE(opened);
    // Detached so the caller's link can go out of scope.
    Editor->SetDataLink(nullptr);
  }

  std::unique_ptr<QWidget> Owner;
  TProbeEditor* Editor = nullptr;
};

TEST_F(FieldEditForm, SaveChangesQuestionPostsOnYesDropsOnNoAndIsNotAskedWithoutChange) {
  // Each case sets what is typed, the answer to the save question and the bytes expected in the
  // row afterwards.
  const struct {
    const char* Name;
    QByteArray Typed;  // null: nothing typed
    QMessageBox::StandardButton Answer;
    QByteArray Stored;
  } cases[] = {
      {"yes posts", "typed", QMessageBox::Yes, "typed"},
      {"no drops", "typed", QMessageBox::No, "old"},
      {"nothing typed", QByteArray(), QMessageBox::Yes, "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {QByteArray("old")});
    QString asked;
    Edit(&link, [&] {
      EXPECT_EQ(Probe()->Shown, QByteArray("old"));
      Probe()->Typed = c.Typed;
      // Registered before the window closes; asked receives the question's text, and it stays
      // empty when no box appears.
      guitest::AnswerMessageBox(c.Answer, &asked, 500);
    });
    EXPECT_EQ(asked, c.Typed.isNull() ? QString() : QStringLiteral("Save Changes?"));
    EXPECT_EQ(link.Rows().constFirst(), c.Stored);
    // Only the Yes case posts, and it posts once.
    EXPECT_EQ(link.PostCount(), c.Stored == "typed" ? 1 : 0);
    EXPECT_FALSE(link.Editing());
    EXPECT_TRUE(Probe()->Shown.isNull());  // cleared after the edit
  }
}

TEST_F(FieldEditForm, PriorAndNextFollowTheFirstAndLastRow) {
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {"r1", "r2", "r3"});
  Edit(&link, [&] {
    QAction* prior = Action("actPrior");
    QAction* next = Action("actNext");
    EXPECT_FALSE(prior->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    next->trigger();
    EXPECT_EQ(Probe()->Shown, QByteArray("r2"));
    EXPECT_TRUE(prior->isEnabled());
    next->trigger();
    EXPECT_EQ(Probe()->Shown, QByteArray("r3"));
    EXPECT_TRUE(next->isEnabled());  // the data set does not know its end yet
    next->trigger();
    // The third Next stays on row 3 and only then finds the end, disabling Next.
    EXPECT_EQ(link.RecNo(), 3);
    EXPECT_EQ(Probe()->Shown, QByteArray("r3"));
    EXPECT_FALSE(next->isEnabled());
    prior->trigger();
    EXPECT_EQ(Probe()->Shown, QByteArray("r2"));
    EXPECT_TRUE(next->isEnabled());
  });
}

TEST_F(FieldEditForm, TypingThenNextAsksAndNoDropsTheTypingAndMovesOn) {
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftMemo, {"r1", "r2"});
  QString asked;
  Edit(&link, [&] {
    Probe()->Typed = "typed";
    // Set up before the trigger because the question appears inside it; No drops the typing yet
    // still moves to row 2.
    guitest::AnswerMessageBox(QMessageBox::No, &asked, 2000);
    Action("actNext")->trigger();
    EXPECT_EQ(Probe()->Shown, QByteArray("r2"));
  });
  EXPECT_EQ(asked, QStringLiteral("Save Changes?"));
  EXPECT_EQ(link.Rows(), (QList<QByteArray>{"r1", "r2"}));
}

TEST_F(FieldEditForm, ReadOnlyFieldSaysSoAndRefusesLoadUntilAWritableOneComes) {
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {"value"});
  const struct {
    bool ReadOnly;
    const char* Caption;
  } cases[] = {{true, "Column: Doc  (ReadOnly)"}, {false, "Column: Doc"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Caption);
    link.SetReadOnly(c.ReadOnly);
    Edit(&link, [&] {
      EXPECT_EQ(Form()->windowTitle(), QString::fromLatin1(c.Caption));
      EXPECT_EQ(Action("acLoad")->isEnabled(), !c.ReadOnly);
      EXPECT_TRUE(Action("acSave")->isEnabled());
    });
  }
  // The editor's own read-only flag counts as well as the field's.
  Editor->SetReadOnly(true);
  Edit(&link, [&] { EXPECT_FALSE(Action("acLoad")->isEnabled()); });
}

// Checked before any edit: the form is sized and built when the editor is made.
TEST_F(FieldEditForm, WindowHasItsSizeMenusAndATabPerViewerThatCouldBeMade) {
  EXPECT_EQ(Form()->size(), QSize(688, 426));
  QStringList menus;
  for (QAction* a : Form()->findChild<QMenuBar*>(QStringLiteral("MainMenu"))->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"File", "Edit", "View", "Search"}));
  QTabWidget* tabs = Form()->PageControl();
  // Three tabs, including the hidden one for the viewer that could not be made.
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("Probe"));
  EXPECT_TRUE(tabs->isTabVisible(0));
  EXPECT_FALSE(tabs->isTabVisible(1));
  EXPECT_EQ(tabs->tabText(2), QStringLiteral("Plain"));
  TDBViewFormSelector* selector = Editor->Selector();
  EXPECT_EQ(selector->Viewer(1), nullptr);
  EXPECT_EQ(selector->IndexOfViewer(TPlainProbeViewer::staticMetaObject), 2);
  EXPECT_EQ(selector->IndexOfViewer(TDBViewForm::staticMetaObject), 0);  // derived classes count
  // -1 when no registered viewer is or derives from the class.
  EXPECT_EQ(selector->IndexOfViewer(TMemoDBViewForm::staticMetaObject), -1);
  EXPECT_EQ(selector->FindViewer<TPlainProbeViewer>(), selector->Viewer(2));
  // Without a field there is nothing to show.
  EXPECT_FALSE(Editor->EditField());
}

TEST_F(FieldEditForm, ChangingTabCommitsTheOldViewerAndSearchFollowsTheActiveViewer) {
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {"value"});
  QAction* find = nullptr;
  QToolButton* findButton = nullptr;
  Edit(&link, [&] {
    find = Form()->findChild<QAction*>(QStringLiteral("mniSearchFind"));
    findButton = Form()->findChild<QToolButton*>(QStringLiteral("btnSearchFind"));
    EXPECT_TRUE(find->isEnabled());
    EXPECT_FALSE(Form()->findChild<QAction*>(QStringLiteral("mniSearchReplace"))->isEnabled());
    find->trigger();
    QTest::mouseClick(findButton, Qt::LeftButton);
    // The menu item and the tool button both reach the probe's find action.
    EXPECT_EQ(Probe()->Finds, 2);
    Probe()->Typed = "typed";
    const int commits = Probe()->Commits;
    // Leaving the probe's tab commits it, writing Typed into the field and marking it modified.
    Form()->PageControl()->setCurrentIndex(2);
    EXPECT_EQ(Probe()->Commits, commits + 1);
    EXPECT_TRUE(link.Modified());
    EXPECT_EQ(Form()->PageControl()->currentIndex(), 2);
    EXPECT_EQ(static_cast<TPlainProbeViewer*>(Editor->Selector()->Viewer(2))->DataLink(), &link);
    // The plain probe has no find action, so both search controls turn off.
    EXPECT_FALSE(find->isEnabled());
    EXPECT_FALSE(findButton->isEnabled());
    Form()->PageControl()->setCurrentIndex(0);
    // Back on the probe, Yes to the save question on close posts the typed value.
    guitest::AnswerMessageBox(QMessageBox::Yes, nullptr, 2000);
  });
  EXPECT_EQ(link.Rows().constFirst(), QByteArray("typed"));
}

// A 2 by 2 image encoded as PNG in memory; left(24) keeps the signature but no longer decodes.
QByteArray Png() {
  QImage image(2, 2, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The tab each kind of field opens on, with the real viewers.
TEST(ViewerSelection, FieldOpensOnTheTabItsTypeAndContentChoose) {
  guitest::App();
  QWidget owner;
  TCellvue lob(&owner);
  TStringEditor text(&owner);
  TBinaryEditor bytes(&owner);
  const struct {
    const char* Name;
    TFieldEditor* Editor;
    TFieldType Type;
    QByteArray Value;
    const char* Tab;
  } cases[] = {
      {"null blob", &lob, TFieldType::ftBlob, QByteArray(), "Hex"},
      {"null memo", &lob, TFieldType::ftMemo, QByteArray(), "Hex"},
      {"memo with rtf", &lob, TFieldType::ftMemo, "{\\rtf1 text}", "Rich"},
      {"plain memo", &lob, TFieldType::ftMemo, "plain text", "Text"},
      {"png blob", &lob, TFieldType::ftBlob, Png(), "Image"},
      {"png signature that does not decode", &lob, TFieldType::ftBlob, Png().left(24), "Hex"},
      {"pdf blob", &lob, TFieldType::ftBlob, "%PDF-1.4\n%%EOF\n", "PDF"},
      {"utf-8 text blob", &lob, TFieldType::ftBlob,
       "Gr\xC3\xBC\xC3\x9F"
       "e aus K\xC3\xB6ln",
       "Text"},
      {"json blob", &lob, TFieldType::ftBlob, "{\"a\": [1, 2]}", "JSON"},
      {"html blob", &lob, TFieldType::ftBlob, "<!DOCTYPE html><html></html>", "Html"},
      {"xml memo", &lob, TFieldType::ftMemo, "<?xml version=\"1.0\"?><a/>", "Xml"},
      {"wide xml", &lob, TFieldType::ftWideMemo, TextToWideBytes(QStringLiteral("<catalog><item/></catalog>")), "Xml"},
      {"wide text", &lob, TFieldType::ftWideMemo, TextToWideBytes(QStringLiteral("Grüße 日本")), "Text"},
      {"wide binary", &lob, TFieldType::ftWideMemo, QByteArray("r\0\0\0f\0", 6), "Hex"},
      {"string", &text, TFieldType::ftString, "{\\rtf1", "Text"},
      {"bytes", &bytes, TFieldType::ftVarBytes, "BM", "Hex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryFieldDataLink link(QStringLiteral("Doc"), c.Type, {c.Value});
    c.Editor->SetDataLink(&link);
    TDBViewFormSelector* selector = c.Editor->Selector();
    // The selector picks the tab from the field type and the value's content, for example a PNG
    // signature that does not decode falling back to Hex.
    selector->SelectViewer();
    EXPECT_EQ(selector->PageControl()->tabText(selector->PageControl()->currentIndex()), QString::fromLatin1(c.Tab));
    c.Editor->SetDataLink(nullptr);
  }
}

// The real Text tab in the edit window, a Windows-1252 value and typed
// characters it cannot hold: closing, stepping and changing the tab each ask
// once; going back keeps the window, the row, the tab and the typing; UTF-8
// then stores the value as UTF-8.
TEST(FieldEditWindowText, GoingBackFromTheQuestionKeepsTheWindowAndTheTyping) {
  guitest::App();
  // Bytes the Text tab shows as "Grüße", as checked below.
  const QByteArray cp1252(
      "Gr\xFC\xDF"
      "e");
  const QString typed = QString::fromUtf8("Grüße 日本");
  QWidget owner;
  TCellvue editor(&owner);
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftMemo, {cp1252, QByteArray("r2")});
  editor.SetDataLink(&link);
  QStringList asked;
  // Answers the next message box that matches: the edit window is modal
  // too, so the boxes are waited for by what they are.
  auto onBox = [](std::function<bool(QMessageBox*)> act) {
    // The poll is held by a shared pointer so each retry can schedule the next: up to 500 retries
    // 20 ms apart; act returning false keeps waiting.
    auto poll = std::make_shared<std::function<void(int)>>();
    *poll = [act, poll](int left) {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box && box->isVisible() && act(box)) return;
      if (left > 0) QTimer::singleShot(20, [poll, left] { (*poll)(left - 1); });
    };
    QTimer::singleShot(0, [poll] { (*poll)(500); });
  };
  auto answer = [&](const char* button) {
    onBox([&asked, button](QMessageBox* box) {
      // Only the unfit-characters box is answered and counted here.
      if (box->objectName() != QLatin1String("UnfitCharactersBox")) return false;
      asked << box->text();
      // The button is found by its object name.
      box->findChild<QAbstractButton*>(QString::fromLatin1(button))->click();
      return true;
    });
  };
  bool opened = false;
  guitest::OnModal(
      [&](QWidget*) {
        auto* form = static_cast<TCommonFieldEditForm*>(editor.EditForm());
        QTabWidget* tabs = form->PageControl();
        auto* text = qobject_cast<TMemoDBViewForm*>(editor.Selector()->GetActiveViewer());
        if (!text) {
          ADD_FAILURE() << "the field did not open on the Text tab";
          form->reject();
          return;
        }
        // Remembered to check that a refused tab change keeps this tab.
        const int textTab = tabs->currentIndex();
        EXPECT_EQ(text->Text(), QString::fromUtf8("Grüße"));
        text->Editor()->setFocus();
        QTest::keyClick(text->Editor(), Qt::Key_End);
        // End first, so the typed characters are appended after the loaded text.
        TypeText(text->Editor(), QString::fromUtf8(" 日本"));

        answer("btnGoBack");
        form->close();
        // Going back from the question keeps the window open.
        EXPECT_TRUE(form->isVisible());

        answer("btnGoBack");
        form->findChild<QAction*>(QStringLiteral("actNext"))->trigger();
        // Going back also keeps the row.
        EXPECT_EQ(link.RecNo(), 1);

        answer("btnGoBack");
        tabs->setCurrentIndex(textTab == 0 ? 1 : 0);
        EXPECT_EQ(tabs->currentIndex(), textTab);
        EXPECT_EQ(editor.Selector()->GetActiveViewer(), text);

        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(text->Text(), typed);
        // Until an answer stores it, the field keeps its original bytes.
        EXPECT_EQ(link.Bytes(), cp1252);
        // Storing as UTF-8 answers the unfit question; the save question that follows on close is
        // then answered Yes.
        answer("btnStoreUtf8");
        onBox([](QMessageBox* box) {
          if (box->text() != QLatin1String("Save Changes?")) return false;
          box->button(QMessageBox::Yes)->click();
          return true;
        });
        form->close();
      },
      20000, &opened);
  EXPECT_TRUE(editor.EditField());
  EXPECT_TRUE(opened);
  // Three go-backs and the final store-as-UTF-8 each saw one question.
  ASSERT_EQ(asked.size(), 4);
  for (const QString& question : asked)
    EXPECT_TRUE(question.contains(QString::fromUtf8("these characters: 日 本\n"))) << question.toStdString();
  EXPECT_EQ(link.Rows(), (QList<QByteArray>{typed.toUtf8(), QByteArray("r2")}));
  editor.SetDataLink(nullptr);
}

// The Edit menu acts on the text control that has the focus, the Text tab's
// editor here: Select All, Copy, Cut and Undo as its own keys would.
TEST(FieldEditWindowText, EditMenuActsOnTheFocusedTextControl) {
  guitest::App();
  QWidget owner;
  TStringEditor editor(&owner);
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftString, {QByteArray("some text")});
  editor.SetDataLink(&link);
  QString copied, afterCut, afterUndo;
  bool opened = false;
  guitest::OnModal(
      [&](QWidget*) {
        auto* form = static_cast<TCommonFieldEditForm*>(editor.EditForm());
        auto* text = qobject_cast<TMemoDBViewForm*>(editor.Selector()->GetActiveViewer());
        if (!text) {
          ADD_FAILURE() << "the field did not open on the Text tab";
          form->reject();
          return;
        }
        // Finds the item by its caption, accelerator marks included, in the Edit menu and triggers
        // it.
        auto command = [&](const char* caption) {
          for (QAction* menu : form->findChild<QMenuBar*>(QStringLiteral("MainMenu"))->actions())
            if (menu->text() == QLatin1String("Edit"))
              for (QAction* item : menu->menu()->actions())
                if (item->text() == QLatin1String(caption)) item->trigger();
        };
        form->activateWindow();
        // Waited for so the focus set next lands inside the form.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form));
        text->Editor()->setFocus();
        EXPECT_TRUE(form->isAncestorOf(QApplication::focusWidget()));
        // Cleared so the copied text can only come from the Copy command.
        QGuiApplication::clipboard()->clear();
        command("Select &All");
        command("&Copy");
        copied = QGuiApplication::clipboard()->text();
        command("Cu&t");
        afterCut = text->Text();
        command("&Undo");
        afterUndo = text->Text();
        // Any save question on close is answered No; the last check confirms nothing was stored.
        guitest::AnswerMessageBox(QMessageBox::No, nullptr, 2000);
        form->close();
      },
      20000, &opened);
  editor.EditField();
  EXPECT_TRUE(opened);
  EXPECT_EQ(copied, QStringLiteral("some text"));
  EXPECT_EQ(afterCut, QString());
  EXPECT_EQ(afterUndo, QStringLiteral("some text"));
  EXPECT_EQ(link.Rows(), QList<QByteArray>{QByteArray("some text")}) << "nothing was saved";
  editor.SetDataLink(nullptr);
}

TEST(StreamUtil, NullValueAndEmptyStreamStandForEachOther) {
  // A null value, bytes including a zero, and 70000 bytes.
  const QByteArray values[] = {QByteArray(), QByteArray("\x00\x01\xFF", 3), QByteArray(70000, 'x')};
  for (const QByteArray& value : values) {
    SCOPED_TRACE(value.size());
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    // Longer earlier content: the stream must end up exactly value.size() long and positioned at
    // 0.
    stream.write("previous content that is longer");
    ByteArrayToStream(value, &stream);
    EXPECT_EQ(stream.pos(), 0);
    EXPECT_EQ(stream.size(), value.size());
    const QByteArray back = StreamToByteArray(&stream);
    EXPECT_EQ(back, value);
    // A null value gives an empty stream, which reads back as null again.
    EXPECT_EQ(back.isNull(), value.isNull());
  }
  QBuffer empty;
  empty.open(QIODevice::ReadWrite);
  // An empty stream reads back as null, not merely empty.
  EXPECT_TRUE(StreamToByteArray(&empty).isNull());
}

}  // namespace

#include "test_FieldEditForm.moc"
