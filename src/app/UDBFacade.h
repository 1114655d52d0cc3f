#pragma once

class TDBObjectFactory;

// The main window's view of the connection state: whether the one
// connection is open, and a log off that reports whether it worked.
class TDBFacade {
public:
  void SetDBObjectFactory(TDBObjectFactory* factory) { FFactory = factory; }
  // Closes the connection and any SSH tunnel; true when the connection is
  // closed afterwards.
  bool Logoff();
  bool IsConnected() const;

private:
  TDBObjectFactory* FFactory = nullptr;
};
