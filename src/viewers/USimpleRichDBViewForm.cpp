#include "viewers/USimpleRichDBViewForm.h"

#include "db/UContentKind.h"
#include "viewers/ULoadingPanel.h"
#include "viewers/UMemoDBViewForm.h"
#include "viewers/URtfReader.h"
#include "viewers/URtfWriter.h"

#include <QLabel>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

TSimpleRichDBViewForm::TSimpleRichDBViewForm(QWidget* parent)
    : TDBViewForm(parent), FEditor(new QTextEdit(this)), lblLongLines(new QLabel(this)),
      FLoadingPanel(new TLoadingPanel(this)) {
  FEditor->setObjectName(QStringLiteral("RichEdit"));
  QFont font(QStringLiteral("Tahoma"), 8);
  font.setStyleHint(QFont::SansSerif);
  FEditor->setFont(font);
  FEditor->setLineWrapMode(QTextEdit::WidgetWidth);
  // Shown only while a value's overlong lines are shown broken (ShowField).
  lblLongLines->setObjectName(QStringLiteral("lblLongLines"));
  lblLongLines->setWordWrap(true);
  lblLongLines->setContentsMargins(4, 2, 4, 2);
  lblLongLines->setVisible(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(lblLongLines);
  // A line above the editor: the editor stays in place at its width while
  // it fills, so the paragraphs are laid out once, as they come.
  layout->addWidget(FLoadingPanel);
  layout->addWidget(FEditor);
  connect(FLoadingPanel, &TLoadingPanel::BudgetSpent, this, [this] {
    ++FLoadGeneration;
    FLoader.Forget();
    FSource.reset();
    FEditor->setVisible(false);
  });
  connect(FEditor->document(), &QTextDocument::modificationChanged, this, &TSimpleRichDBViewForm::EditorModified);
}

TSimpleRichDBViewForm::~TSimpleRichDBViewForm() = default;

QString TSimpleRichDBViewForm::Caption() const { return QStringLiteral("Rich"); }

QString TSimpleRichDBViewForm::GetFileFilter() const {
  return QStringLiteral("Rich text file (*.rtf)|*.rtf|Txet file (*.txt)|*.txt|All (*.*)|*.*");
}

void TSimpleRichDBViewForm::LoadField(TFieldDataLink* link) {
  disconnect(FDataChanged);
  TDBViewForm::LoadField(link);
  // Bound to the field: another row, a cancelled edit or a file loaded into
  // the field shows at once.
  if (link) FDataChanged = connect(link, &TFieldDataLink::DataChanged, this, &TSimpleRichDBViewForm::ShowField);
  ShowField();
}

bool TSimpleRichDBViewForm::IsLoading() const { return FLoadingPanel->Loading(); }

bool TSimpleRichDBViewForm::BreakLongBlocks(QTextDocument* document, qsizetype limit, qsizetype piece) {
  bool broken = false;
  QTextCursor cursor(document);
  cursor.beginEditBlock();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    const int start = block.position();
    const int length = block.length() - 1;
    if (length <= limit) continue;
    broken = true;
    QList<int> cuts;
    for (int at = start + int(piece); at < start + length; at += int(piece))
      cuts << (document->characterAt(at).isLowSurrogate() ? at - 1 : at);
    // From the end: a break does not move the places before it.
    for (qsizetype i = cuts.size() - 1; i >= 0; --i) {
      cursor.setPosition(cuts[i]);
      cursor.insertBlock();
    }
    block = document->findBlock(start + length + int(cuts.size()) - 1);
  }
  cursor.endEditBlock();
  return broken;
}

void TSimpleRichDBViewForm::ShowField() {
  TFieldDataLink* link = DataLink();
  ++FLoadGeneration;
  FLoader.Forget();
  FSource.reset();
  FLoadingPanel->Finish();
  FEditor->setVisible(true);
  FLoading = true;
  QTextDocument* document = FEditor->document();
  document->setUndoRedoEnabled(false);
  FLongLines = false;
  if (!link || link->IsNull()) {
    document->clear();
  } else {
    // RTF is 7-bit with its own code page: it is read as bytes.
    const QByteArray bytes = link->AsSingleByte();
    if (LooksLikeRichText(bytes.left(10)) && TRtfReader::IsRtf(bytes)) {
      if (bytes.size() > ReadBesideSize) {
        document->clear();
        lblLongLines->setVisible(false);
        FEditor->setReadOnly(true);
        FLoadingPanel->Start(LoadBudgetMs);
        FLoading = false;
        struct TRead {
          std::unique_ptr<QTextDocument> Document;
          bool LongLines = false;
        };
        QThread* const window = thread();
        LoadBeside<std::shared_ptr<TRead>>(
            FLoader,
            [bytes, window] {
              auto read = std::make_shared<TRead>();
              read->Document = std::make_unique<QTextDocument>();
              TRtfReader::Read(bytes, read->Document.get());
              read->LongLines = BreakLongBlocks(read->Document.get(), LongLineLimit, LongLinePiece);
              read->Document->moveToThread(window);
              return read;
            },
            [this](std::shared_ptr<TRead> read) { TakeDocument(read->Document.release(), read->LongLines); });
        return;
      }
      TRtfReader::Read(bytes, document);
      FLongLines = BreakLongBlocks(document, LongLineLimit, LongLinePiece);
    } else {
      // A Windows line end is one paragraph break, not a break and a
      // stray carriage return.
      QString text = link->AsText();
      text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      // A line of a few hundred thousand characters would hold the window
      // for seconds while the control lays it out: it is shown in pieces,
      // read-only, so the pieces' breaks can never reach the field.
      const QString broken = TMemoDBViewForm::BreakLongLines(text, LongLineLimit, LongLinePiece);
      FLongLines = !broken.isNull();
      FEditor->setPlainText(FLongLines ? broken : text);
    }
  }
  FinishShowing(link);
}

