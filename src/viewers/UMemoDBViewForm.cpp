#include "viewers/UMemoDBViewForm.h"

#include "base/UTextRule.h"
#include "base/UException.h"
#include "base/URegistry.h"
#include "viewers/ULoadingPanel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QLabel>
#include <QVBoxLayout>

#include <cstddef>
#include <memory>
#include <utility>
#include <Qsci/qsciscintilla.h>

TTextSearchDialog::TTextSearchDialog(TMode mode, QWidget* parent) : QDialog(parent), FMode(mode) {
  setWindowTitle(mode == TMode::Find ? QStringLiteral("Find") : QStringLiteral("Replace"));
  setObjectName(mode == TMode::Find ? QStringLiteral("FindDialog") : QStringLiteral("ReplaceDialog"));
  auto* fields = new QFormLayout;
  edtFind = new QLineEdit(this);
  edtFind->setObjectName(QStringLiteral("edtFind"));
  fields->addRow(QStringLiteral("Fi&nd what:"), edtFind);
  if (mode == TMode::Replace) {
    edtReplace = new QLineEdit(this);
    edtReplace->setObjectName(QStringLiteral("edtReplace"));
    fields->addRow(QStringLiteral("Re&place with:"), edtReplace);
  }
  chkMatchCase = new QCheckBox(QStringLiteral("Match &case"), this);
  chkWholeWord = new QCheckBox(QStringLiteral("Match &whole word only"), this);
  auto* options = new QVBoxLayout;
  options->addWidget(chkWholeWord);
  options->addWidget(chkMatchCase);

  auto* buttons = new QVBoxLayout;
  btnFindNext = new QPushButton(QStringLiteral("&Find Next"), this);
  btnFindNext->setDefault(true);
  buttons->addWidget(btnFindNext);
  connect(btnFindNext, &QPushButton::clicked, this, &TTextSearchDialog::FindNextClicked);
  if (mode == TMode::Replace) {
    btnReplace = new QPushButton(QStringLiteral("&Replace"), this);
    btnReplaceAll = new QPushButton(QStringLiteral("Replace &All"), this);
    buttons->addWidget(btnReplace);
    buttons->addWidget(btnReplaceAll);
    connect(btnReplace, &QPushButton::clicked, this, &TTextSearchDialog::ReplaceClicked);
    connect(btnReplaceAll, &QPushButton::clicked, this, &TTextSearchDialog::ReplaceAllClicked);
  }
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  buttons->addStretch();

  auto* left = new QVBoxLayout;
  left->addLayout(fields);
  auto* lower = new QHBoxLayout;
  lower->addLayout(options);
  if (mode == TMode::Find) {
    auto* direction = new QGroupBox(QStringLiteral("Direction"), this);
    rbUp = new QRadioButton(QStringLiteral("&Up"), direction);
    rbDown = new QRadioButton(QStringLiteral("&Down"), direction);
    rbDown->setChecked(true);
    auto* directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(rbUp);
    directionLayout->addWidget(rbDown);
    lower->addWidget(direction);
  }
  left->addLayout(lower);
  left->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(buttons);
}

QString TTextSearchDialog::FindText() const { return edtFind->text(); }

QString TTextSearchDialog::ReplaceText() const { return edtReplace ? edtReplace->text() : QString(); }

TTextSearch TTextSearchDialog::Options() const {
  TTextSearch options;
  options.MatchCase = chkMatchCase->isChecked();
  options.WholeWord = chkWholeWord->isChecked();
  options.Down = !rbUp || !rbUp->isChecked();
  return options;
}

