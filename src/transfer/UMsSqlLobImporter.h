#pragma once

#include "transfer/ULobImporter.h"

// The SQL Server importer: when the name column (or a key column of an
// import by manifest) is an identity column, the values go into it
// explicitly, so IDENTITY_INSERT is switched
// on for the run and off again when the run ends, however it ends.
class TMsSqlLobImporter : public TLobImporter {
public:
  using TLobImporter::TLobImporter;
  ~TMsSqlLobImporter() override;

  bool NameIsIdentity = false;

  // Names of the table's identity columns, upper case.
  QStringList GetIdentityColumns();
  // Executes "SET IDENTITY_INSERT <table> ON|OFF" when the name column is an
  // identity column. A failure to switch on ends the run (EDatabaseError
  // with the server's reason); switching off is best effort.
  void SwitchIdentityInsert(const QString& onOff);
  bool IdentityInsertOn() const { return FIdentityInsertOn; }

protected:
  void Start() override;
  void Finish() override;
  void Close() override;

private:
  bool FIdentityInsertOn = false;
};
