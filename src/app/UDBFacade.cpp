/*
 * Answers through the factory's logon; with no factory set, Logoff reports success and IsConnected
 * is false.
 */
#include "app/UDBFacade.h"

#include "db/UDBLogon.h"
#include "db/UDBObjectFactory.h"

bool TDBFacade::Logoff() {
  if (!FFactory) return true;
  FFactory->GetLogon()->Logoff();
  return !IsConnected();
}

bool TDBFacade::IsConnected() const { return FFactory && FFactory->GetLogon()->IsConnected(); }
