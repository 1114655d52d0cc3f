/*
 * Keeps a TXmlForm in step with a field link. Each DataChanged reloads the document, and each
 * DocumentChanged from the editor writes the whole document back as bytes. Values up to
 * LoadBesideSize are decoded and parsed at once. Larger ones go through FLoader while
 * TLoadingPanel shows progress and the editor is disabled, and a spent budget drops the pending
 * load and hides the editor. FSaving keeps the editor's own write from reloading it, and FLoaded
 * gates write-back on a successful load.
 */
#include "viewers/UDBXmlEdit.h"

#include "db/UFieldDataLink.h"
#include "viewers/ULoadingPanel.h"

#include <QMessageBox>
#include <QVBoxLayout>

TDBXmlEdit::TDBXmlEdit(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DBXmlEdit"));
  FEditor = new TXmlForm(this);
  FLoadingPanel = new TLoadingPanel(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FLoadingPanel);
  layout->addWidget(FEditor);
  connect(FEditor, &TXmlForm::DocumentChanged, this, &TDBXmlEdit::WriteBack);
  // After the budget runs out, the worker's result is ignored and the editor stays hidden until
  // the next load shows it.
  connect(FLoadingPanel, &TLoadingPanel::BudgetSpent, this, [this] {
    FLoader.Forget();
    FEditor->setVisible(false);
  });
}

bool TDBXmlEdit::IsLoading() const { return FLoadingPanel->Loading(); }

TDBXmlEdit::~TDBXmlEdit() = default;

void TDBXmlEdit::SetDataLink(TFieldDataLink* link) {
  // Disconnecting the old link stops changes in the previous field from reloading this view.
  if (FDataLink) disconnect(FDataLink, nullptr, this, nullptr);
  FDataLink = link;
  // With a null link the view keeps its content, but FLoaded stays false, so WriteBack writes
  // nothing.
  FLoaded = false;
  if (!link) return;
  connect(link, &TFieldDataLink::DataChanged, this, &TDBXmlEdit::LoadFromField);
  LoadFromField();
}

void TDBXmlEdit::LoadFromField() {
  // DataChanged raised while WriteBack is storing bytes is ignored, so the edited document is not
  // reparsed from its own write.
  if (!FDataLink || FSaving) return;
  // Any pending background load is dropped, so an earlier value's document is never shown for this
  // one.
  FLoader.Forget();
  FLoadingPanel->Finish();
  FEditor->setVisible(true);
  FEditor->setEnabled(true);
  FLoaded = false;
  FNotWritableWarned = false;
  // A non-LOB field type is treated as empty.
  const QByteArray bytes = IsLobType(FDataLink->FieldType()) ? FDataLink->Bytes() : QByteArray();
  if (bytes.isEmpty()) {
    // NULL or empty: nothing to show, and not another row's document.
    FEditor->Clear();
    return;
  }
  const bool wide = TFieldDataLink::IsWideType(FDataLink->FieldType());
  // For example, exactly 1,048,576 bytes load on the spot, and 1,048,577 go to the worker.
  if (bytes.size() <= LoadBesideSize) {
    const TXmlText text = ReadXmlBytes(bytes, wide);
    FEditor->XmlDocument()->SetByteForm(text.Form);
    FLoaded = FEditor->LoadDocument(text.Utf8);
    return;
  }
  // Nothing of the previous document can be changed meanwhile.
  FEditor->Clear();
  FEditor->setEnabled(false);
  FLoadingPanel->Start(LoadBudgetMs);
  struct TRead {
    TXmlByteForm Form;
    TXmlParsed Parsed;
  };
  // The first lambda uses only the copied bytes and the wide flag, none of this object's members.
  // The second receives its result and updates the panel and the editor.
  LoadBeside<std::shared_ptr<TRead>>(
      FLoader,
      [bytes, wide] {
        auto read = std::make_shared<TRead>();
        const TXmlText text = ReadXmlBytes(bytes, wide);
        read->Form = text.Form;
        read->Parsed = TXmlForm::ParseDocument(text.Utf8);
        return read;
      },
      [this](std::shared_ptr<TRead> read) {
        FLoadingPanel->Finish();
        FEditor->setEnabled(true);
        FEditor->XmlDocument()->SetByteForm(read->Form);
        FLoaded = FEditor->ShowDocument(std::move(read->Parsed));
      });
}

void TDBXmlEdit::WriteBack() {
  // Nothing is written until a load has succeeded, or when the field is read-only.
  if (!FLoaded || !FDataLink || FDataLink->ReadOnly()) return;
  const QString notWritable = ByteForm().NotWritable;
  if (!notWritable.isEmpty()) {
    // The warning appears once per loaded value. LoadFromField resets the flag.
    if (!FNotWritableWarned) {
      FNotWritableWarned = true;
      QMessageBox::information(this, QStringLiteral("Information"),
                               notWritable + QStringLiteral(" Changes stay in this view and are not stored."));
    }
    return;
  }
  const QByteArray bytes = DocumentBytes();
  // FSaving is set only around SetBytes. If Edit fails, nothing is written and no message is
  // shown.
  FSaving = true;
  if (FDataLink->Edit()) FDataLink->SetBytes(bytes);
  FSaving = false;
}

QByteArray TDBXmlEdit::DocumentBytes() { return FEditor->XmlDocument()->Bytes(); }