namespace {

QString DefaultFamily(const QString& wanted) {
  if (QFontDatabase::hasFamily(wanted)) return wanted;
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

}  // namespace

// The editor component's interface for filling a document on another
// thread (SCI_CREATELOADER); its header is not installed with the widget.
// Outside the anonymous namespace: the compiler must not conclude that a
// class only this file could implement has no implementation.
class TScintillaLoader {
public:
  virtual int Release() = 0;
  // 0 when the data went in.
  virtual int AddData(const char* data, std::ptrdiff_t length) = 0;
  // The filled document, to be set with SCI_SETDOCPOINTER.
  virtual void* ConvertToDocument() = 0;

protected:
  ~TScintillaLoader() = default;
};

namespace {

// A document filled beside the window; dropped unless the window took it.
struct TLoadedText {
  explicit TLoadedText(TScintillaLoader* loader) : Loader(loader) {}
  TLoadedText(const TLoadedText&) = delete;
  TLoadedText& operator=(const TLoadedText&) = delete;
  ~TLoadedText() {
    if (Loader) Loader->Release();
  }
  TScintillaLoader* Take() { return std::exchange(Loader, nullptr); }
  TScintillaLoader* Loader;
  bool LongLines = false;
  bool Failed = false;
};

}  // namespace

TMemoDBViewForm::TMemoDBViewForm(QWidget* parent) : TDBViewForm(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  memText = new QsciScintilla(this);
  memText->setObjectName(QStringLiteral("memText"));
  memText->setUtf8(true);
  for (int margin = 0; margin < 5; ++margin) memText->setMarginWidth(margin, 0);
  memText->setWrapMode(QsciScintilla::WrapNone);
  memText->setEolMode(QsciScintilla::EolWindows);  // a new line typed is CR LF, as the values carry
  memText->SendScintilla(QsciScintilla::SCI_SETSCROLLWIDTHTRACKING, 1);
  memText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Shown only while a value's overlong lines are shown broken (ShowText).
  lblLongLines = new QLabel(this);
  lblLongLines->setObjectName(QStringLiteral("lblLongLines"));
  lblLongLines->setWordWrap(true);
  lblLongLines->setContentsMargins(4, 2, 4, 2);
  lblLongLines->setVisible(false);
  layout->addWidget(lblLongLines);
  FLoadingPanel = new TLoadingPanel(this);
  layout->addWidget(FLoadingPanel, 1);
  layout->addWidget(memText);
  connect(FLoadingPanel, &TLoadingPanel::BudgetSpent, this, [this] {
    CancelLoading();
    memText->setVisible(false);
  });
  connect(memText, &QsciScintilla::textChanged, this, &TMemoDBViewForm::memTextChanged);

  const QString stored = ReadRegString(FontKey(), QStringLiteral("font"));
  if (!stored.isEmpty()) FontTextFromString(stored, FFontText);
  ApplyFont();

  auto* actFind = new QAction(QStringLiteral("&Find..."), this);
  actFind->setObjectName(QStringLiteral("actFind"));
  actFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  actFind->setToolTip(QStringLiteral("Find"));
  actFind->setStatusTip(QStringLiteral("Finds the specified text"));
  connect(actFind, &QAction::triggered, this, &TMemoDBViewForm::actFindExecute);
  auto* actFindNext = new QAction(QStringLiteral("Find &Next"), this);
  actFindNext->setObjectName(QStringLiteral("actFindNext"));
  actFindNext->setShortcut(QKeySequence(Qt::Key_F3));
  actFindNext->setToolTip(QStringLiteral("Find Next"));
  actFindNext->setStatusTip(QStringLiteral("Repeats the last find"));
  connect(actFindNext, &QAction::triggered, this, &TMemoDBViewForm::actFindNextExecute);
  auto* actReplace = new QAction(QStringLiteral("&Replace"), this);
  actReplace->setObjectName(QStringLiteral("actReplace"));
  actReplace->setToolTip(QStringLiteral("Replace"));
  actReplace->setStatusTip(QStringLiteral("Replaces specific text with different text"));
  connect(actReplace, &QAction::triggered, this, &TMemoDBViewForm::actReplaceExecute);
  for (QAction* action : {actFind, actFindNext, actReplace}) {
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
  }
  FFindAction = actFind;
  FFindNextAction = actFindNext;
  FReplaceAction = actReplace;
}

TMemoDBViewForm::~TMemoDBViewForm() = default;

QString TMemoDBViewForm::GetFileFilter() const { return QStringLiteral("Text file (*.txt)|*.txt|All (*.*)|*.*"); }

void TMemoDBViewForm::ApplyFont() {
  TFontText shown = FFontText;
  shown.Name = DefaultFamily(FFontText.Name.isEmpty() ? QStringLiteral("Tahoma") : FFontText.Name);
  const QFont font = FontTextToQFont(shown, memText->font());
  memText->setFont(font);
  const QColor color = FontTextColor(FFontText);
  memText->setColor(color.isValid() ? color : palette().color(QPalette::Text));
}

QString TMemoDBViewForm::LongLinesNote(qsizetype limit, qsizetype piece) {
  return QStringLiteral(
             "Lines longer than %L1 characters are shown in pieces of %L2, read-only. Use Load and Save to "
             "change this value.")
      .arg(limit)
      .arg(piece);
}

QString TMemoDBViewForm::BreakLongLines(const QString& text, qsizetype limit, qsizetype piece) {
  qsizetype longest = 0;
  qsizetype run = 0;
  for (const QChar c : text) {
    run = (c == QLatin1Char('\r') || c == QLatin1Char('\n')) ? 0 : run + 1;
    longest = qMax(longest, run);
  }
  if (longest <= limit) return QString();
  QString shown;
  shown.reserve(text.size() + text.size() / piece + 1);
  run = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      run = 0;
    } else if (run >= piece && !c.isLowSurrogate()) {
      shown += QLatin1Char('\n');
      run = 0;
    }
    shown += c;
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) ++run;
  }
  return shown;
}

