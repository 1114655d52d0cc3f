// The road over TLS: a logon saved with encryption and a CA file goes into a
// task file and a batch script, and the headless program run by that script
// exports through a whole-session TLS connection the same bytes as an
// unencrypted run; an import given the keys on the command line puts them
// back unchanged.

#include "TdsTestServer.h"
#include "TestPrograms.h"
#include "TestBlobs.h"
#include "TestCertificates.h"

#include "base/URegistry.h"
#include "db/UDAConnection.h"
#include "db/UDAQuery.h"
#include "db/UMsSqlDBDictionary.h"
#include "db/UMsSqlDBLogonOption.h"
#include "session/ULobExportSession.h"
#include "session/ULobImportSession.h"
#include "tasks/UBatchOptions.h"
#include "transfer/ULobMerger.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fstream>
#include <map>

namespace {

// Every file below folder, by relative path, with its bytes.
std::map<QString, QByteArray> Files(const QString& folder) {
  std::map<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) files[QDir(folder).relativeFilePath(path)] = file.readAll();
  }
  return files;
}

QStringList LoginLog(const std::string& file) {
  QStringList lines;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines << QString::fromStdString(line);
  return lines;
}

int RunProcess(const QString& program, const QStringList& arguments, QString* errors) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(180000)) {
    process.kill();
    process.waitForFinished();
    return -1;
  }
  if (errors) *errors = QString::fromLocal8Bit(process.readAllStandardError() + process.readAllStandardOutput());
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace

class TlsRoad : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const TestCertificates& certs = TestCertificates::Get();
    TdsTestServer::Options options;
    options.tlsCert = certs.ServerCert();
    options.tlsKey = certs.ServerKey();
    options.loginLog = certs.Dir + "/road-logins.log";
    Server = new TdsTestServer(options);
    auto c = Connect(QStringLiteral("master"));
    c->ExecSQL(QStringLiteral("CREATE DATABASE Road"));
    c->SetDatabase(QStringLiteral("Road"));
    c->ExecSQL(
        QStringLiteral("CREATE TABLE Docs (Id int NOT NULL PRIMARY KEY, Name nvarchar(100), Doc varbinary(max))"));
    c->ExecSQL(
        QStringLiteral("CREATE TABLE Back (Id int IDENTITY(1,1) PRIMARY KEY, Name nvarchar(100), Doc varbinary(max))"));
    for (int i = 1; i <= 20; ++i) {
      TDAQuery q(c.get());
      q.SetSQL(QStringLiteral("INSERT INTO Docs (Id, Name, Doc) VALUES (:Id, :Name, :Doc)"));
      q.ParamByName(QStringLiteral("Id")).SetAsInteger(i);
      q.ParamByName(QStringLiteral("Name")).SetAsString(QStringLiteral("doc%1").arg(i));
      // Large enough to span many TLS records and TDS packets.
      q.ParamByName(QStringLiteral("Doc")).SetAsBytes(Blob(i, 20000 + 4099 * i));
      q.ExecSQL();
    }
  }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }

  static std::unique_ptr<TDAConnection> Connect(
      const QString& database = QStringLiteral("Road"),
      const TConnectionSecurity& security = TConnectionSecurity::Unchecked()) {
    auto c = std::make_unique<TDAConnection>();
    c->SetSecurity(security);
    c->SetServer(QString::fromStdString(Server->host()));
    c->SetPort(Server->port());
    c->SetDatabase(database);
    c->SetUsername(QString::fromStdString(Server->user()));
    c->SetPassword(QString::fromStdString(Server->password()));
    c->Open();
    return c;
  }

  QString Path(const QString& name) const { return Dir.filePath(name); }

  QString ExportTask(const QString& file, const QString& folder) const {
    TLobExportSession task;
    task.Schema = QStringLiteral("dbo");
    task.Table = QStringLiteral("Docs");
    task.LobField = QStringLiteral("Doc");
    task.NameType = TExportFileName::FromField;
    task.NameField = QStringLiteral("Name");
    task.ExtType = TExportFileExt::Fixed;
    task.Ext = QStringLiteral("bin");
    task.UnloadFolder = folder;
    task.SaveToFile(file);
    QDir().mkpath(folder);
    return file;
  }

  // A logon as the dialog saves it for this server.
  TMsSqlDBLogonOption& Logon(TMsSqlDBLogonOption& o, const TConnectionSecurity& security) const {
    o.Server = QString::fromStdString(Server->host());
    o.Port = QString::number(Server->port());
    o.Database = QStringLiteral("Road");
    o.Authentication = TMsSqlDBLogonOption::SqlServerAuthentication;
    o.Username = QString::fromStdString(Server->user());
    o.Password = QString::fromStdString(Server->password());
    o.SavePassword = true;
    o.Security = security;
    return o;
  }

  static inline TdsTestServer* Server = nullptr;
  QTemporaryDir Dir;
};

