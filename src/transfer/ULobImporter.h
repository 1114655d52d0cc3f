#pragma once

#include "db/UFieldType.h"
#include "transfer/ULobConverter.h"

#include <QDateTime>
#include <QString>

#include <memory>

class TDBDictionary;
class TDateFormatParser;
class TFolderScanner;
class TLobImportSession;

// Loads the files of a folder into a LOB column, one file per row: inserts
// a row whose name column holds the file's name, or updates the LOB of the
// row whose name column equals it; optionally stores each file's folder in
// a second column. Each file goes in chunks from the disk to the driver,
// with its bytes unchanged. A file that is not stored fails its record: a
// name the name column cannot take (not a number, not a date), an update
// that finds no row.
//
//   TMsSqlLobImporter importer(connection);
//   importer.ImportSession = &task;        // not owned
//   importer.Convert();
class TLobImporter : public TLobConverter {
public:
  explicit TLobImporter(TDAConnection* connection = nullptr, TDBDictionary* dictionary = nullptr);
  ~TLobImporter() override;

  TLobImportSession* ImportSession = nullptr;

  // Not owned; by default the program's dictionary.

  // The insert or update statement of the task (":name" parameters).
  QString GetStatement();
  // "select <lob>,<name> from <table> where 1=0".
  QString GetTypeProbeStatement();

  // The name value of a file name: without its extension when the column
  // is numeric or the task drops extensions (everything from the first
  // "."), else the whole name.
  static QString NameValue(const QString& fileName, bool numericColumn, bool includeNameExt);
  static bool IsNumericType(TFieldType type);
  static bool IsDateTimeType(TFieldType type);

  TFieldType LobFieldType = TFieldType::ftUnknown;
  TFieldType NameFieldType = TFieldType::ftUnknown;
  // The layout of the first file name read as a date; tried first for the
  // others.
  QString DateLayout;

  // The text that marks a value too long for its column in the error
  // description.
  static inline const QString TruncationHint = QStringLiteral("The LOB file size is big then LOB Max Column Size.");

protected:
  void Prepare() override;
  void Start() override;
  void Close() override;
  bool HasNext() override;
  void Next() override;
  void ConvertOneRecord() override;
  void CalcTotal() override;

  // The qualified, quoted target table.
  QString QualifiedTable();
  bool UsesFolderField() const;

  std::unique_ptr<TFolderScanner> Scanner;
  std::unique_ptr<TDateFormatParser> DateParser;

private:
  void ImportFile(const QString& path);
  // The date a file name gives; fails for a name that is no date.
  QDateTime ReadDate(const QString& value, const QString& path);
  QString ParamName(const QString& column) const;

  // The file the scanner is on; FHasFile is false once all were read.
  QString FPath;
  bool FHasFile = false;
};

// True when the error says that a value does not fit its column: SQLSTATE
// 22001 (string or binary data would be truncated).
bool IsTruncationError(const std::exception& error);
