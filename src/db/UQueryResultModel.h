#pragma once

#include "db/UDAScript.h"
#include "db/UFieldType.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class TDAQuery;

// The rows of a query window's result for a table view. Over an open query
// the rows are read in blocks as the view asks for them (canFetchMore /
// fetchMore), so the first rows of a huge table show at once and memory
// grows only with the rows scrolled through; over a script's result the rows
// are already in memory.
//
// Large objects are never read: a LOB cell holds the index of its icon
// (LobIconRole): "0" for an empty or NULL value, else the text the LOB cell
// text function gives for the column's type. Bytes columns show as hex text.
// The model is read-only.
class TQueryResultModel : public QAbstractTableModel {
  Q_OBJECT
public:
  // The icon index of a LOB cell ("1", "5", ...) for its column type.
  using TLobCellText = std::function<QString(TFieldType)>;
  static constexpr int LobIconRole = Qt::UserRole + 1;
  static constexpr int FieldTypeRole = Qt::UserRole + 2;
  static constexpr int DefaultBlockSize = 200;

  explicit TQueryResultModel(QObject* parent = nullptr);
  ~TQueryResultModel() override;

  void SetLobCellText(TLobCellText lobCellText) { FLobCellText = std::move(lobCellText); }
  // "5" for a memo, "1" for any other LOB: the SQL Server rule.
  static QString DefaultLobCellText(TFieldType type);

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

  int FieldCount() const { return int(FFieldNames.size()); }
  TFieldType FieldType(int column) const { return FFieldTypes.value(column, TFieldType::ftUnknown); }
  QStringList FieldNames() const { return FFieldNames; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool canFetchMore(const QModelIndex& parent = QModelIndex()) const override;
  void fetchMore(const QModelIndex& parent = QModelIndex()) override;

signals:
  void FetchFailed(const QString& message);

private:
  QVariant CellOfCurrentRow(int column);
  // A LOB cell's icon index, the one thing the model keeps of it.
  QVariant LobCell(TFieldType type, qint64 length) const;

  std::unique_ptr<TDAQuery> FQuery;
  QStringList FFieldNames;
  QList<TFieldType> FFieldTypes;
  QList<QVariantList> FRows;  // LOB cells hold their icon index
  TLobCellText FLobCellText;
  int FBlockSize = DefaultBlockSize;
  bool FFailed = false;
};