TEST_F(TlsRoad, SavedLogonTaskFileBatchScriptAndHeadlessRunKeepTheSettings) {
  const QString ca = QString::fromStdString(TestCertificates::Get().CaFile());
  TConnectionSecurity checked;
  checked.Encryption = TEncryption::Mandatory;
  checked.CAFile = ca;
  checked.HostNameInCertificate = QStringLiteral("localhost");

  // Saved logon → loaded again → batch creation writes the task file's
  // SourceDB section and the script.
  TMsSqlDBLogonOption saved;
  Logon(saved, checked).SaveToRegistry(QStringLiteral("road"));
  TMsSqlDBLogonOption loaded;
  loaded.LoadFromRegistry(QStringLiteral("road"));
  ASSERT_TRUE(loaded.Security == checked) << loaded.Security.Describe().toStdString();
  TLogonBatchOptions batch;
  batch.SessionFile = ExportTask(Path("tls.elt"), Path("tls"));
  batch.LogFile = Path("tls.log");
  batch.BatchFile = Path("tls.sh");
  batch.SourceLogonOption = &loaded;
  TBatchOptions::HeadlessProgram = CorvalenPath();
  ASSERT_TRUE(batch.Validate()) << batch.ErrorMessage.toStdString();
  batch.SaveBatchFile();
  TMsSqlDBLogonOption fromTask;
  fromTask.LoadFromIni(batch.SessionFile, QStringLiteral("SourceDB"));
  EXPECT_TRUE(fromTask.Security == checked) << fromTask.Security.Describe().toStdString();

  const qsizetype loginsBefore = LoginLog(TestCertificates::Get().Dir + "/road-logins.log").size();
  QString errors;
  ASSERT_EQ(RunProcess(QStringLiteral("/bin/sh"), {batch.BatchFile}, &errors), 0) << errors.toStdString();
  const QStringList logins = LoginLog(TestCertificates::Get().Dir + "/road-logins.log").mid(loginsBefore);
  ASSERT_FALSE(logins.isEmpty());
  for (const QString& line : logins) EXPECT_TRUE(line.contains("login=tls session=tls")) << line.toStdString();

  // The same task without encryption: the same bytes, and the blobs as written.
  TMsSqlDBLogonOption plain;
  Logon(plain, TConnectionSecurity::Unchecked());
  const QString plainTask = ExportTask(Path("plain.elt"), Path("plain"));
  plain.SaveToIni(plainTask, QStringLiteral("SourceDB"));
  ASSERT_EQ(RunProcess(CorvalenPath(), {"task=" + plainTask, "logfile=" + Path("plain.log")}, &errors), 0)
      << errors.toStdString();
  const auto encrypted = Files(Path("tls"));
  ASSERT_EQ(encrypted.size(), 20u);
  EXPECT_TRUE(encrypted == Files(Path("plain")));
  for (int i = 1; i <= 20; ++i)
    EXPECT_EQ(encrypted.at(QStringLiteral("doc%1.bin").arg(i)), Blob(i, 20000 + 4099 * i)) << i;

  // Import back over TLS with the keys on the command line (short aliases).
  TLobImportSession import;
  import.Schema = QStringLiteral("dbo");
  import.Table = QStringLiteral("Back");
  import.LobField = QStringLiteral("Doc");
  import.LoadFolder = Path("tls");
  import.NameField = QStringLiteral("Name");
  import.IncludeNameExt = true;
  import.ImportType = TImportMode::Insert;
  import.SaveToFile(Path("back.ilt"));
  const qsizetype beforeImport = LoginLog(TestCertificates::Get().Dir + "/road-logins.log").size();
  ASSERT_EQ(RunProcess(CorvalenPath(),
                       {"server=127.0.0.1", "port=" + QString::number(Server->port()), "database=Road", "auth=server",
                        "username=" + QString::fromStdString(Server->user()),
                        "password=" + QString::fromStdString(Server->password()), "encryption=mandatory",
                        "ca_file=" + ca, "task=" + Path("back.ilt"), "logfile=" + Path("back.log")},
                       &errors),
            0)
      << errors.toStdString();
  for (const QString& line : LoginLog(TestCertificates::Get().Dir + "/road-logins.log").mid(beforeImport))
    EXPECT_TRUE(line.contains("login=tls session=tls")) << line.toStdString();
  auto c = Connect();
  TDAQuery q(c.get());
  q.SetSQL(QStringLiteral("SELECT d.Id, b.Doc FROM Back b JOIN Docs d ON b.Name = d.Name + '.bin' ORDER BY d.Id"));
  q.Open();
  int rows = 0;
  for (; !q.Eof(); q.Next(), ++rows)
    EXPECT_EQ(q.Field(1).AsBytes(), Blob(q.Field(0).AsInteger(), 20000 + 4099 * q.Field(0).AsInteger()));
  EXPECT_EQ(rows, 20);
  TRegistry().DeleteKey(saved.GetListKey());
}