void TMemoDBViewForm::CancelLoading() { FLoader.Forget(); }

bool TMemoDBViewForm::IsLoading() const { return FLoadingPanel->Loading(); }

void TMemoDBViewForm::ShowText(const QString& text) {
  CancelLoading();
  FLoadingPanel->Finish();
  memText->setVisible(true);
  FShowing = true;
  memText->setReadOnly(false);
  // The editor lays out a whole line before it paints any of it: a value
  // that is one line of millions of characters would hold the window for a
  // minute. Such lines are shown in pieces, read-only, so the first screen
  // comes at once and the pieces' breaks can never reach the field.
  const QString broken = BreakLongLines(text, LongLineLimit, LongLinePiece);
  FLongLines = !broken.isNull();
  // A value of many megabytes: no undo copy of the old and the new text.
  memText->SendScintilla(QsciScintilla::SCI_SETUNDOCOLLECTION, 0);
  memText->SendScintilla(QsciScintilla::SCI_CLEARALL);
  // Appended with its length: a value may hold NUL characters, which the
  // plain setText would cut at.
  const QByteArray utf8 = (FLongLines ? broken : text).toUtf8();
  if (!utf8.isEmpty())
    memText->SendScintilla(QsciScintilla::SCI_APPENDTEXT, static_cast<unsigned long>(utf8.size()), utf8.constData());
  FinishShowing();
}

void TMemoDBViewForm::FinishShowing() {
  lblLongLines->setText(FLongLines ? LongLinesNote(LongLineLimit, LongLinePiece) : QString());
  lblLongLines->setVisible(FLongLines);
  memText->SendScintilla(QsciScintilla::SCI_SETUNDOCOLLECTION, 1);
  memText->SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
  memText->setModified(false);
  // The caret to the start without scrolling it into view: that lays out
  // the whole first line, which takes minutes for a long line of mixed
  // scripts. The view is at the start already.
  memText->SendScintilla(QsciScintilla::SCI_SETEMPTYSELECTION, 0UL);
  memText->SendScintilla(QsciScintilla::SCI_SETFIRSTVISIBLELINE, 0UL);
  memText->SendScintilla(QsciScintilla::SCI_SETXOFFSET, 0UL);
  memText->setReadOnly(FLongLines || !DataLink() || DataLink()->ReadOnly());
  memText->setVisible(true);
  FLoadingPanel->Finish();
  FReplaceAction->setEnabled(DataLink() && !DataLink()->ReadOnly() && !FLongLines);
  FShowing = false;
}

