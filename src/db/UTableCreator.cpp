/*
 * Builds the CREATE TABLE and CREATE INDEX statements for a TTableInfo, checks a table design from
 * the editor, and cleans or checks table, field and index names. Init must run first: it fills the
 * type and character lists and creates FDBHelper, which nearly every method uses. Build keeps a
 * pointer to the info it is given, so GetQualifiedTableName needs that info alive. Build then
 * fixes NOT NULL flags, makes field names unique, and builds the table and index statements in
 * that order. GetSql joins the statements, and ExecuteSql hands one text to FSqlExecutor between
 * BeforeExecute and AfterExecute.
 */
#include "db/UTableCreator.h"

#include "base/UAppSettings.h"
#include "db/USqlExecutor.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Generated SQL uses CR LF line ends.
const QString CrLf = QStringLiteral("\r\n");

bool ContainsIgnoringCase(const QStringList& list, const QString& text) {
  return list.contains(text, Qt::CaseInsensitive);
}

}  // namespace

TTableCreator::TTableCreator() = default;
TTableCreator::~TTableCreator() = default;

void TTableCreator::Init() {
  FillDataTypes();
  FillLobTypes();
  // Quote characters are deleted by CleanName but not reported by CheckName.
  FQuoteChars = {QStringLiteral("\""), QStringLiteral("["), QStringLiteral("]")};
  // Deleted by CleanName and reported by CheckName.
  FRemovedChars = {QStringLiteral("("), QStringLiteral(")"), QStringLiteral("'"), QStringLiteral("#"),
                   QStringLiteral("$")};
  // Replaced by "_" in CleanName and reported by CheckName.
  FUnderscoreChars = {QStringLiteral(" "), QStringLiteral("\t"), QStringLiteral("|"),     QStringLiteral("/"),
                      QStringLiteral("."), QStringLiteral(","),  QStringLiteral(";"),     QStringLiteral(":"),
                      QStringLiteral("-"), QStringLiteral("+"),  QStringLiteral("<br/>"), QStringLiteral("<br>")};
  // The fullwidth parentheses also become "_", but CheckName does not report them.
  FWideUnderscoreChars = {QString(QChar(0xFF08)), QString(QChar(0xFF09))};
  CreateDBHelper();
  // Built before the configured override, so the built-in default is always offered.
  FFieldTypeModes = {FDefaultFieldType.toLower(), FDBHelper->GetClobColumnType().toLower()};
  // A configured default replaces the built-in one only after the mode list above is built.
  if (!TDBImportSettings::DefaultFieldType.isEmpty()) FDefaultFieldType = TDBImportSettings::DefaultFieldType;
}

QString TTableCreator::GetQualifiedTableName() const {
  return FDBHelper->GetQualifiedName(FTableInfo->SchemaName, FTableInfo->TableName);
}

bool TTableCreator::IsLobType(const QString& type) const { return ContainsIgnoringCase(FLobTypes, type); }