// The merge of every value into one file, over a whole-session TLS
// connection and over an unencrypted one: the same bytes.
TEST_F(TlsRoad, MergeOverTlsWritesTheSameBytes) {
  TConnectionSecurity checked;
  checked.CAFile = QString::fromStdString(TestCertificates::Get().CaFile());
  auto merge = [&](const TConnectionSecurity& security, const QString& file) {
    auto c = Connect(QStringLiteral("Road"), security);
    TMsSqlDBDictionary dictionary;
    dictionary.SetConnection(c.get());
    TLobMerger merger(c.get());
    merger.SetDictionary(&dictionary);
    merger.SetSchema(QStringLiteral("dbo"));
    merger.SetTable(QStringLiteral("Docs"));
    merger.SetWhere(QStringLiteral("Id > 0 order by Id"));
    merger.SetLobField(QStringLiteral("Doc"));
    merger.SetFileName(file);
    EXPECT_TRUE(merger.Convert());
    QFile out(file);
    return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
  };
  const QByteArray encrypted = merge(checked, Path("tls-merged.bin"));
  const QByteArray plain = merge(TConnectionSecurity::Unchecked(), Path("plain-merged.bin"));
  QByteArray expected;
  for (int i = 1; i <= 20; ++i) expected += Blob(i, 20000 + 4099 * i) + "\r\n";
  EXPECT_EQ(encrypted.size(), expected.size());
  EXPECT_TRUE(encrypted == expected);
  EXPECT_TRUE(plain == encrypted);
  const QStringList logins = LoginLog(TestCertificates::Get().Dir + "/road-logins.log");
  ASSERT_GE(logins.size(), 2);
  EXPECT_TRUE(logins[logins.size() - 2].contains("login=tls session=tls")) << logins[logins.size() - 2].toStdString();
  EXPECT_TRUE(logins.last().contains("login=tls session=clear")) << logins.last().toStdString();
}

// A command line is a new logon: without a word on security, and when it
// asks for encryption, a certificate the system's store does not vouch for
// is refused with the reason and exit code 1, and nothing is exported;
// trusting it is the user's explicit choice. The reason names the parameter
// (or, for a logon from the task file, its key) that would change it.
TEST_F(TlsRoad, HeadlessRunRefusesAnUntrustedCertificateUnlessTrusted) {
  const struct {
    const char* Name;
    QStringList Security;  // logon parameters beside server, port and login
    bool FromTaskFile;     // the logon comes from the task file's SourceDB section instead
    int ExitCode;
    const char* Advice;  // how the refusal says to trust the certificate
  } cases[] = {
      {"no security parameters", {}, false, 1, "or give trust_cert=yes."},
      {"encryption asked for", {"encryption=mandatory"}, false, 1, "or give trust_cert=yes."},
      {"trusted", {"trust_cert=yes"}, false, 0, ""},
      {"task file checking the certificate", {}, true, 1, "or set TrustServerCertificate=yes there."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString folder = Path(QStringLiteral("out-%1").arg(&c - cases));
    const QString task = ExportTask(folder + QStringLiteral(".elt"), folder);
    QStringList params{"task=" + task, "logfile=" + folder + QStringLiteral(".log")};
    if (c.FromTaskFile) {
      TMsSqlDBLogonOption logon;
      Logon(logon, TConnectionSecurity()).SaveToIni(task, QStringLiteral("SourceDB"));
    } else {
      params = QStringList{"server=127.0.0.1",
                           "port=" + QString::number(Server->port()),
                           "database=Road",
                           "auth=server",
                           "username=" + QString::fromStdString(Server->user()),
                           "password=" + QString::fromStdString(Server->password())} +
               params + c.Security;
    }
    QString errors;
    const int code = RunProcess(CorvalenPath(), params, &errors);
    EXPECT_EQ(code, c.ExitCode) << errors.toStdString();
    if (c.ExitCode == 0) {
      EXPECT_EQ(Files(folder).size(), 20u);
    } else {
      EXPECT_TRUE(errors.contains("The server's certificate is not trusted")) << errors.toStdString();
      EXPECT_TRUE(errors.contains("Trust it only for a server you know.")) << errors.toStdString();
      // The refusal names the setting where this logon came from, never the
      // dialog's check box.
      EXPECT_TRUE(errors.contains(QLatin1String(c.Advice))) << errors.toStdString();
      EXPECT_FALSE(errors.contains("Trust server certificate")) << errors.toStdString();
      EXPECT_TRUE(Files(folder).empty());
    }
  }
}