void TMemoDBViewForm::ShowField() {
  TFieldDataLink* link = DataLink();
  const QByteArray bytes = link && !link->IsNull() ? link->Bytes() : QByteArray();
  if (bytes.size() <= LoadBesideSize) {
    ShowText(link ? link->AsText() : QString());
    return;
  }
  CancelLoading();
  FShowing = true;
  memText->SendScintilla(QsciScintilla::SCI_SETUNDOCOLLECTION, 0);
  memText->SendScintilla(QsciScintilla::SCI_CLEARALL);
  // Hidden until it holds the whole value: nobody types into a part.
  memText->setVisible(false);
  lblLongLines->setVisible(false);
  FReplaceAction->setEnabled(false);
  FLoadingPanel->Start(LoadBudgetMs);
  // The editor's document is made beside the window too, by the editor
  // component's own loader for that (its line index included); the window
  // then only swaps it in. Given to the editor piece by piece instead, each
  // piece took time of the whole document's size.
  auto* loader = reinterpret_cast<TScintillaLoader*>(memText->SendScintilla(
      QsciScintilla::SCI_CREATELOADER, static_cast<unsigned long>(bytes.size() + bytes.size() / 2),
      long(QsciScintilla::SC_DOCUMENTOPTION_STYLES_NONE)));
  if (!loader) {
    FLoadingPanel->Finish();
    ShowText(link->AsText());
    return;
  }
  const bool wide = TFieldDataLink::IsWideType(link->FieldType());
  LoadBeside<std::shared_ptr<TLoadedText>>(
      FLoader,
      [bytes, wide, loader] {
        auto loaded = std::make_shared<TLoadedText>(loader);
        const QString text = wide ? WideBytesToText(bytes) : DecodeText(bytes).Text;
        const QString broken = BreakLongLines(text, LongLineLimit, LongLinePiece);
        loaded->LongLines = !broken.isNull();
        const QByteArray utf8 = (broken.isNull() ? text : broken).toUtf8();
        loaded->Failed = loader->AddData(utf8.constData(), utf8.size()) != 0;
        return loaded;
      },
      [this](std::shared_ptr<TLoadedText> loaded) {
        if (loaded->Failed) {
          ShowText(DataLink() ? DataLink()->AsText() : QString());
          return;
        }
        void* document = loaded->Take()->ConvertToDocument();
        memText->SendScintilla(QsciScintilla::SCI_SETDOCPOINTER, 0UL, document);
        // The editor holds it now.
        memText->SendScintilla(QsciScintilla::SCI_RELEASEDOCUMENT, 0UL, document);
        // What the editor set on its first document holds for this one.
        memText->setUtf8(true);
        memText->setEolMode(QsciScintilla::EolWindows);
        memText->setReadOnly(false);
        FLongLines = loaded->LongLines;
        FinishShowing();
      });
}

void TMemoDBViewForm::LoadField(TFieldDataLink* link) {
  ClearView();
  TDBViewForm::LoadField(link);
  if (link) FDataChanged = connect(link, &TFieldDataLink::DataChanged, this, &TMemoDBViewForm::ShowField);
  ShowField();
}

void TMemoDBViewForm::ClearView() {
  disconnect(FDataChanged);
  TDBViewForm::LoadField(nullptr);
  ShowText(QString());
}

void TMemoDBViewForm::memTextChanged() {
  if (FShowing) return;
  // The first keystroke puts the row into the edit state, as a data-bound
  // control does; a row that cannot be edited keeps the control read-only.
  TFieldDataLink* link = DataLink();
  if (link && !link->Editing()) link->Edit();
}

QString TMemoDBViewForm::Text() const {
  // Read by length: the editor's own text() stops at the first NUL.
  const long length = memText->SendScintilla(QsciScintilla::SCI_GETLENGTH);
  QByteArray utf8(length + 1, Qt::Uninitialized);
  memText->SendScintilla(QsciScintilla::SCI_GETTEXT, static_cast<unsigned long>(length + 1), utf8.data());
  utf8.truncate(length);
  return QString::fromUtf8(utf8);
}

bool TMemoDBViewForm::CommitEdit() {
  TFieldDataLink* link = DataLink();
  if (!link || FLongLines || !memText->isModified() || !link->Editing()) return true;
  if (!StoreText(Text())) return false;
  memText->setModified(false);
  return true;
}

QStringList TMemoDBViewForm::SplitLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i) {
    const QChar c = text[i];
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
    lines << text.mid(start, i - start);
    if (c == QLatin1Char('\r') && i + 1 < size && text[i + 1] == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  if (start < size) lines << text.mid(start);
  return lines;
}

void TMemoDBViewForm::SaveFieldToFile(const QString& fileName) {
  TFieldDataLink* link = DataLink();
  if (!link) return;
  // What the user typed is what the user saves.
  if (!CommitEdit()) return;
  QString text;
  for (const QString& line : SplitLines(link->AsText())) text += line + QLatin1String("\r\n");
  // A wide value has no 8-bit form of its own: the file takes UTF-8.
  const TTextForm form = TFieldDataLink::IsWideType(link->FieldType()) ? TTextForm::Utf8 : link->TextForm();
  WriteWholeFile(fileName, EncodeText(text, form));
  ShowSaved(fileName);
}

void TMemoDBViewForm::LoadFieldFromFile(const QString& fileName) {
  TFieldDataLink* link = DataLink();
  if (!link) return;
  if (!link->Edit()) throw Exception(QStringLiteral("Cannot modify a read-only field: %1").arg(link->FieldName()));
  const QString contents = DecodeText(ReadWholeFile(fileName)).Text;
  QString text;
  for (const QString& line : SplitLines(contents)) text += line + QLatin1String("\r\n");
  // The value keeps its form, not the file's: the column's readers expect
  // the form its values are in, and a file's form is often only where it
  // was written.
  StoreText(text);
  ShowField();
}

void TMemoDBViewForm::ChooseFont() {
  QFontDialog dialog(memText->font(), this);
  dialog.setObjectName(QStringLiteral("FontDialog"));
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted) return;
  QFontToFontText(dialog.selectedFont(), FFontText);
  ApplyFont();
  WriteRegString(FontKey(), QStringLiteral("font"), FontTextToString(FFontText, true));
}

