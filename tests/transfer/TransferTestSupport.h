#pragma once
// A connection to the test server, a dictionary on it and a scratch folder
// for the exporter, importer and merger tests.

#include "../db/DbTestSupport.h"
#include "../db/LobTestData.h"

#include "db/UMsSqlDBDictionary.h"
#include "transfer/UConvertStatus.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <atomic>

class TransferTest : public LiveServerTest {
protected:
  void SetUp() override {
    Conn = Connect();
    Dict.SetConnection(Conn.get());
    ASSERT_TRUE(Dir.isValid());
  }

  // A table name no other test of the process uses.
  static QString UniqueName(const QString& stem) {
    static std::atomic<int> counter{0};
    return stem + QString::number(++counter);
  }

  // Inserts one row: values of the other columns as SQL literals, the LOB
  // (NULL when lob is a null QByteArray) as a parameter of the given kind.
  void InsertRow(const QString& table, const QString& columns, const QString& literals, const QByteArray& lob,
                 TFieldType type = TFieldType::ftBlob) {
    TDAQuery q(Conn.get());
    q.SetSQL(QStringLiteral("insert into dbo.%1 (%2) values (%3, :lob)").arg(table, columns, literals));
    if (lob.isNull())
      q.ParamByName(QStringLiteral("lob")).SetNull();
    else
      q.ParamByName(QStringLiteral("lob")).SetLob(std::make_unique<TByteArrayLobSource>(lob), type);
    q.Execute();
  }

  // Files under folder (hidden ones too) as sorted relative paths.
  static QStringList Files(const QString& folder) {
    QStringList result;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) result << QDir(folder).relativeFilePath(it.next());
    result.sort();
    return result;
  }

  QString Path(const QString& relative) const { return Dir.filePath(relative); }

  std::unique_ptr<TDAConnection> Conn;
  TMsSqlDBDictionary Dict;
  QTemporaryDir Dir;
};
