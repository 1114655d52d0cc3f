// The catalog of one database file. Base tables (__tds_*) hold what DDL
// declared; the catalog views SQL Server clients query (sys.*,
// INFORMATION_SCHEMA.*) are plain tables refilled from them after every DDL
// statement, declared with SQL Server's column types so that result metadata
// comes out as a real server's would.

#include "EngineInternal.h"
#include "SqlCodec.h"

namespace tds::detail {

namespace {

// Stored in each database file's user_version by EnsureCatalog. A file holding any other value has
// its base tables ensured and every view table dropped, recreated and refilled on its next
// EnsureCatalog call, so raising this number rebuilds the views of existing files.
constexpr int kCatalogVersion = 3;

// Created only if absent, so running this again after a version change keeps every declared
// object. {A} becomes the quoted schema alias through WithAlias. The TDS_CI collation used here
// must already be known to the connection.
const char* const kBaseTables = R"SQL(
CREATE TABLE IF NOT EXISTS {A}.__tds_info(key TEXT PRIMARY KEY, value);
CREATE TABLE IF NOT EXISTS {A}.__tds_schemas(schema_id INTEGER PRIMARY KEY, name TEXT COLLATE TDS_CI UNIQUE, principal_id INT);
CREATE TABLE IF NOT EXISTS {A}.__tds_objects(object_id INTEGER PRIMARY KEY, schema_id INT, name TEXT COLLATE TDS_CI,
  type TEXT, parent_object_id INT DEFAULT 0, create_date TEXT, modify_date TEXT, definition TEXT);
CREATE TABLE IF NOT EXISTS {A}.__tds_columns(object_id INT, column_id INT, name TEXT COLLATE TDS_CI, decl TEXT,
  is_nullable INT, is_identity INT, seed INT, increment INT, default_text TEXT, PRIMARY KEY(object_id, column_id));
CREATE TABLE IF NOT EXISTS {A}.__tds_indexes(object_id INT, index_id INT, name TEXT COLLATE TDS_CI, type INT,
  is_unique INT, is_primary_key INT, is_unique_constraint INT, sqlite_name TEXT, PRIMARY KEY(object_id, index_id));
CREATE TABLE IF NOT EXISTS {A}.__tds_index_columns(object_id INT, index_id INT, index_column_id INT, column_id INT,
  key_ordinal INT, is_descending_key INT, is_included_column INT);
)SQL";

// Dropped and recreated on each version change, so these tables hold only derived rows, which
// RebuildCatalog writes. The column types are SQL Server type names, and SQLite keeps declared
// type text as written, so result columns read from these tables report those names.
const char* const kViews = R"SQL(
DROP TABLE IF EXISTS {A}."sys.schemas";
CREATE TABLE {A}."sys.schemas"(name nvarchar(128) COLLATE TDS_CI, schema_id int, principal_id int);
DROP TABLE IF EXISTS {A}."sys.objects";
CREATE TABLE {A}."sys.objects"(name nvarchar(128) COLLATE TDS_CI, object_id int, principal_id int, schema_id int,
  parent_object_id int, type char(2) COLLATE TDS_CI, type_desc nvarchar(60) COLLATE TDS_CI, create_date datetime,
  modify_date datetime, is_ms_shipped bit, is_published bit, is_schema_published bit);
DROP TABLE IF EXISTS {A}."sys.tables";
CREATE TABLE {A}."sys.tables"(name nvarchar(128) COLLATE TDS_CI, object_id int, principal_id int, schema_id int,
  parent_object_id int, type char(2) COLLATE TDS_CI, type_desc nvarchar(60) COLLATE TDS_CI, create_date datetime,
  modify_date datetime, is_ms_shipped bit, is_published bit, is_schema_published bit, lob_data_space_id int,
  filestream_data_space_id int, max_column_id_used int, lock_on_bulk_load bit, uses_ansi_nulls bit,
  is_replicated bit, has_replication_filter bit, is_merge_published bit, is_sync_tran_subscribed bit,
  has_unchecked_assembly_data bit, text_in_row_limit int, large_value_types_out_of_row bit,
  is_tracked_by_cdc bit, lock_escalation tinyint, lock_escalation_desc nvarchar(60) COLLATE TDS_CI,
  is_filetable bit, is_memory_optimized bit, durability tinyint, durability_desc nvarchar(60) COLLATE TDS_CI,
  temporal_type tinyint, temporal_type_desc nvarchar(60) COLLATE TDS_CI, history_table_id int,
  is_remote_data_archive_enabled bit, is_external bit);
DROP TABLE IF EXISTS {A}."sys.views";
CREATE TABLE {A}."sys.views"(name nvarchar(128) COLLATE TDS_CI, object_id int, principal_id int, schema_id int,
  parent_object_id int, type char(2) COLLATE TDS_CI, type_desc nvarchar(60) COLLATE TDS_CI, create_date datetime,
  modify_date datetime, is_ms_shipped bit, is_published bit, is_schema_published bit, is_replicated bit,
  has_replication_filter bit, has_opaque_metadata bit, has_unchecked_assembly_data bit, with_check_option bit,
  is_date_correlation_view bit, is_tracked_by_cdc bit);
DROP TABLE IF EXISTS {A}."sys.columns";
CREATE TABLE {A}."sys.columns"(object_id int, name nvarchar(128) COLLATE TDS_CI, column_id int, system_type_id tinyint,
  user_type_id int, max_length smallint, precision tinyint, scale tinyint, collation_name nvarchar(128) COLLATE TDS_CI,
  is_nullable bit, is_ansi_padded bit, is_rowguidcol bit, is_identity bit, is_computed bit, is_filestream bit,
  is_replicated bit, is_non_sql_subscribed bit, is_merge_published bit, is_dts_replicated bit, is_xml_document bit,
  xml_collection_id int, default_object_id int, rule_object_id int, is_sparse bit, is_column_set bit);
DROP TABLE IF EXISTS {A}."sys.indexes";
CREATE TABLE {A}."sys.indexes"(object_id int, name nvarchar(128) COLLATE TDS_CI, index_id int, type tinyint,
  type_desc nvarchar(60) COLLATE TDS_CI, is_unique bit, data_space_id int, ignore_dup_key bit, is_primary_key bit,
  is_unique_constraint bit, fill_factor tinyint, is_padded bit, is_disabled bit, is_hypothetical bit,
  allow_row_locks bit, allow_page_locks bit, has_filter bit, filter_definition nvarchar(-1));
DROP TABLE IF EXISTS {A}."sys.index_columns";
CREATE TABLE {A}."sys.index_columns"(object_id int, index_id int, index_column_id int, column_id int,
  key_ordinal tinyint, partition_ordinal tinyint, is_descending_key bit, is_included_column bit);
DROP TABLE IF EXISTS {A}."INFORMATION_SCHEMA.SCHEMATA";
CREATE TABLE {A}."INFORMATION_SCHEMA.SCHEMATA"(CATALOG_NAME nvarchar(128) COLLATE TDS_CI,
  SCHEMA_NAME nvarchar(128) COLLATE TDS_CI, SCHEMA_OWNER nvarchar(128) COLLATE TDS_CI,
  DEFAULT_CHARACTER_SET_CATALOG varchar(6) COLLATE TDS_CI, DEFAULT_CHARACTER_SET_SCHEMA varchar(3) COLLATE TDS_CI,
  DEFAULT_CHARACTER_SET_NAME nvarchar(128) COLLATE TDS_CI);
DROP TABLE IF EXISTS {A}."INFORMATION_SCHEMA.TABLES";
CREATE TABLE {A}."INFORMATION_SCHEMA.TABLES"(TABLE_CATALOG nvarchar(128) COLLATE TDS_CI,
  TABLE_SCHEMA nvarchar(128) COLLATE TDS_CI, TABLE_NAME nvarchar(128) COLLATE TDS_CI, TABLE_TYPE varchar(10) COLLATE TDS_CI);
DROP TABLE IF EXISTS {A}."INFORMATION_SCHEMA.VIEWS";
CREATE TABLE {A}."INFORMATION_SCHEMA.VIEWS"(TABLE_CATALOG nvarchar(128) COLLATE TDS_CI,
  TABLE_SCHEMA nvarchar(128) COLLATE TDS_CI, TABLE_NAME nvarchar(128) COLLATE TDS_CI,
  VIEW_DEFINITION nvarchar(4000) COLLATE TDS_CI, CHECK_OPTION varchar(7) COLLATE TDS_CI, IS_UPDATABLE varchar(2) COLLATE TDS_CI);
DROP TABLE IF EXISTS {A}."INFORMATION_SCHEMA.COLUMNS";
CREATE TABLE {A}."INFORMATION_SCHEMA.COLUMNS"(TABLE_CATALOG nvarchar(128) COLLATE TDS_CI,
  TABLE_SCHEMA nvarchar(128) COLLATE TDS_CI, TABLE_NAME nvarchar(128) COLLATE TDS_CI,
  COLUMN_NAME nvarchar(128) COLLATE TDS_CI, ORDINAL_POSITION int, COLUMN_DEFAULT nvarchar(4000) COLLATE TDS_CI,
  IS_NULLABLE varchar(3) COLLATE TDS_CI, DATA_TYPE nvarchar(128) COLLATE TDS_CI, CHARACTER_MAXIMUM_LENGTH int,
  CHARACTER_OCTET_LENGTH int, NUMERIC_PRECISION tinyint, NUMERIC_PRECISION_RADIX smallint, NUMERIC_SCALE int,
  DATETIME_PRECISION smallint, CHARACTER_SET_CATALOG nvarchar(128) COLLATE TDS_CI,
  CHARACTER_SET_SCHEMA nvarchar(128) COLLATE TDS_CI, CHARACTER_SET_NAME nvarchar(128) COLLATE TDS_CI,
  COLLATION_CATALOG nvarchar(128) COLLATE TDS_CI, COLLATION_SCHEMA nvarchar(128) COLLATE TDS_CI,
  COLLATION_NAME nvarchar(128) COLLATE TDS_CI, DOMAIN_CATALOG nvarchar(128) COLLATE TDS_CI,
  DOMAIN_SCHEMA nvarchar(128) COLLATE TDS_CI, DOMAIN_NAME nvarchar(128) COLLATE TDS_CI);
)SQL";

