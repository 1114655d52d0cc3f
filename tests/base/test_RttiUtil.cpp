/*
 * Tests the name-based class registry and the database factories built on it. Classes registered
 * under a "Unit.Class" name are created through TRttiUtil as one of their listed role bases. Wrong
 * casts and unknown names raise Exception with fixed messages, and a taken name cannot be
 * registered again. TDBObjectFactory turns product text into a type word, builds role class names
 * from that word, and owns one connection that its logon, dictionary and executor share. The tests
 * rely on the file-scope registrations having run before them.
 */
#include "db/UDBObjectFactory.h"
#include "transfer/ULobObjectFactory.h"
#include "base/ULogger.h"
#include "base/URttiUtil.h"
#include "db/UDBDictionary.h"
#include "db/UDBLogon.h"
#include "db/UDBHelper.h"
#include "db/UUniSqlExecutor.h"

#include <gtest/gtest.h>

#include <QObject>

namespace {

// Roles and implementations the way product units declare them.
class TShape {
public:
  virtual ~TShape() = default;
  virtual QString Name() const = 0;
};
class TPrintable {
public:
  virtual ~TPrintable() = default;
  virtual int Pages() const = 0;
};
class TSquare : public TShape {
public:
  QString Name() const override { return QStringLiteral("square"); }
};
// Two bases: the second sits at a non-zero offset, so a wrong cast shows.
class TReport : public TShape, public TPrintable {
public:
  QString Name() const override { return QStringLiteral("report"); }
  int Pages() const override { return 7; }
};
// A QObject role, registered below as a component rather than a plain class; the constructor
// passes its owner on to QObject.
class TPanel : public QObject {
public:
  explicit TPanel(QObject* owner) : QObject(owner) {}
};

}  // namespace

// The first two arguments form the lookup name "UTestSquare.TSquare", and the names after the
// class are the roles it may be created as.
CORVALEN_REGISTER_CLASS(UTestSquare, TSquare, TShape);
// Both bases are listed so a report can be asked for as TShape or as TPrintable.
CORVALEN_REGISTER_CLASS(UTestReport, TReport, TShape, TPrintable);
CORVALEN_REGISTER_COMPONENT(UTestPanel, TPanel, QObject);

TEST(ClassRegistry, CreatesRegisteredClassesAsTheirRoleBase) {
  auto square = TRttiUtil::CreateObject<TShape>("UTestSquare.TSquare", "TShape");
  ASSERT_TRUE(square);
  EXPECT_EQ(square->Name(), "square");
  // The role pointer that comes back must still point at a real TSquare.
  EXPECT_NE(dynamic_cast<TSquare*>(square.get()), nullptr);

  auto printable = TRttiUtil::CreateObject<TPrintable>("UTestReport.TReport", "TPrintable");
  EXPECT_EQ(printable->Pages(), 7);
  // Casting from the TPrintable subobject back to TReport must recover the whole object, or Name
  // would not answer "report".
  EXPECT_EQ(dynamic_cast<TReport*>(printable.get())->Name(), "report");
  // The class itself is always a valid target.
  auto report = TRttiUtil::CreateObject<TReport>("UTestReport.TReport", "TReport");
  EXPECT_EQ(report->Pages(), 7);

  auto panel = TRttiUtil::CreateComponent<QObject>("UTestPanel.TPanel", "QObject");
  ASSERT_TRUE(panel);
  // The created component is expected to have no parent.
  EXPECT_EQ(panel->parent(), nullptr);
  EXPECT_TRUE(TRttiUtil::IsRegistered("UTestPanel.TPanel"));
}

// The cases show the message format "Cast Error: <kind> to <role>, Real type: <class>", where kind
// is TObject for CreateObject and TComponent for CreateComponent.
TEST(ClassRegistry, ReportsCastErrorsAndUnknownNames) {
  const struct {
    std::function<void()> Create;
    const char* Message;
  } cases[] = {
      {[] { TRttiUtil::CreateObject<TPrintable>("UTestSquare.TSquare", "TPrintable"); },
       "Cast Error: TObject to TPrintable, Real type: TSquare"},
      {[] { TRttiUtil::CreateComponent<QObject>("UTestSquare.TSquare", "TComponentBase"); },
       "Cast Error: TComponent to TComponentBase, Real type: TSquare"},
      {[] { TRttiUtil::CreateObject<TShape>("UTestPanel.TPanel", "TShape"); },
       "Cast Error: TObject to TShape, Real type: TPanel"},
      // Names are compared exactly.
      {[] { TRttiUtil::CreateObject<TShape>("utestsquare.tsquare", "TShape"); },
       "Can not find class type: utestsquare.tsquare"},
      {[] { TRttiUtil::CreateObject<TShape>("UMsSqlNoSuchRole.TMsSqlNoSuchRole", "TShape"); },
       "Can not find class type: UMsSqlNoSuchRole.TMsSqlNoSuchRole"},
  };
  for (const auto& c : cases) {
    // Clearing the log first means each case's log check sees only that case's output.
    TDebugHelper::ClearLog();
    try {
      c.Create();
      // Reached only when no exception was thrown; the expected message names the failing case.
      ADD_FAILURE() << c.Message;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), QString::fromLatin1(c.Message));
    }
    // Only the missing name is logged, at error level, on "Global".
    EXPECT_EQ(TDebugHelper::GetLogText().contains("[error]\tCan not find class type: "),
              QString::fromLatin1(c.Message).startsWith("Can not"))
        << c.Message;
  }
}

