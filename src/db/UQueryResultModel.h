#pragma once

#include "base/UBackgroundJob.h"
#include "db/UDAScript.h"
#include "db/UFieldType.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class TRowWriter;

class TDAQuery;

// The rows of a query window's result for a table view. Over an open query
// the rows are read in blocks as the view asks for them (canFetchMore /
// fetchMore), so the first rows of a huge table show at once and memory
// grows only with the rows scrolled through; over a script's result the rows
// are already in memory. A block the view asks for is read as a background
// job, so scrolling never waits for the server: the rows appear when the
// block has come (BlockFetched). FetchNow reads the next block before it
// returns, for a caller that needs the rows at once (a move to the next or
// last row).
//
// Large objects are never read: a LOB cell holds what it shows (LobCellRole,
// a TLobCell): Empty for an empty or NULL value, else what the LOB cell rule
// gives for the column's type. Bytes columns show as hex text.
//
// With a row writer the rows can be edited like a data set's: typing into a
// cell changes the row in the model only, and the row is written when it is
// posted (Post, or leaving it: PostIfLeft). One row at a time is in edit;
// a write that fails keeps the user's values in that row and reports the
// server's message through WriteFailed, so the user can correct and post
// again or cancel. LOB and bytes cells never take typing. Without a writer
// the model is read-only and ReadOnlyReason says why.
class TQueryResultModel : public QAbstractTableModel {
  Q_OBJECT
public:
  // What a LOB cell that is not empty shows, by its column type.
  using TLobCellRule = std::function<TLobCell(TFieldType)>;
  static constexpr int LobCellRole = Qt::UserRole + 1;
  static constexpr int FieldTypeRole = Qt::UserRole + 2;
  static constexpr int DefaultBlockSize = 200;

  explicit TQueryResultModel(QObject* parent = nullptr);
  ~TQueryResultModel() override;

  // LobCellOf when not set.
  void SetLobCellRule(TLobCellRule rule) { FLobCellRule = std::move(rule); }

  int BlockSize() const { return FBlockSize; }
  void SetBlockSize(int rows) { FBlockSize = qMax(1, rows); }

  // Shows an open query and reads its first block; the model owns it from
  // now on and closes it with Clear. A fetch error stops the reading and is
  // reported through FetchFailed.
  void SetQuery(std::unique_ptr<TDAQuery> query);
  // Shows rows already read.
  void SetRowSet(TDARowSet rows);
  // Closes the query (the connection is free for another statement).
  void Clear();
  // The open query, null when none (or a row set is shown).
  TDAQuery* Query() const { return FQuery.get(); }

  // Editing. SetRowWriter makes the rows editable (after SetQuery or
  // SetRowSet, which drop any writer); SetReadOnlyReason explains a result
  // that is not.
  void SetRowWriter(std::unique_ptr<TRowWriter> writer);
  void SetReadOnlyReason(const QString& reason) { FReadOnlyReason = reason; }
  bool IsEditable() const { return FWriter != nullptr; }
  QString ReadOnlyReason() const { return FReadOnlyReason; }
  // Whether typing into a column is allowed at all (LOB and bytes columns
  // never, columns not of the table never).
  bool IsColumnWritable(int column) const;
  // The row in edit (changed or inserted, not yet written), -1 when none.
  int EditRow() const { return FEditRow; }
  bool IsInserting() const { return FEditRow >= 0 && FEditInserted; }
  // Writes the row in edit; true when there is none or the write succeeded.
  bool Post();
  // Called when the current row moves to row: posts the row in edit when
  // it is another one.
  bool PostIfLeft(int row);
  // Drops the edit: the row's values as read, an inserted row removed.
  void CancelEdit();
  // The field editors' way in: puts the row into edit without a change
  // (another row in edit is posted first).
  bool BeginEdit(int row);
  // Sets a cell of the row from a field editor, LOB and bytes cells
  // included: value is the column's own kind (bytes for LOB and bytes
  // columns, in the LOB's storage form; text for text columns), not typed
  // text. The row enters edit; a LOB cell shows the icon of its new value.
  bool SetCellValue(int row, int column, const QVariant& value);
  // Gives one cell of the row in edit its value as read; the rest of the
  // row stays in edit.
  void RevertCell(int row, int column);
  // Whether the cell was changed since its row entered edit.
  bool IsCellChanged(int row, int column) const;
  // A LOB cell's value when the model holds it: the value set in edit, or a
  // script's value (the rows of a script are read whole). has says whether
  // the model held one; if not, the value is on the server.
  QByteArray HeldLobValue(int row, int column, bool* has) const;
  // A LOB cell's value read from the table by the row's key (as read).
  // Only with a row writer.
  QByteArray ReadLobValue(int row, int column);
  // The same read as a function that may run on another thread: it holds
  // the row's key as read now and touches nothing of the model.
  std::function<QByteArray()> LobValueReader(int row, int column);
  // The cell's value as held: bytes for bytes columns, the TLobCell for
  // LOBs, the typed kind otherwise.
  QVariant CellValue(int row, int column) const;
  // A new empty row at row (clamped), in edit until posted.
  bool InsertRow(int row);
  // Deletes the row on the server and from the model.
  bool DeleteRow(int row);