// The server-wide views, kept in master.
const char* const kServerViews = R"SQL(
DROP TABLE IF EXISTS {A}."sys.databases";
CREATE TABLE {A}."sys.databases"(name nvarchar(128) COLLATE TDS_CI, database_id int, source_database_id int,
  owner_sid varbinary(85), create_date datetime, compatibility_level tinyint, collation_name nvarchar(128) COLLATE TDS_CI,
  user_access tinyint, user_access_desc nvarchar(60) COLLATE TDS_CI, is_read_only bit, is_auto_close_on bit,
  is_auto_shrink_on bit, state tinyint, state_desc nvarchar(60) COLLATE TDS_CI, is_in_standby bit,
  snapshot_isolation_state tinyint, is_read_committed_snapshot_on bit, recovery_model tinyint,
  recovery_model_desc nvarchar(60) COLLATE TDS_CI);
DROP TABLE IF EXISTS {A}."dbo.sysdatabases";
CREATE TABLE {A}."dbo.sysdatabases"(name nvarchar(128) COLLATE TDS_CI, dbid smallint, sid varbinary(85), mode smallint,
  status int, status2 int, crdate datetime, reserved datetime, category int, cmptlevel tinyint,
  filename nvarchar(260) COLLATE TDS_CI, version smallint);
