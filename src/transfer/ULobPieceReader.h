#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class TDAConnection;
class TDAQuery;
class TDBHelper;
class TLobSink;

// Reads the LOB of one table row by the row's key, one piece per statement,
// so that the driver (which holds a whole value before it hands over the
// first byte) never holds more than a piece. A connection of its own lets
// it run beside the export's open rows.
//
//   TLobPieceReader pieces(connection, helper, "dbo", "Docs", "Body", "varbinary", {"id"}, 32 << 20);
//   pieces.Read({42}, length, fileSink);
class TLobPieceReader {
public:
  TLobPieceReader(TDAConnection& connection, const TDBHelper& helper, QString schema, QString table, QString lobColumn,
                  QString typeName, QStringList keyColumns, qint64 pieceBytes);
  ~TLobPieceReader();

  // The value's length in bytes: -1 for NULL, nothing when no row has the key.
  std::optional<qint64> Length(const QVariantList& keys);
  // Streams the length bytes of the value into sink. Fails with Exception
  // when the value ends early (it changed while being read).
  void Read(const QVariantList& keys, qint64 length, TLobSink& sink);

  qint64 PieceBytes() const { return FPieceBytes; }

private:
  void BindKeys(TDAQuery& query, const QVariantList& keys) const;

  TDAConnection& FConnection;
  const TDBHelper& FHelper;
  QString FSchema, FTable, FLobColumn, FTypeName;
  QStringList FKeyColumns;
  qint64 FPieceBytes;
  std::unique_ptr<TDAQuery> FPieceQuery;
  std::unique_ptr<TDAQuery> FLengthQuery;
};

// Binds a value read from a column to a parameter as its own kind.
void BindVariant(class TDAParam& param, const QVariant& value);
