#include "db/UDBLogon.h"

#include "db/UDBObjectFactory.h"
#include "db/UDAConnection.h"
#include "db/UDBLogonOption.h"
#include "db/USSHConnection.h"

TDBLogon::TDBLogon(QString dbType) : FDBType(std::move(dbType)) {
  // The data-access layer needs no provider object: the connection's
  // provider name selects the driver.
  FConnection = TDBObjectFactory::CreateConnection(FDBType);
  FTunnel = std::make_unique<TSSHConnection>();
  // The logon dialog is a window: it is created at the first dialog logon,
  // so headless runs never need one.
  FLogonOption = TDBObjectFactory::CreateDBLogonOption(FDBType);
  FLogonOption->ConnectionCreated(*FConnection);
}

TDBLogon::~TDBLogon() {
  FLogonForm.reset();
  FLogonOption.reset();
  FTunnel->Disconnect();
  FTunnel.reset();
  FConnection.reset();
}

TDBLogonDialogIntf* TDBLogon::GetLogonForm() {
  if (!FLogonForm) {
    if (DialogMaker()) FLogonForm = DialogMaker()(FDBType);
    if (!FLogonForm) throw Exception(QStringLiteral("No logon dialog for database type %1").arg(FDBType));
    FLogonForm->SetSSHConnection(FTunnel.get());
    FLogonForm->SetDBLogonOption(FLogonOption.get());
  }
  return FLogonForm.get();
}

bool TDBLogon::LogonWithDialog() {
  TDBLogonDialogIntf* form = GetLogonForm();
  form->SetConnection(FConnection.get());
  form->SetFormUseMode(TFormUseMode::fumSingleLogon);
  form->ShowModalDialog();
  const bool result = IsConnected();
  FLogonOption->AfterLogon(*FConnection);
  return result;
}

void TDBLogon::OpenTunnel(TDAConnection& connection, TSSHConnection& tunnel) {
  tunnel.SetRemotePort(connection.Port());
  tunnel.Connect();
  // The tunnel forwards to the database port on the SSH host itself, so
  // the certificate names that host, not the tunnel's end.
  connection.SetTunnelledServer(tunnel.Host());
  connection.SetServer(QStringLiteral("127.0.0.1"));
  connection.SetPort(tunnel.LocalPort());
}

namespace {

// A refusal names the settings where the logon came from; the dialog's
// words come back afterwards, for any later logon through the dialog.
class TAdviceScope {
public:
  TAdviceScope(TDAConnection& connection, const TSecurityAdvice& advice) : FConnection(connection) {
    FConnection.SetSecurityAdvice(advice);
  }
  ~TAdviceScope() { FConnection.SetSecurityAdvice(TSecurityAdvice::Dialog()); }
  TAdviceScope(const TAdviceScope&) = delete;
  TAdviceScope& operator=(const TAdviceScope&) = delete;

private:
  TDAConnection& FConnection;
};

}  // namespace

bool TDBLogon::LogonFromIni(const QString& fileName, const QString& section) {
  // A new logon replaces the current session; options must not be applied
  // to a connection that is still open.
  Logoff();
  FLogonOption->LoadFromIni(fileName, section);
  FLogonOption->ApplyTo(*FConnection, *FTunnel);
  const TAdviceScope advice(*FConnection, FLogonOption->IniAdvice(fileName, section));
  const QString prefix =
      QStringLiteral("Can not via ini login database ") + FConnection->Database() + QStringLiteral(". ");
  if (FLogonOption->UseSSH) {
    try {
      OpenTunnel(*FConnection, *FTunnel);
    } catch (const std::exception& e) {
      throw Exception(prefix + QStringLiteral("At SSH connect: ") + ErrorMessage(e));
    }
  }
  try {
    FConnection->Open();
  } catch (const std::exception& e) {
    // No SSH session is left behind by a failed logon.
    FTunnel->Disconnect();
    throw Exception(prefix + ErrorMessage(e));
  }
  const bool result = IsConnected();
  FLogonOption->AfterLogon(*FConnection);
  return result;
}

bool TDBLogon::LogonFromCmdLine(const QStringList& params) {
  Logoff();
  FLogonOption->LoadFromCmdLine(params);
  FLogonOption->ApplyTo(*FConnection, *FTunnel);
  const TAdviceScope advice(*FConnection, FLogonOption->CmdLineAdvice());
  try {
    FConnection->Open();
  } catch (const std::exception& e) {
    throw Exception(QStringLiteral("Can not via cmd login database ") + FConnection->Database() + QStringLiteral(". ") +
                    ErrorMessage(e));
  }
  const bool result = IsConnected();
  FLogonOption->AfterLogon(*FConnection);
  return result;
}

void TDBLogon::Logoff() {
  FConnection->Close();
  FTunnel->Disconnect();
}

bool TDBLogon::IsConnected() const { return FConnection->Connected(); }

void TDBLogon::SetDatabase(const QString& name) {
  if (FConnection->ProviderName().compare(QLatin1String("MySQL"), Qt::CaseInsensitive) == 0)
    FConnection->SetDatabase(name);
}