  int FieldCount() const { return int(FFieldNames.size()); }
  TFieldType FieldType(int column) const { return FFieldTypes.value(column, TFieldType::ftUnknown); }
  QStringList FieldNames() const { return FFieldNames; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  // False while a block is being read: the view asks again once it came.
  bool canFetchMore(const QModelIndex& parent = QModelIndex()) const override;
  void fetchMore(const QModelIndex& parent = QModelIndex()) override;
  // Reads the next block (waiting for one being read first); false when
  // there were no more rows to read.
  bool FetchNow();
  // True while a block is being read off the window's thread.
  bool Fetching() const { return FFetching; }
  // Waits for the block being read, if any, and adds its rows.
  void WaitForFetch();
  // Asks the driver to stop the block being read; it then ends as a fetch
  // error (FetchFailed) with the rows read so far.
  void CancelFetch();

signals:
  void FetchFailed(const QString& message);
  // A block of rows came (rows may be 0 at the end of the result).
  void BlockFetched(int rows);
  // A row could not be written or deleted; the server's message.
  void WriteFailed(const QString& message);
  // A typed value that does not fit the column's type.
  void EditRefused(const QString& message);
  // The row in edit changed (begun, posted, cancelled).
  void EditStateChanged();

private:
  struct TBlock {
    QList<QVariantList> Rows;
    QString Error;
  };
  // Reads up to a block of rows from the query; on the job's thread for
  // fetchMore, so it touches nothing but the query and the column types.
  TBlock ReadBlock();
  void AddBlock(TBlock block);
  // Drops a block being read (its rows would belong to another result) and
  // waits until the query is free again.
  void StopFetching();
  QVariant CellOfCurrentRow(int column);
  // What a LOB cell shows, the one thing the model keeps of it.
  QVariant LobCell(TFieldType type, qint64 length) const;
  // The typed text converted to the column's kind; invalid when it does not fit.
  QVariant ValueOfText(int column, const QVariant& value, bool* ok) const;
  void EndEdit();

  std::unique_ptr<TDAQuery> FQuery;
  QStringList FFieldNames;
  QList<TFieldType> FFieldTypes;
  QList<QVariantList> FRows;  // LOB cells hold their TLobCell
  TLobCellRule FLobCellRule;
  int FBlockSize = DefaultBlockSize;
  bool FFailed = false;
  std::unique_ptr<TRowWriter> FWriter;
  QString FReadOnlyReason;
  int FEditRow = -1;
  bool FEditInserted = false;
  QVariantList FEditOriginal;        // the row as read
  QList<int> FEditChanged;           // columns typed into, in order of typing
  QHash<int, QByteArray> FEditLobs;  // LOB values of the row in edit, by column
  QList<QVariantList> FRowSetLobs;   // a script's LOB values, by row and column
  bool FFetching = false;
  // Last: gone (its thread ended) before the query it reads.
  TBackgroundJob FFetcher;
};
