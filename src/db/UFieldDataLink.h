#pragma once

#include "base/UTextRule.h"
#include "db/UFieldType.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

// One field of the current row of a data set, as the field editors and their
// viewers see it: the value, the edit state of the row and stepping through
// the rows. The query window gives one over its result; tests and results
// held in memory use TMemoryFieldDataLink.
//
// The value is kept as the column stores it (Bytes): an 8-bit or binary
// column's bytes, a wide text column's UTF-16LE bytes. Bytes become text by
// the one text rule (UTextRule), and text goes back in the form it was read
// in. QByteArray is implicitly shared, so handing the
// value to a viewer does not copy it: a 300 MB value is held once.
//
// Stepping follows the data set rules the edit window relies on: Bof and Eof
// become true only when a step tried to pass the first or last row (the row
// stays), and any successful move clears them.
class TFieldDataLink : public QObject {
  Q_OBJECT
public:
  explicit TFieldDataLink(QObject* parent = nullptr) : QObject(parent) {}
  ~TFieldDataLink() override = default;

  // The field.
  virtual QString FieldName() const = 0;
  virtual TFieldType FieldType() const = 0;
  virtual bool IsNull() const = 0;
  virtual QByteArray Bytes() const = 0;

  // The text form: wide kinds read as UTF-16LE, every other kind by the
  // text rule.
  QString AsText() const;
  // The form the current value reads in (UTF-16 LE for wide kinds, which
  // carry no mark); an empty or NULL value takes UTF-8, which holds any text.
  TTextForm TextForm() const;
  // The characters of text that the current value's form cannot hold:
  // SetText(text) would write them as '?'. Empty for wide kinds.
  QString UnfitCharacters(const QString& text) const;
  // The bytes for byte-oriented formats such as RTF: the value's bytes, a
  // wide value converted to Windows-1252 (whose RTF is ASCII).
  QByteArray AsSingleByte() const;
  static bool IsWideType(TFieldType type);

  // Editing. ReadOnly: the data set or the link refuses changes. Editing:
  // the row is in the edit state and the field can be changed. Edit puts the
  // row into the edit state and says whether it is editing afterwards.
  virtual bool ReadOnly() const = 0;
  virtual bool Editing() const = 0;
  virtual bool Edit() = 0;
  // Replace the value; only while Editing (else an EDAError-free no-op that
  // returns false). SetText stores the text in the form the value was read
  // in, so an unedited text gives back its bytes; with a form, in that form
  // (byte-order mark included). Wide kinds always take UTF-16LE.
  virtual bool SetBytes(const QByteArray& bytes) = 0;
  virtual bool SetNull() = 0;
  bool SetText(const QString& text);
  bool SetText(const QString& text, TTextForm form);
  // Whether the field was changed since the row entered the edit state.
  virtual bool Modified() const = 0;

  // The data set.
  virtual int RecNo() const = 0;  // 1-based; 0 when there are no rows
  virtual int RecordCount() const = 0;
  virtual bool Bof() const = 0;
  virtual bool Eof() const = 0;
  virtual void Prior() = 0;
  virtual void Next() = 0;
  // Writes the row in edit; false when the write failed (the owner reports
  // why). Cancel drops the changes and shows the row as read.
  virtual bool Post() = 0;
  virtual void Cancel() = 0;
  // Gives the field back the value it had when its row entered the edit
  // state; other fields of the row keep what was typed into them.
  virtual void RevertField() = 0;

signals:
  // The value changed other than through this link's setters seen by the
  // caller: another row, a cancel, a post that re-read the row.
  void DataChanged();
  // Editing, Modified, Bof or Eof changed.
  void StateChanged();
};

// A data set of rows held in memory, one column of which is linked: for
// results already read and for tests. Values are bytes in the column's
// storage form (see TFieldDataLink); a null QByteArray is NULL.
class TMemoryFieldDataLink : public TFieldDataLink {
  Q_OBJECT
public:
  TMemoryFieldDataLink(QString fieldName, TFieldType type, QList<QByteArray> rows, QObject* parent = nullptr);

  QString FieldName() const override { return FName; }
  TFieldType FieldType() const override { return FType; }
  bool IsNull() const override;
  QByteArray Bytes() const override;

  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  bool ReadOnly() const override { return FReadOnly; }
  bool Editing() const override { return FEditing; }
  bool Edit() override;
  bool SetBytes(const QByteArray& bytes) override;
  bool SetNull() override;
  bool Modified() const override { return FModified; }

  int RecNo() const override { return FRows.isEmpty() ? 0 : FRow + 1; }
  int RecordCount() const override { return int(FRows.size()); }
  bool Bof() const override { return FBof; }
  bool Eof() const override { return FEof; }
  void Prior() override;
  void Next() override;
  // Moves to a 1-based row as a grid would; clears Bof and Eof.
  void MoveTo(int recNo);
  bool Post() override;
  void Cancel() override;
  void RevertField() override;

  // The rows as posted (what a server would hold), and how many posts ran.
  QList<QByteArray> Rows() const { return FRows; }
  int PostCount() const { return FPostCount; }

private:
  QString FName;
  TFieldType FType;
  QList<QByteArray> FRows;
  int FRow = 0;
  bool FReadOnly = false;
  bool FEditing = false;
  bool FModified = false;
  bool FBof = false;
  bool FEof = false;
  QByteArray FEditValue;
  int FPostCount = 0;
};
