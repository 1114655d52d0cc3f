#include "viewers/USimpleRichDBViewForm.h"

#include "base/URttiUtil.h"
#include "db/UContentKind.h"
#include "viewers/URtfReader.h"
#include "viewers/URtfWriter.h"

#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

CORVALEN_REGISTER_COMPONENT(USimpleRichDBViewForm, TSimpleRichDBViewForm, TDBViewForm);

TSimpleRichDBViewForm::TSimpleRichDBViewForm(QWidget* parent) : TDBViewForm(parent), FEditor(new QTextEdit(this)) {
  FEditor->setObjectName(QStringLiteral("RichEdit"));
  QFont font(QStringLiteral("Tahoma"), 8);
  font.setStyleHint(QFont::SansSerif);
  FEditor->setFont(font);
  FEditor->setLineWrapMode(QTextEdit::WidgetWidth);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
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
      FEditor->setPlainText(text);
    }
  }
  document->setUndoRedoEnabled(true);
  document->setModified(false);
  FEditor->setReadOnly(!link || link->ReadOnly());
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
  FLoading = false;
}

bool TSimpleRichDBViewForm::CommitEdit() {
  TFieldDataLink* link = DataLink();
  if (!link || !FEditor->document()->isModified() || !link->Editing()) return true;
  // The writer's output is ASCII with every other character escaped, so it
  // loses nothing in any form: the same bytes in every 8-bit column (no mark
  // in front of RTF, whatever form the value had) and one UTF-16 unit each
  // in a wide one.
  link->SetText(QString::fromLatin1(TRtfWriter::Write(FEditor->document())), TTextForm::Utf8);
  FEditor->document()->setModified(false);
  return true;
}
