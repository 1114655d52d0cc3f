/*
 * Supplies SQL Server's part of table creation. The class registers itself under TTableCreator and
 * makes a SQL Server helper, which GetDefaultClause uses to escape quotes. It fills the list of
 * column types offered, with nvarchar(255) as the preset type, and the list of types treated as
 * large objects.
 */
#include "db/UMsSqlTableCreator.h"

#include "base/URttiUtil.h"
#include "db/UMsSqlDBHelper.h"

CORVALEN_REGISTER_CLASS(UMsSqlTableCreator, TMsSqlTableCreator, TTableCreator);

TMsSqlTableCreator::TMsSqlTableCreator() { Init(); }

void TMsSqlTableCreator::CreateDBHelper() { FDBHelper = std::make_unique<TMsSqlDBHelper>(); }

// The value always goes in single quotes; its own quotes are doubled so that
// a default such as O'Brien stays one literal.
QString TMsSqlTableCreator::GetDefaultClause() const {
  return QStringLiteral(" DEFAULT '") + FDBHelper->EscapeQuotes(FFieldInfo.DefaultValue) + QStringLiteral("' ");
}

// The sized entries carry their sizes as part of the type text, so choosing "decimal(18, 2)" gives
// exactly that column definition.
void TMsSqlTableCreator::FillDataTypes() {
  FDataTypes = {"bigint",
                "binary(50)",
                "bit",
                "char(255)",
                "datetime",
                "decimal(18, 2)",
                "float",
                "image",
                "int",
                "money",
                "nchar(255)",
                "ntext",
                "numeric(18, 2)",
                "nvarchar(255)",
                "nvarchar(MAX)",
                "real",
                "smalldatetime",
                "smallint",
                "smallmoney",
                "sql_variant",
                "text",
                "timestamp",
                "tinyint",
                "uniqueidentifier",
                "varbinary(50)",
                "varbinary(MAX)",
                "varchar(255)",
                "varchar(MAX)",
                "xml"};
  FDefaultFieldType = QStringLiteral("nvarchar(255)");
}

// Only the MAX forms of varchar and nvarchar are listed here, while binary and varbinary appear
// bare.
void TMsSqlTableCreator::FillLobTypes() {
  FLobTypes = {"binary", "image", "sql_variant", "text", "ntext", "varbinary", "xml", "varchar(MAX)", "nvarchar(MAX)"};
}
