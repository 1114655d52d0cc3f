#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
#include "viewers/UDBViewFormSelector.h"
#include "db/UFieldDataLink.h"
#include "viewers/UFieldEditForm.h"

// Edits one field of the current row in a modal window. The editor is made
// once with its window and its viewers (the owner, usually a query window,
// keeps it); for each edit the owner hands it the field's data link and
// read-only state, calls EditField, and takes the link back.
class TFieldEditor : public QObject {
  Q_OBJECT
public:
  ~TFieldEditor() override;

  // The field; null detaches the editor.
  void SetDataLink(TFieldDataLink* link);
  TFieldDataLink* DataLink() const { return FDataLink; }
  void SetReadOnly(bool readOnly);
  bool ReadOnly() const { return FReadOnly; }

  // Shows the field in the edit window; false when there is no field.
  bool EditField();

  TFieldEditForm* EditForm() const { return FEditForm; }
  TDBViewFormSelector* Selector() const { return FSelector; }

protected:
  // The owner is the window the edit window belongs to and is centred on.
  explicit TFieldEditor(QWidget* owner);
  // Makes the selector, the window and the viewers; each subclass calls it
  // at the end of its constructor (the makers are virtual).
  void Initialize();
  virtual void CreateEditForm() = 0;
  virtual void CreateSelector() = 0;

  QWidget* Owner() const { return FOwner; }

  QPointer<TFieldEditForm> FEditForm;
  TDBViewFormSelector* FSelector = nullptr;  // owned (child)

private:
  QPointer<QWidget> FOwner;
  QPointer<TFieldDataLink> FDataLink;
  bool FReadOnly = false;
};