CREATE TABLE IF NOT EXISTS {A}.__tds_databases(name TEXT COLLATE TDS_CI PRIMARY KEY, database_id INT, create_date TEXT);
)SQL";

// Replaces every {A} in the SQL text with the alias as Q renders it, so one template serves any
// attached database.
std::string WithAlias(const char* sql, const std::string& alias) {
  std::string s = sql, a = Q(alias);
  // The search resumes past the text just inserted, so an alias whose rendering itself contains
  // "{A}" is not replaced again and the loop ends.
  for (size_t p = s.find("{A}"); p != std::string::npos; p = s.find("{A}", p + a.size())) s.replace(p, 3, a);
  return s;
}

}  // namespace

// Brings the catalog of the database attached as alias up to kCatalogVersion. A matching
// user_version returns at once without writing. Otherwise one transaction creates the base tables,
// records the name and fixed schemas, recreates the view tables, adds the server views for master
// only, sets the version and refills the views. It issues its own BEGIN, so the connection must
// not already be inside a transaction.
void EnsureCatalog(sqlite3* db, const std::string& alias, const std::string& dbName) {
  int version = 0;
  {
    // A file that has never been set up reads 0 here, which differs from kCatalogVersion, so new
    // files take the full setup path. The braces end this statement's scope before BEGIN.
    Stmt st(db, "PRAGMA " + Q(alias) + ".user_version");
    if (st.step()) version = int(st.integer(0));
  }
  // Example: a file at version 2 goes on to be upgraded, while a file at 3 returns here without
  // starting a transaction.
  if (version == kCatalogVersion) return;
  Exec(db, "BEGIN");
  try {
    Exec(db, WithAlias(kBaseTables, alias));
    // OR IGNORE keeps a db_name that is already stored, so a rerun after a version change never
    // renames the database. The first name recorded stays.
    Exec(db, "INSERT OR IGNORE INTO " + Q(alias) + ".__tds_info VALUES ('db_name', " + Lit(dbName) + ")");
    // Fixed schema rows with given ids. OR IGNORE skips any whose key is already present, so
    // schemas stay as they were on a rerun.
    Exec(db, "INSERT OR IGNORE INTO " + Q(alias) +
                 ".__tds_schemas VALUES "
                 "(1,'dbo',1),(2,'guest',2),(3,'INFORMATION_SCHEMA',3),(4,'sys',4),(16384,'db_owner',16384),"
                 "(16385,'db_accessadmin',16385),(16386,'db_securityadmin',16386),(16387,'db_ddladmin',16387),"
                 "(16389,'db_backupoperator',16389),(16390,'db_datareader',16390),(16391,'db_datawriter',16391),"
                 "(16392,'db_denydatareader',16392),(16393,'db_denydatawriter',16393)");
    // Views are recreated after the base tables exist, because RebuildCatalog reads from both.
    Exec(db, WithAlias(kViews, alias));
    // IEquals makes the master check case-insensitive. Only master gets sys.databases,
    // dbo.sysdatabases and __tds_databases.
    if (IEquals(dbName, "master")) Exec(db, WithAlias(kServerViews, alias));
    // The version is written inside the same transaction, so it becomes visible only if the whole
    // setup commits.
    Exec(db, "PRAGMA " + Q(alias) + ".user_version = " + std::to_string(kCatalogVersion));
    // The refill runs before COMMIT, so no committed state ever holds freshly created, empty view
    // tables.
    RebuildCatalog(db, alias);
    Exec(db, "COMMIT");
  } catch (...) {
    // Called directly, with its result ignored, so the exception being handled is the one
    // rethrown. The rollback also undoes the user_version change, so the next call tries the setup
    // again.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// Empties every view table of the alias and refills it from the __tds_* base tables. It opens no
// transaction of its own; EnsureCatalog calls it inside one.
void RebuildCatalog(sqlite3* db, const std::string& alias) {
  std::string a = Q(alias);
  std::string dbName;
  {
    Stmt st(db, "SELECT value FROM " + a + ".__tds_info WHERE key = 'db_name'");
    // Fills the CATALOG_NAME and TABLE_CATALOG columns of the INFORMATION_SCHEMA views.
    if (st.step()) dbName = st.text(0);
  }
  std::string dbLit = Lit(dbName);
  // Shared select list for sys.objects, sys.tables and sys.views. Its 12 expressions match the
  // first 12 columns of each of those tables, so sys.tables and sys.views append only their extra
  // columns. Example: type 'PK' gives type_desc 'PRIMARY_KEY_CONSTRAINT', while an unlisted type
  // such as 'X' falls to 'USER_TABLE'.
  const std::string objCols =
      "o.name, o.object_id, NULL, o.schema_id, o.parent_object_id, o.type, "
      "CASE o.type WHEN 'U' THEN 'USER_TABLE' WHEN 'V' THEN 'VIEW' WHEN 'PK' THEN 'PRIMARY_KEY_CONSTRAINT' "
      "WHEN 'UQ' THEN 'UNIQUE_CONSTRAINT' ELSE 'USER_TABLE' END, o.create_date, o.modify_date, 0, 0, 0";
  // Each INSERT uses SELECT without a column list, so every select list must follow the column
  // order in kViews; adding a view column means editing both. In sys.tables, max_column_id_used is
  // the largest column_id of the table, which is NULL for a table with no columns. In sys.columns,
  // system_type_id and user_type_id come from the same tds_typeinfo lookup. For sys.indexes, type
  // 0 maps to HEAP, 1 to CLUSTERED and anything else to NONCLUSTERED.
  std::string sql =
      "DELETE FROM " + a +
      ".\"sys.schemas\";"
      "INSERT INTO " +
      a + ".\"sys.schemas\" SELECT name, schema_id, principal_id FROM " + a +
      ".__tds_schemas ORDER BY schema_id;"
      "DELETE FROM " +
      a +
      ".\"sys.objects\";"
      "INSERT INTO " +
      a + ".\"sys.objects\" SELECT " + objCols + " FROM " + a +
      ".__tds_objects o ORDER BY o.object_id;"
      "DELETE FROM " +
      a +
      ".\"sys.tables\";"
      "INSERT INTO " +
      a + ".\"sys.tables\" SELECT " + objCols + ", 0, NULL, (SELECT max(column_id) FROM " + a +
      ".__tds_columns c WHERE c.object_id = o.object_id), 0, 1, 0, 0, "
      "0, 0, 0, 0, 0, 0, 0, 'TABLE', 0, 0, 0, 'SCHEMA_AND_DATA', 0, 'NON_TEMPORAL_TABLE', NULL, 0, 0 FROM " +
      a +
      ".__tds_objects o WHERE o.type = 'U' ORDER BY o.object_id;"
      "DELETE FROM " +
      a +
      ".\"sys.views\";"
      "INSERT INTO " +
      a + ".\"sys.views\" SELECT " + objCols + ", 0, 0, 0, 0, 0, 0, 0 FROM " + a +
      ".__tds_objects o WHERE o.type = 'V' ORDER BY o.object_id;"
      "DELETE FROM " +
      a +
      ".\"sys.columns\";"
      "INSERT INTO " +
      a +
      ".\"sys.columns\" SELECT c.object_id, c.name, c.column_id, "
      "tds_typeinfo(c.decl, 'system_type_id'), tds_typeinfo(c.decl, 'system_type_id'), "
      "tds_typeinfo(c.decl, 'max_length'), tds_typeinfo(c.decl, 'precision'), tds_typeinfo(c.decl, 'scale'), "
      "tds_typeinfo(c.decl, 'collation'), c.is_nullable, tds_typeinfo(c.decl, 'ansi_padded'), 0, c.is_identity, 0, 0, "
      "0, 0, 0, 0, 0, 0, 0, 0, 0, 0 FROM " +
      a +
      ".__tds_columns c ORDER BY c.object_id, c.column_id;"
      "DELETE FROM " +
      a +
      ".\"sys.indexes\";"
      "INSERT INTO " +
      a +
      ".\"sys.indexes\" SELECT i.object_id, i.name, i.index_id, i.type, "
      "CASE i.type WHEN 0 THEN 'HEAP' WHEN 1 THEN 'CLUSTERED' ELSE 'NONCLUSTERED' END, i.is_unique, 1, 0, "
      "i.is_primary_key, i.is_unique_constraint, 0, 0, 0, 0, 1, 1, 0, NULL FROM " +
      a +
      ".__tds_indexes i ORDER BY i.object_id, i.index_id;"
      "DELETE FROM " +
      a +
      ".\"sys.index_columns\";"
      "INSERT INTO " +
      a +
      ".\"sys.index_columns\" SELECT object_id, index_id, index_column_id, column_id, key_ordinal, "
      "0, is_descending_key, is_included_column FROM " +
      a +
      ".__tds_index_columns ORDER BY object_id, index_id, index_column_id;"
      "DELETE FROM " +
      a +
      ".\"INFORMATION_SCHEMA.SCHEMATA\";"
      "INSERT INTO " +
      a + ".\"INFORMATION_SCHEMA.SCHEMATA\" SELECT " + dbLit +
      ", name, "
      "CASE WHEN schema_id IN (1, 3, 4) OR schema_id >= 16384 THEN name WHEN schema_id = 2 THEN 'guest' ELSE 'dbo' "
      "END, "
      "NULL, NULL, 'iso_1' FROM " +
      a +
      ".__tds_schemas ORDER BY schema_id;"
      "DELETE FROM " +
      a +
      ".\"INFORMATION_SCHEMA.TABLES\";"
      "INSERT INTO " +
      a + ".\"INFORMATION_SCHEMA.TABLES\" SELECT " + dbLit +
      ", s.name, o.name, "
      "CASE o.type WHEN 'V' THEN 'VIEW' ELSE 'BASE TABLE' END FROM " +
      a + ".__tds_objects o JOIN " + a +
      ".__tds_schemas s ON s.schema_id = o.schema_id WHERE o.type IN ('U', 'V') ORDER BY o.object_id;"
      "DELETE FROM " +
      a +
      ".\"INFORMATION_SCHEMA.VIEWS\";"
      "INSERT INTO " +
      a + ".\"INFORMATION_SCHEMA.VIEWS\" SELECT " + dbLit +
      ", s.name, o.name, "
      "substr(o.definition, 1, 4000), 'NONE', 'NO' FROM " +
      a + ".__tds_objects o JOIN " + a +
      ".__tds_schemas s ON s.schema_id = o.schema_id WHERE o.type = 'V' ORDER BY o.object_id;"
      "DELETE FROM " +
      a +
      ".\"INFORMATION_SCHEMA.COLUMNS\";"
      "INSERT INTO " +
      a + ".\"INFORMATION_SCHEMA.COLUMNS\" SELECT " + dbLit +
      ", s.name, o.name, c.name, c.column_id, "
      "c.default_text, CASE WHEN c.is_nullable THEN 'YES' ELSE 'NO' END, tds_typeinfo(c.decl, 'name'), "
      "tds_typeinfo(c.decl, 'char_max'), tds_typeinfo(c.decl, 'octet'), tds_typeinfo(c.decl, 'num_precision'), "
      "tds_typeinfo(c.decl, 'radix'), tds_typeinfo(c.decl, 'num_scale'), tds_typeinfo(c.decl, 'dt_precision'), "
      "NULL, NULL, tds_typeinfo(c.decl, 'charset'), NULL, NULL, tds_typeinfo(c.decl, 'collation'), NULL, NULL, NULL "
      "FROM " +
      a + ".__tds_columns c JOIN " + a + ".__tds_objects o ON o.object_id = c.object_id JOIN " + a +
      ".__tds_schemas s ON s.schema_id = o.schema_id ORDER BY o.object_id, c.column_id;";
  // Each view is cleared before it is filled, so its rows always match the base tables as they are
  // now. In SCHEMATA, the schemas with ids 1, 3 and 4, and those with ids of 16384 or more, own
  // themselves, id 2 gets 'guest' and the rest get 'dbo' (for example, a schema with id 5 is owned
  // by dbo). The INFORMATION_SCHEMA queries use inner joins to __tds_schemas, so an object whose
  // schema_id has no schema row is left out. VIEW_DEFINITION keeps the first 4000 characters,
  // which fits its nvarchar(4000) column.
  Exec(db, sql);
}

}  // namespace tds::detail