void TSimpleRichDBViewForm::TakeDocument(QTextDocument* document, bool longLines) {
  FSource.reset(document);
  FSourceAt = 0;
  FStep = 1024;
  FLongLines = longLines;
  FLoading = true;
  QTextDocument* shown = FEditor->document();
  shown->clear();
  // The first paragraph's format; a step that starts a paragraph brings its
  // own.
  QTextCursor cursor(shown);
  cursor.setBlockFormat(document->begin().blockFormat());
  cursor.setBlockCharFormat(document->begin().charFormat());
  CopyNextStep();
}

void TSimpleRichDBViewForm::CopyNextStep() {
  QElapsedTimer clock;
  clock.start();
  const int end = FSource->characterCount() - 1;
  // Whole paragraphs: a paragraph given in two steps is laid out twice.
  int to = std::min(end, FSourceAt + FStep);
  if (to < end) {
    const QTextBlock block = FSource->findBlock(to);
    to = std::min(end, block.position() + block.length());
  }
  QTextCursor from(FSource.get());
  from.setPosition(FSourceAt);
  from.setPosition(to, QTextCursor::KeepAnchor);
  QTextCursor into(FEditor->document());
  into.movePosition(QTextCursor::End);
  into.insertFragment(from.selection());
  FSourceAt = to;
  if (FSourceAt < end) {
    // The next step sized by this one's time.
    const qint64 ms = std::max<qint64>(1, clock.elapsed());
    FStep = int(std::clamp<qint64>(FStep * StepMs / ms, 256, 1024 * 1024));
    const quint64 generation = FLoadGeneration;
    QTimer::singleShot(0, this, [this, generation] {
      if (generation == FLoadGeneration && FSource) CopyNextStep();
    });
    return;
  }
  FSource.reset();
  FLoadingPanel->Finish();
  FEditor->setVisible(true);
  FinishShowing(DataLink());
}

void TSimpleRichDBViewForm::FinishShowing(TFieldDataLink* link) {
  QTextDocument* document = FEditor->document();
  lblLongLines->setText(FLongLines ? TMemoDBViewForm::LongLinesNote(LongLineLimit, LongLinePiece) : QString());
  lblLongLines->setVisible(FLongLines);
  document->setUndoRedoEnabled(true);
  document->setModified(false);
  FEditor->setReadOnly(FLongLines || !link || link->ReadOnly());
  FLoading = false;
}

void TSimpleRichDBViewForm::EditorModified(bool modified) {
  if (!modified || FLoading) return;
  // The row enters the edit state as soon as the user changes the text,
  // so that leaving it asks whether to keep the change.
  if (TFieldDataLink* link = DataLink(); link && !link->Editing()) link->Edit();
}

void TSimpleRichDBViewForm::ClearView() {
  disconnect(FDataChanged);
  ++FLoadGeneration;
  FLoader.Forget();
  FSource.reset();
  FLoadingPanel->Finish();
  FEditor->setVisible(true);
  FLoading = true;
  FEditor->document()->clear();
  FEditor->document()->setModified(false);
  FLongLines = false;
  lblLongLines->setVisible(false);
  FLoading = false;
}

bool TSimpleRichDBViewForm::CommitEdit() {
  TFieldDataLink* link = DataLink();
  if (!link || FLongLines || !FEditor->document()->isModified() || !link->Editing()) return true;
  // The writer's output is ASCII with every other character escaped, so it
  // loses nothing in any form: the same bytes in every 8-bit column (no mark
  // in front of RTF, whatever form the value had) and one UTF-16 unit each
  // in a wide one.
  link->SetText(QString::fromLatin1(TRtfWriter::Write(FEditor->document())), TTextForm::Utf8);
  FEditor->document()->setModified(false);
  return true;
}
