// The text of LOB cells through the query window's field link, against the
// test server: what a value reads as, and the bytes the server holds after
// the link wrote it back, edited or not.
#include "DbTestSupport.h"
#include "ResultModelSupport.h"
#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "db/ULobStream.h"
#include "db/UQueryFieldDataLink.h"
#include "db/UQueryResultModel.h"
#include "db/URowWriter.h"

#include <memory>
#include <optional>

namespace {

const QString Greeting = QString::fromUtf8("Grüße aus Köln");

std::string Hex(const QByteArray& bytes) { return bytes.toHex(' ').toStdString(); }

// What one case does to the value: nothing (the text set back as read), or
// text appended; Unfit names the characters the value's form cannot hold,
// after which the caller chooses UTF-8.
struct TLinkCase {
  const char* Name;
  const char* Column;
  QByteArray Stored;  // the value before, as the column stores it
  QString Shown;      // its text
  std::optional<QString> Appended;
  QString Unfit;
  QByteArray Expected;  // the value after the post
};

class QueryFieldDataLink : public LiveServerTest {
protected:
  static void SetUpTestSuite() {
    EnsureCoreApplication();
    LiveServerTest::SetUpTestSuite();
    auto c = Connect();
    c->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS dbo.Texts"));
    c->ExecSQL(
        QStringLiteral("CREATE TABLE dbo.Texts (id int PRIMARY KEY, vb varbinary(max) NULL, vc varchar(max) NULL, "
                       "nv nvarchar(max) NULL, x xml NULL, s varchar(40) NULL)"));
  }

  void SetUp() override {
    Conn = Connect();
    WriteConn = Connect();
    Dictionary = TDBObjectFactory::CreateDictionary(Conn.get());
    Conn->ExecSQL(QStringLiteral("DELETE FROM dbo.Texts"));
    Conn->ExecSQL(QStringLiteral("INSERT INTO dbo.Texts (id) VALUES (1)"));
  }

  // The stored bytes of the column, set through a parameter-free statement.
  void Store(const QString& column, const QByteArray& bytes) {
    QString value = QStringLiteral("0x") + QString::fromLatin1(bytes.toHex());
    if (bytes.isEmpty()) value = QStringLiteral("0x");
    if (column == QLatin1String("vc")) value = QStringLiteral("CAST(%1 AS varchar(max))").arg(value);
    if (column == QLatin1String("nv") || column == QLatin1String("x"))
      value = QStringLiteral("CAST(%1 AS nvarchar(max))").arg(value);
    Conn->ExecSQL(QStringLiteral("UPDATE dbo.Texts SET %1 = %2 WHERE id = 1").arg(column, value));
  }

  // The bytes the server holds, read by another session.
  QByteArray Held(const QString& column) {
    auto other = Connect();
    TDAQuery q(other.get());
    q.SetSQL(QStringLiteral("select %1 from dbo.Texts where id = 1").arg(column));
    q.Open();
    EXPECT_FALSE(q.Eof());
    TByteArrayLobSink sink;
    if (!q.IsNull(0)) q.ReadLob(0, sink);
    q.Close();
    return sink.Data();
  }

  // The query window's way: read by one session, written by another.
  std::unique_ptr<TQueryResultModel> OpenModel(const QString& sql) {
    auto model = OpenResultModel(sql, *Conn, *WriteConn, *Dictionary);
    EXPECT_TRUE(model->IsEditable()) << model->ReadOnlyReason().toStdString();
    return model;
  }

