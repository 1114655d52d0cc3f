#include "viewers/USimpleRichDBViewForm.h"

#include "db/UContentKind.h"
#include "viewers/UMemoDBViewForm.h"
#include "viewers/URtfReader.h"
#include "viewers/URtfWriter.h"

#include <QLabel>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

TSimpleRichDBViewForm::TSimpleRichDBViewForm(QWidget* parent)
    : TDBViewForm(parent), FEditor(new QTextEdit(this)), lblLongLines(new QLabel(this)) {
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
  layout->addWidget(FEditor);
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

void TSimpleRichDBViewForm::ShowField() {
  TFieldDataLink* link = DataLink();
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
      TRtfReader::Read(bytes, document);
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