bool TMemoDBViewForm::FindText(const QString& text, const TTextSearch& options) {
  FLastFind = text;
  FLastOptions = options;
  FHasLastFind = !text.isEmpty();
  if (!FHasLastFind) return false;
  int line = -1;
  int index = -1;
  if (!options.Down && memText->hasSelectedText()) {
    // Searching up starts before the selection, not inside it.
    int lineTo = 0;
    int indexTo = 0;
    memText->getSelection(&line, &index, &lineTo, &indexTo);
  }
  return memText->findFirst(text, false, options.MatchCase, options.WholeWord, false, options.Down, line, index);
}

bool TMemoDBViewForm::FindNext() {
  if (!FHasLastFind) return false;
  return FindText(FLastFind, FLastOptions);
}

int TMemoDBViewForm::ReplaceText(const QString& text, const QString& replacement, const TTextSearch& options,
                                 bool all) {
  if (text.isEmpty() || memText->isReadOnly()) return 0;
  FLastFind = text;
  FLastOptions = options;
  FLastOptions.Down = true;
  FHasLastFind = true;
  int replaced = 0;
  if (all) {
    memText->beginUndoAction();
    bool found = memText->findFirst(text, false, options.MatchCase, options.WholeWord, false, true, 0, 0, false);
    while (found) {
      memText->replace(replacement);
      ++replaced;
      found = memText->findNext();
    }
    memText->endUndoAction();
    return replaced;
  }
  const Qt::CaseSensitivity cs = options.MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
  if (memText->hasSelectedText() && memText->selectedText().compare(text, cs) == 0) {
    memText->replaceSelectedText(replacement);
    ++replaced;
  }
  memText->findFirst(text, false, options.MatchCase, options.WholeWord, false, true);
  return replaced;
}

void TMemoDBViewForm::actFindExecute() {
  if (!FFindDialog) {
    FFindDialog = new TTextSearchDialog(TTextSearchDialog::TMode::Find, this);
    connect(FFindDialog, &TTextSearchDialog::FindNextClicked, this, [this] {
      if (!FindText(FFindDialog->FindText(), FFindDialog->Options())) QApplication::beep();
    });
  }
  if (memText->hasSelectedText() && !memText->selectedText().contains(QLatin1Char('\n')))
    FFindDialog->edtFind->setText(memText->selectedText());
  FFindDialog->show();
  FFindDialog->raise();
  FFindDialog->activateWindow();
}

void TMemoDBViewForm::actFindNextExecute() {
  // Nothing looked for yet: ask what to look for.
  if (!FHasLastFind) {
    actFindExecute();
    return;
  }
  if (!FindNext()) QApplication::beep();
}

void TMemoDBViewForm::actReplaceExecute() {
  if (!FReplaceDialog) {
    FReplaceDialog = new TTextSearchDialog(TTextSearchDialog::TMode::Replace, this);
    connect(FReplaceDialog, &TTextSearchDialog::FindNextClicked, this, [this] {
      if (!FindText(FReplaceDialog->FindText(), FReplaceDialog->Options())) QApplication::beep();
    });
    connect(FReplaceDialog, &TTextSearchDialog::ReplaceClicked, this, [this] {
      ReplaceText(FReplaceDialog->FindText(), FReplaceDialog->ReplaceText(), FReplaceDialog->Options(), false);
    });
    connect(FReplaceDialog, &TTextSearchDialog::ReplaceAllClicked, this, [this] {
      ReplaceText(FReplaceDialog->FindText(), FReplaceDialog->ReplaceText(), FReplaceDialog->Options(), true);
    });
  }
  FReplaceDialog->show();
  FReplaceDialog->raise();
  FReplaceDialog->activateWindow();
}