  std::unique_ptr<TDAConnection> Conn;
  std::unique_ptr<TDAConnection> WriteConn;
  std::unique_ptr<TDBDictionary> Dictionary;
};

QByteArray Wide(const QString& text) { return TextToWideBytes(text); }

TEST_F(QueryFieldDataLink, EachColumnKindKeepsItsValuesFormEditedOrNot) {
  const QByteArray cp1252(
      "Gr\xFC\xDF"
      "e aus K\xF6ln");
  const QString xml = QString::fromUtf8("<r a=\"ü\">Grüße 日本</r>");
  const TLinkCase cases[] = {
      {"varbinary, UTF-8, unedited", "vb", Greeting.toUtf8(), Greeting, std::nullopt, QString(), Greeting.toUtf8()},
      {"varbinary, UTF-8, edited", "vb", Greeting.toUtf8(), Greeting, QString::fromUtf8(" 日本"), QString(),
       (Greeting + QString::fromUtf8(" 日本")).toUtf8()},
      {"varbinary, UTF-8 with mark, unedited", "vb", "\xEF\xBB\xBF" + Greeting.toUtf8(), Greeting, std::nullopt,
       QString(), "\xEF\xBB\xBF" + Greeting.toUtf8()},
      {"varbinary, UTF-16 with mark, edited", "vb", EncodeText(Greeting, TTextForm::Utf16LE), Greeting,
       QString::fromUtf8("!"), QString(), EncodeText(Greeting + QLatin1Char('!'), TTextForm::Utf16LE)},
      {"varbinary, Windows-1252, unedited", "vb", cp1252, Greeting, std::nullopt, QString(), cp1252},
      {"varbinary, Windows-1252, edited", "vb", cp1252, Greeting, QString::fromUtf8(" €"), QString(), cp1252 + " \x80"},
      {"varbinary, Windows-1252, a character it lacks", "vb", cp1252, Greeting, QString::fromUtf8(" 日本 €"),
       QString::fromUtf8("日本"), (Greeting + QString::fromUtf8(" 日本 €")).toUtf8()},
      {"varchar, Windows-1252, unedited", "vc", cp1252, Greeting, std::nullopt, QString(), cp1252},
      {"varchar, Windows-1252, edited", "vc", cp1252, Greeting, QString::fromUtf8(" é"), QString(), cp1252 + " \xE9"},
      {"varchar, Windows-1252, a character it lacks", "vc", cp1252, Greeting, QString::fromUtf8(" 本"),
       QString::fromUtf8("本"), (Greeting + QString::fromUtf8(" 本")).toUtf8()},
      {"varchar, UTF-8, edited", "vc", Greeting.toUtf8(), Greeting, QString::fromUtf8(" 日本"), QString(),
       (Greeting + QString::fromUtf8(" 日本")).toUtf8()},
      {"nvarchar, unedited", "nv", Wide(Greeting + QString::fromUtf8(" 日本")), Greeting + QString::fromUtf8(" 日本"),
       std::nullopt, QString(), Wide(Greeting + QString::fromUtf8(" 日本"))},
      {"nvarchar, edited", "nv", Wide(Greeting), Greeting, QString::fromUtf8(" 😀"), QString(),
       Wide(Greeting + QString::fromUtf8(" 😀"))},
      {"xml, unedited", "x", Wide(xml), xml, std::nullopt, QString(), Wide(xml)},
      {"xml, edited", "x", Wide(xml), xml, QString::fromUtf8("<!-- 本 -->"), QString(),
       Wide(xml + QString::fromUtf8("<!-- 本 -->"))},
  };
  for (const TLinkCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString column = QString::fromLatin1(c.Column);
    Store(column, c.Stored);
    ASSERT_EQ(Hex(Held(column)), Hex(c.Stored)) << "the value as the test put it";
    auto model = OpenModel(QStringLiteral("select id, %1 from dbo.Texts").arg(column));
    ASSERT_EQ(model->rowCount(), 1);
    TQueryFieldDataLink link(model.get(), 1, 0);
    EXPECT_EQ(link.AsText().toStdString(), c.Shown.toStdString());
    ASSERT_TRUE(link.Edit());
    const QString text = link.AsText() + c.Appended.value_or(QString());
    EXPECT_EQ(link.UnfitCharacters(text).toStdString(), c.Unfit.toStdString());
    if (c.Unfit.isEmpty())
      ASSERT_TRUE(link.SetText(text));
    else
      ASSERT_TRUE(link.SetText(text, TTextForm::Utf8));  // the user's choice
    ASSERT_TRUE(link.Post());
    EXPECT_EQ(Hex(Held(column)), Hex(c.Expected));
    // Read again, the value shows what was written.
    auto again = OpenModel(QStringLiteral("select id, %1 from dbo.Texts").arg(column));
    TQueryFieldDataLink reread(again.get(), 1, 0);
    EXPECT_EQ(reread.AsText().toStdString(), text.toStdString());
  }
}

// A short text cell is the driver's text: it goes through the link exactly,
// characters beyond Windows-1252 included.
TEST_F(QueryFieldDataLink, ShortTextCellsKeepTheirTextExactly) {
  Conn->ExecSQL(QStringLiteral("UPDATE dbo.Texts SET s = 'Gr' + CHAR(252) + 'n' WHERE id = 1"));
  auto model = OpenModel(QStringLiteral("select id, s from dbo.Texts"));
  const QString cell = model->CellValue(0, 1).toString();
  TQueryFieldDataLink link(model.get(), 1, 0);
  EXPECT_EQ(link.AsText().toStdString(), cell.toStdString());
  EXPECT_EQ(link.TextForm(), TTextForm::Utf8);
  ASSERT_TRUE(link.Edit());
  for (const QString& text : {cell, QString::fromUtf8("Zoë € 日本"), QChar(0xFEFF) + QStringLiteral("marked")}) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_TRUE(link.UnfitCharacters(text).isEmpty());
    ASSERT_TRUE(link.SetText(text));
    EXPECT_EQ(model->CellValue(0, 1).toString().toStdString(), text.toStdString());
    EXPECT_EQ(link.AsText().toStdString(), text.toStdString());
  }
  link.Cancel();
}

}  // namespace