TDesignFault TTableCreator::CheckDesign(const TTableDesign& design) const {
  using TPart = TDesignFault::TPart;
  const QString tableName = design.TableName.trimmed();
  // The fault's -1, -1 stands for no row and no field, and marks the table name itself.
  if (tableName.isEmpty()) return {TPart::TableName, -1, -1, QStringLiteral("Please input Table Name")};
  if (const QString message = CheckTableName(tableName); !message.isEmpty()) return {TPart::TableName, -1, -1, message};
  // Row -1 with the name field marks the column grid as a whole.
  if (design.Columns.isEmpty()) return {TPart::Columns, -1, cfName, QStringLiteral("No Field, Please add")};

  // Columns and indexes alike: a name, one the database takes, what only
  // the kind checks, and no name an earlier row has. The name is the first
  // field of both.
  static_assert(int(cfName) == int(ifName));
  // Each row is checked in a fixed order: empty name, then the name check, then the kind's own
  // check, then duplicates. The first fault found is returned. Duplicates are compared after
  // trimming and with letter case kept, so "id" and "Id" pass, while " id" and "id" fail at row 2
  // as a duplicate of row 1.
  auto checkRows = [](const auto& rows, TPart part, const QString& label, const QString& noun, auto checkName,
                      auto checkRest) -> TDesignFault {
    for (int row = 0; row < rows.size(); ++row) {
      const QString i = QString::number(row + 1);
      const QString name = rows[row].Name.trimmed();
      if (name.isEmpty()) return {part, row, cfName, QStringLiteral("Please input %1 Name, Row: %2").arg(label, i)};
      if (const QString message = checkName(name); !message.isEmpty())
        return {part, row, cfName, message + QStringLiteral(" Row: ") + i};
      // Only a fault that tests true stops the loop; an empty TDesignFault lets the row pass.
      if (TDesignFault fault = checkRest(rows[row], row, i)) return fault;
      for (int earlier = 0; earlier < row; ++earlier)
        if (rows[earlier].Name.trimmed() == name)
          return {part, row, cfName,
                  QStringLiteral("Duplicate %1 name \"%2\" at row %3 and row %4")
                      .arg(noun, name, QString::number(earlier + 1), i)};
    }
    return {};
  };
  const TDesignFault columnFault = checkRows(
      design.Columns, TPart::Columns, QStringLiteral("Field"), QStringLiteral("column"),
      [this](const QString& name) { return CheckFieldName(name); },
      [this](const TColumnDesign& column, int row, const QString& i) -> TDesignFault {
        const QString type = column.DataType.trimmed();
        if (type.isEmpty()) return {TPart::Columns, row, cfType, QStringLiteral("Please select Data Type, Row: ") + i};
        // The LOB test ignores letter case, because FLobTypes is searched case-insensitively.
        if (IsLobType(type) && column.PrimaryKey)
          return {TPart::Columns, row, cfPrimaryKey, QStringLiteral("can not set primary key to data type ") + type};
        return {};
      });
  // Index rows are checked only when every column row passes.
  if (columnFault) return columnFault;
  return checkRows(
      design.Indexes, TPart::Indexes, QStringLiteral("Index"), QStringLiteral("index"),
      [this](const QString& name) { return CheckIndexName(name); },
      [](const TIndexDesign& index, int row, const QString& i) -> TDesignFault {
        if (index.Columns.trimmed().isEmpty())
          return {TPart::Indexes, row, ifColumns, QStringLiteral("Please input Columns, Row: ") + i};
        return {};
      });
}

// Width 4: "_" and three digits.
QString TTableCreator::NumberedFieldName(const QString& name) const {
  // Example: with a limit of 12, "customer_001" gives the prefix "customer" and the rest "_001",
  // so n is 2 and the result is "customer_002". A name with no such number gets "_001".
  const QString prefix = name.left(MaxFieldNameLength() - 4);
  int n = 1;
  if (name.size() > prefix.size()) {
    static const QRegularExpression number(QStringLiteral("^_(\\d+)"));
    const auto match = number.match(name.mid(prefix.size()));
    if (match.hasMatch()) n = match.captured(1).toInt() + 1;
  }
  return prefix + QLatin1Char('_') + QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

QString TTableCreator::SqlObjectName(const QString& name) const {
  // Plain identifiers stay bare; any other name goes through QuoteName.
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  return plain.match(name).hasMatch() ? name : FDBHelper->QuoteName(name);
}

// Names built from nested data paths (orders.order.id) lose the repeated
// plural or hyphenated part, so the column reads order_id rather than
// orders_order_id.
static QString ApplyPathRule(QString name) {
  // The parts come from the name as given and stay fixed while name shrinks. Examples:
  // "orders.order.id" becomes "order.id", and "line-item.item_no" becomes "line.item_no".
  // CleanName then turns the dots into "_".
  const QStringList parts = name.split(QLatin1Char('.'));
  for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
    const QString& p = parts[i];
    const QString& f = parts[i + 1];
    if (p == f + QLatin1Char('s')) {
      const qsizetype at = name.indexOf(p + QLatin1Char('.'));
      if (at >= 0) name = name.mid(at + p.size() + 1);
    } else if (const qsizetype dash = p.indexOf(QLatin1Char('-')); dash >= 0) {
      const QString after = p.mid(dash + 1);
      if (f.startsWith(after)) {
        const qsizetype at = name.indexOf(p);
        if (at >= 0) name = name.left(at) + p.left(dash) + name.mid(at + p.size());
      }
    }
  }
  return name;
}

QString TTableCreator::CleanName(const QString& name, int limit, bool pathRule) const {
  // Quotes and removed characters go first. The path rule runs before "." becomes "_", because it
  // needs the dots.
  QString result = TDBHelper::TrimName(name);
  for (const QString& c : FQuoteChars) result.remove(c);
  for (const QString& c : FRemovedChars) result.remove(c);
  if (pathRule) result = ApplyPathRule(result);
  for (const QString& c : FUnderscoreChars) result.replace(c, QStringLiteral("_"));
  for (const QString& c : FWideUnderscoreChars) result.replace(c, QStringLiteral("_"));
  // Truncation happens before FinishName.
  if (result.size() > limit) result.truncate(limit);
  return FinishName(result);
}

