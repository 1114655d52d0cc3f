#pragma once

#include "base/UBackgroundJob.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include "viewers/UXmlForm.h"

class TFieldDataLink;
class TLoadingPanel;

// Binds a TXmlForm to a field: loads the document when the field's value
// changes and writes the whole document back after every change, while the
// shown document is the one read from the linked field. An unchanged
// document is never written. What is written matches the declaration (see
// TXmlDocument::Bytes); a wide field gets UTF-16LE.
class TDBXmlEdit : public QWidget {
  Q_OBJECT
public:
  explicit TDBXmlEdit(QWidget* parent = nullptr);
  ~TDBXmlEdit() override;

  // Binds (and loads) or, given null, unbinds; the view keeps what it shows.
  void SetDataLink(TFieldDataLink* link);
  TFieldDataLink* DataLink() const { return FDataLink; }
  TXmlForm* Editor() const { return FEditor; }
  // The shown document was read from the linked field.
  bool Loaded() const { return FLoaded; }

  // How the shown document's bytes were read.
  const TXmlByteForm& ByteForm() const { return FEditor->XmlDocument()->ByteForm(); }

  // The data-change step; NULL, empty or unparsable shows an empty tree.
  // A value of more than LoadBesideSize bytes is read and parsed on a
  // worker thread while the tab shows "Loading…" (16 MB held the window for
  // 0.14 s); past LoadBudgetMs the tab gives up with the message.
  void LoadFromField();
  static constexpr qsizetype LoadBesideSize = 1024 * 1024;
  static constexpr int LoadBudgetMs = 10000;
  bool IsLoading() const;
  void WriteBack();
  // The bytes an edited document is written as; may switch the declaration
  // to UTF-8 (see TXmlDocument::Bytes).
  QByteArray DocumentBytes();

private:
  TXmlForm* FEditor = nullptr;
  TLoadingPanel* FLoadingPanel = nullptr;
  // Counts loads: a document parsed for an earlier one is dropped.
  TBackgroundJob FLoader{nullptr, TJobEnd::Detach};
  QPointer<TFieldDataLink> FDataLink;
  bool FLoaded = false;
  bool FSaving = false;
  bool FNotWritableWarned = false;
};
