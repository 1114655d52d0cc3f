#pragma once

#include "db/UFieldDataLink.h"

#include <QPersistentModelIndex>
#include <QPointer>

#include <functional>

class TDAConnection;
class TQueryResultModel;

// One column of a query window's result as a field editor sees it, on the
// row the window shows as current.
//
// Text and bytes values are the model's cells. LOBs are not in the model
// (the grid holds only their icon), so the value is read when first asked
// for and kept while the row stays current: by the row's key from the table
// when the result can be edited; else by running the window's select once
// more on a separate session and reading that one row (SetSelectSource),
// which shows what the server holds now, not what the grid read. A
// script's LOBs are kept by the model and need neither.
//
// Edits go through the model's row edit: Post writes the row (a failure is
// reported by the model's WriteFailed, which the window shows), Cancel
// drops it. Prior and Next move the link's row and ask the window to follow
// (RowMoved); Next at the last row read fetches more rows when there are.
class TQueryFieldDataLink : public TFieldDataLink {
  Q_OBJECT
public:
  TQueryFieldDataLink(TQueryResultModel* model, int column, int row, QObject* parent = nullptr);
  ~TQueryFieldDataLink() override;

  // Where a LOB of a result that cannot be edited is read from: a session
  // free for one more statement, and the select that made the result.
  void SetSelectSource(TDAConnection* connection, const QString& sql);
  // Read-only on top of what the model allows.
  void SetReadOnly(bool readOnly);
  // The read of the current row's LOB from the server, as a function that
  // may run on another thread (the window stays free meanwhile); nothing
  // when the value needs no read (held by the model, read already, not a
  // LOB). TakeLob then hands its result to the link.
  std::function<QByteArray()> LobReader() const;
  void TakeLob(const QByteArray& value);

  // The 0-based row, -1 when the row is gone (an inserted row cancelled,
  // the result refreshed).
  int Row() const { return FRowIndex.isValid() ? FRowIndex.row() : -1; }
  int Column() const { return FColumn; }

  QString FieldName() const override;
  TFieldType FieldType() const override;
  bool IsNull() const override;
  QByteArray Bytes() const override;

  bool ReadOnly() const override;
  bool Editing() const override;
  bool Edit() override;
  bool SetBytes(const QByteArray& bytes) override;
  bool SetNull() override;
  bool Modified() const override;

  int RecNo() const override;
  int RecordCount() const override;
  bool Bof() const override { return FBof; }
  bool Eof() const override { return FEof; }
  void Prior() override;
  void Next() override;
  bool Post() override;
  void Cancel() override;
  void RevertField() override;

signals:
  // The link moved to another row (0-based); the window makes it current.
  void RowMoved(int row);

private:
  void MoveTo(int row);
  QByteArray LobValue() const;
  static QByteArray ReadBySelect(TDAConnection* connection, const QString& sql, int row, int column);

  QPointer<TQueryResultModel> FModel;
  int FColumn;
  // The row itself, not its position: rows inserted or removed before it
  // (a cancelled new row) must not hand the editor another row's value.
  QPersistentModelIndex FRowIndex;
  bool FReadOnly = false;
  bool FBof = false;
  bool FEof = false;
  TDAConnection* FSelectConnection = nullptr;
  QString FSelectSql;
  // The LOB of the current row as read, once per row.
  mutable bool FLobRead = false;
  mutable QByteArray FLob;
};
