#pragma once

#include "db/UFieldType.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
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
// A piece is the column itself cut by substring(), in the column's own type,
// so its bytes are the bytes a plain read of the column gives. Positions
// count the server's own units (bytes, or characters of a text): the reader
// never computes a text's place from a byte count, which depends on the
// collation. No length is asked for either, as engines count DATALENGTH
// differently: a piece shorter than asked for ends the value.
//
// An engine that hands the pieces out in another type than the column's
// (converting Unicode text to a code page on the way, say) would change
// the value. The reader checks the first piece's type against the column's;
// on a mismatch it reads values whole, as the plain column, from then on,
// and says so once through OnNote.
//
//   TLobPieceReader pieces(connection, helper, "dbo", "Docs", "Body", "varbinary", {"id"}, 32 << 20);
//   pieces.Read({42}, fileSink);
class TLobPieceReader {
public:
  TLobPieceReader(TDAConnection& connection, const TDBHelper& helper, QString schema, QString table, QString lobColumn,
                  QString typeName, QStringList keyColumns, qint64 pieceBytes);
  ~TLobPieceReader();

  // Whether the value is NULL; nothing when no row has the key.
  std::optional<bool> IsNull(const QVariantList& keys);
  // Streams the value's bytes from byte offset on into sink and returns how
  // many it passed. A text's offset must be 0 (its characters may take more
  // than one byte each); a binary value's may be any. Fails with Exception
  // when the row is gone, or when the value changed while it was read in a
  // way that shows.
  qint64 Read(const QVariantList& keys, TLobSink& sink, qint64 offset = 0);

  // True when binary reads may start inside the value.
  bool CanReadFrom() const { return FForm == TByteForm::Binary; }
  // True once the pieces came in another type than the column's.
  bool ReadsWhole() const { return FWhole; }
  qint64 PieceBytes() const { return FPieceBytes; }
  // Told once, when the reader turns to whole values.
  std::function<void(const QString& text)> OnNote;

private:
  void BindKeys(TDAQuery& query, const QVariantList& keys) const;
  qint64 ReadWhole(const QVariantList& keys, TLobSink& sink, qint64 offset);
  [[noreturn]] void RowGone() const;

  TDAConnection& FConnection;
  const TDBHelper& FHelper;
  QString FSchema, FTable, FLobColumn, FTypeName;
  QStringList FKeyColumns;
  qint64 FPieceBytes;
  TByteForm FForm;
  bool FChecked = false;  // the pieces' type was compared with the column's
  bool FWhole = false;
  std::unique_ptr<TDAQuery> FPieceQuery;
  std::unique_ptr<TDAQuery> FNullQuery;
  std::unique_ptr<TDAQuery> FValueQuery;
};

// Binds a value read from a column to a parameter as its own kind.
void BindVariant(class TDAParam& param, const QVariant& value);