QString TTableCreator::CleanTableName(const QString& name) const {
  return CleanName(name, MaxTableNameLength(), false);
}

QString TTableCreator::CleanFieldName(const QString& name) const { return CleanName(name, MaxFieldNameLength(), true); }

QString TTableCreator::CheckName(const QString& name, const QString& what, int limit) const {
  // The length is checked first; only a name within the limit is scanned for the removed and
  // underscore strings. Each string found is listed once, in list order.
  if (name.size() > limit) return what + QStringLiteral(" length can not > ") + QString::number(limit) + '.';
  QString found;
  for (const QStringList* list : {&FRemovedChars, &FUnderscoreChars})
    for (const QString& c : *list)
      if (name.contains(c)) found += c + QLatin1Char(' ');
  if (found.isEmpty()) return {};
  return what + QStringLiteral(" can not contain char \" ") + found + QStringLiteral(" \".");
}

QString TTableCreator::CheckTableName(const QString& name) const {
  return CheckName(name, QStringLiteral("Table Name"), MaxTableNameLength());
}
QString TTableCreator::CheckFieldName(const QString& name) const {
  return CheckName(name, QStringLiteral("Field Name"), MaxFieldNameLength());
}
QString TTableCreator::CheckIndexName(const QString& name) const {
  return CheckName(name, QStringLiteral("Index Name"), MaxFieldNameLength());
}

void TTableCreator::Build(TTableInfo& info) {
  FTableInfo = &info;
  // Key columns, and columns that alone form a unique index, cannot hold NULL.
  for (const QString& name : info.FieldNames)
    if (info.PrimaryKeys.Value(name)) info.NotNulls.SetValue(name, true);
  for (int i = 0; i < info.IndexColumns.Count(); ++i) {
    const QString columns = info.IndexColumns.ValueFromIndex(i);
    // Only a unique index on a single column, with no comma in its column list, makes that column
    // NOT NULL.
    if (info.IndexTypes.Value(info.IndexColumns.Name(i)) == QStringLiteral("UNIQUE") &&
        !columns.contains(QLatin1Char(',')))
      info.NotNulls.SetValue(columns.trimmed(), true);
  }
  // Must run before BuildCreateSql, which takes FUniqueFieldNames by position in FieldNames order.
  MakeUniqueFieldNames(info);
  BuildCreateSql(info);
  BuildIndexSqls(info);
}

void TTableCreator::MakeUniqueFieldNames(const TTableInfo& info) {
  FUniqueFieldNames.clear();
  const int limit = MaxFieldNameLength();
  for (const QString& field : info.FieldNames) {
    // Example: after "Name", the field "name" collides case-insensitively and becomes "name_2",
    // and a third "NAME" becomes "NAME_3". A name already at the limit is first cut by two
    // characters to make room for the suffix.
    QString name = field.left(limit);
    if (ContainsIgnoringCase(FUniqueFieldNames, name)) {
      if (name.size() == limit) name.truncate(limit - 2);
      int n = 2;
      while (ContainsIgnoringCase(FUniqueFieldNames, name + QLatin1Char('_') + QString::number(n))) ++n;
      name += QLatin1Char('_') + QString::number(n);
    }
    FUniqueFieldNames << name;
  }
}