TEST(ClassRegistry, SecondRegistrationOfANameIsRefused) {
  // The extra parentheses keep the template comma away from the macro. The name already belongs to
  // TSquare, so the call returns false and the next line still gets a square.
  EXPECT_FALSE((TRttiUtil::RegisterClass<TReport, TShape>("UTestSquare", "TSquare", "TShape")));
  EXPECT_EQ(TRttiUtil::CreateObject<TShape>("UTestSquare.TSquare", "TShape")->Name(), "square");
}

TEST(DBObjectFactory, TypeWordsDisplayNamesAndRoleClassNames) {
  const struct {
    const char* Text;
    const char* Word;
  } words[] = {{"Sql Server", "MsSql"},
               {"SQL Server", "MsSql"},
               {"Microsoft SQL SERVER 2019", "MsSql"},
               {"mysql over sql server", "MsSql"},
               {"sqlserver", "sqlserver"},
               {"PostgreSQL", "PostgreSQL"},
               {"Oracle", "Oracle"},
               {"", ""}};
  // Per the table, any text that contains "sql server" in any letter case gives MsSql, even with
  // words around it. Other text comes back unchanged, including "sqlserver" without a space and
  // the empty string.
  for (const auto& w : words) EXPECT_EQ(TDBObjectFactory::GetDBTypeWord(w.Text), w.Word) << w.Text;

  const struct {
    const char* Word;
    const char* Display;
  } displays[] = {{"MsSql", "SQL Server"}, {"mssql", "mssql"}, {"Oracle", "Oracle"}};
  // Only the exact word MsSql gets a display name; "mssql" passes through as it is.
  for (const auto& d : displays) EXPECT_EQ(TDBObjectFactory::GetDBTypeDisplayName(d.Word), d.Display) << d.Word;

  // Word MsSql with role DBDictionary gives "U" + MsSql + DBDictionary + "." + "T" + MsSql +
  // DBDictionary.
  EXPECT_EQ(TDBObjectFactory::GetRoleClassName("MsSql", "DBDictionary"), "UMsSqlDBDictionary.TMsSqlDBDictionary");
  // The word is used as given and is not normalised to MsSql.
  EXPECT_EQ(TDBObjectFactory::GetRoleClassName("SQLServer", "UniProvider"),
            "USQLServerUniProvider.TSQLServerUniProvider");
  EXPECT_EQ(TDBObjectFactory::CreateConnection("Sql Server")->ProviderName(), "SQL Server");
}

TEST(DBObjectFactory, UnknownProductFailsTheLookupWithTheBuiltName) {
  try {
    // No Oracle table creator is registered, so the error carries the full built name.
    TDBObjectFactory::CreateRoleObject<TShape>("Oracle", "TableCreator", "TTableCreator");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Can not find class type: UOracleTableCreator.TOracleTableCreator");
  }
}

TEST(DBObjectFactory, OwnsLogonDictionaryAndExecutorOnOneConnection) {
  TDBObjectFactory factory("Sql Server");
  EXPECT_EQ(factory.GetDBType(), "Sql Server");
  ASSERT_NE(factory.GetSqlExecutor(), nullptr);
  EXPECT_EQ(factory.GetSqlExecutor()->Connection(), factory.GetConnection());
  ASSERT_NE(factory.GetLogon(), nullptr);
  EXPECT_EQ(factory.GetConnection(), factory.GetLogon()->GetConnection());
  EXPECT_EQ(factory.GetConnection()->ProviderName(), "SQL Server");
  ASSERT_NE(factory.GetDictionary(), nullptr);
  EXPECT_EQ(factory.GetDictionary()->Connection(), factory.GetConnection());
  EXPECT_EQ(factory.GetDictionary()->ClassName(), "TMsSqlDBDictionary");
  // Building the factory's objects must not open the connection.
  EXPECT_FALSE(factory.GetConnection()->Connected());
}

TEST(LobObjectFactory, CellTextIsFiveForEightBitTextLobsOnly) {
  TMsSqlLobObjectFactory factory;
  // Calls go through the base reference, so the override is what gets tested.
  const TLobObjectFactory& base = factory;
  const struct {
    TFieldType Type;
    const char* Text;
  } cases[] = {{TFieldType::ftMemo, "5"},
               {TFieldType::ftWideMemo, "1"},
               {TFieldType::ftBlob, "1"},
               {TFieldType::ftGraphic, "1"},
               {TFieldType::ftString, "1"}};
  // Only ftMemo gives "5"; wide memos, blobs, graphics and plain strings give "1".
  for (const auto& c : cases) EXPECT_EQ(base.GetLobCellText(c.Type), c.Text) << FieldTypeName(c.Type).toStdString();
}

TEST(DBObjectFactory, SqlServerRolesAreFoundByName) {
  auto helper = TDBObjectFactory::CreateDBHelper("Sql Server");
  ASSERT_TRUE(helper);
  EXPECT_EQ(helper->ClassName(), "TMsSqlDBHelper");
  // The dictionary's name where a helper is expected.
  try {
    // The name exists, but the dictionary is not a TDBHelper, so the cast fails, not the lookup.
    TRttiUtil::CreateObject<TDBHelper>("UMsSqlDBDictionary.TMsSqlDBDictionary", "TDBHelper");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cast Error: TObject to TDBHelper, Real type: TMsSqlDBDictionary");
  }
}