void TTableCreator::BuildCreateSql(const TTableInfo& info) {
  FCreateSql = QStringLiteral("create table ") + GetQualifiedTableName() + QStringLiteral(" (") + CrLf;
  QString keys;
  for (qsizetype i = 0; i < info.FieldNames.size(); ++i) {
    const QString& source = info.FieldNames[i];
    // FFieldInfo is filled anew for each column before the clause getters below are called.
    FFieldInfo.Name = FUniqueFieldNames[i];
    // Types, flags and defaults are looked up by the source name, not by the unique name.
    FFieldInfo.DataType = info.FieldTypes.Value(source);
    if (FFieldInfo.DataType.isEmpty()) FFieldInfo.DataType = FDefaultFieldType;
    FFieldInfo.NotNull = info.NotNulls.Value(source);
    FFieldInfo.PrimaryKey = info.PrimaryKeys.Value(source);
    FFieldInfo.AutoIncrement = info.AutoIncrements.Value(source);
    FFieldInfo.DefaultValue = info.DefaultValues.Value(source).trimmed();
    const QString quoted = FDBHelper->QuoteName(FFieldInfo.Name);
    QString line = quoted + QLatin1Char(' ') + GetColumnType(FFieldInfo.DataType);
    if (!FFieldInfo.DefaultValue.isEmpty()) line += GetDefaultClause();
    if (FFieldInfo.NotNull) line += QStringLiteral(" not null ");
    if (FFieldInfo.AutoIncrement) line += GetAutoIncrementClause();
    line += QLatin1Char(',') + CrLf;
    // Each key column is followed by a comma, and the last one is chopped before the constraint is
    // written.
    if (FFieldInfo.PrimaryKey) keys += quoted + QLatin1Char(',');
    FCreateSql += line;
  }
  // A statement that names a primary key itself (in a column name or a
  // default) gets no second one.
  if (!keys.isEmpty() && !FCreateSql.toUpper().contains(QStringLiteral("PRIMARY KEY"))) {
    keys.chop(1);
    // Example: the table "Order Items-x" gives "pk_OrderItems_x", which is cut to the field-name
    // limit and quoted only when it is not a plain identifier.
    QString constraint = QStringLiteral("pk_") + info.TableName;
    constraint.remove(QLatin1Char(' '));
    constraint.replace(QLatin1Char('-'), QLatin1Char('_'));
    constraint.truncate(MaxFieldNameLength());
    FCreateSql += QStringLiteral("CONSTRAINT ") + SqlObjectName(constraint) + QStringLiteral(" PRIMARY KEY(") + keys +
                  QLatin1Char(')');
  } else {
    // Without a key constraint, the trailing comma and line break of the last column are removed.
    FCreateSql = FCreateSql.trimmed();
    if (FCreateSql.endsWith(QLatin1Char(','))) FCreateSql.chop(1);
  }
  // GetTableOptions goes after the closing parenthesis.
  FCreateSql += CrLf + QLatin1Char(')') + GetTableOptions();
}

void TTableCreator::BuildIndexSqls(const TTableInfo& info) {
  FIndexSqls.clear();
  QStringList used;
  const int limit = MaxFieldNameLength();
  for (int i = 0; i < info.IndexColumns.Count(); ++i) {
    const QString indexName = info.IndexColumns.Name(i);
    QStringList columns = info.IndexColumns.ValueFromIndex(i).split(QLatin1Char(','));
    for (QString& column : columns) column = column.trimmed();
    // The primary key has its index already.
    if (std::any_of(columns.begin(), columns.end(), [&](const QString& c) { return info.PrimaryKeys.Value(c); }))
      continue;
    QString name = indexName;
    name.remove(QLatin1Char(' '));
    name.truncate(limit);
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    // When index names are not per table, "_" and the table name are appended, unless the index is
    // already named like the table (letter case ignored).
    if (!IndexNamesPerTable() && name.compare(info.TableName, Qt::CaseInsensitive) != 0)
      name += QLatin1Char('_') + info.TableName;
    // On a collision, the last three characters give way to "_" and a random number from 0 to 99,
    // retried until the name is unused. For example, "ix_t" might become "i_57". Names of three
    // characters or fewer are never changed.
    if (name.size() > 3)
      while (ContainsIgnoringCase(used, name))
        name =
            name.left(name.size() - 3) + QLatin1Char('_') + QString::number(QRandomGenerator::global()->bounded(100));
    used << name;
    QStringList quoted;
    for (const QString& column : columns) quoted << FDBHelper->QuoteName(column);
    // Uniqueness is looked up under the index name as given, before it was altered.
    const bool unique = info.IndexTypes.Value(indexName) == QStringLiteral("UNIQUE");
    FIndexSqls << QStringLiteral("create ") + (unique ? QStringLiteral("unique ") : QString()) +
                      QStringLiteral("index ") + SqlObjectName(name) + QStringLiteral(" on ") +
                      GetQualifiedTableName() + QStringLiteral(" (") + quoted.join(QLatin1Char(',')) + QLatin1Char(')');
  }
}

QString TTableCreator::GetSql() const {
  // Each statement is followed by CR LF, with no batch separator between the statements.
  QString sql = FCreateSql + CrLf;
  for (const QString& line : FIndexSqls) sql += line + CrLf;
  return sql;
}

bool TTableCreator::ExecuteSql(const QString& sql) {
  BeforeExecute(sql);
  // AfterExecute runs whatever Execute returns, and that result is passed on.
  const bool result = FSqlExecutor->Execute(sql);
  AfterExecute();
  return result;
}
