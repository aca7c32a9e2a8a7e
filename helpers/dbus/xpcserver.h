#pragma once
// The helpers' server: owns the helper's name on the session bus, accepts the
// program's connections at their first message and hands every message to
// the helper's handler, all on the main loop.
#include <cstdint>

#include "helpers/xpcbase.h"

class LXPCServerEventNotify : public LXPCEventNotify {
 public:
  // A peer was refused.
  virtual void EvInvalidConnectionAttempt() = 0;

 protected:
  ~LXPCServerEventNotify() = default;
};

// Whether the peer (a unique bus name) may talk to the server.
typedef bool (*LXPCPeerCheckProc)(const char* peer);
// The default check: the peer runs as this process's user.
bool LXPCPeerRunsAsThisUser(const char* peer);
// True when the bus says the peer runs as uid; false when it cannot say.
bool LXPCPeerRunsAsUser(const char* peer, uint32_t uid);
// Null restores the default.
void LXPCServerSetPeerCheck(LXPCPeerCheckProc check);

struct LXPCServerPrivate;

class LXPCServerBase : public LXPCBase {
 public:
  LList<LXPCConnection> connections;
  LXPCServerEventNotify* serverNotify;
  bool checkPeer = true;
  LXPCServerPrivate* d = nullptr;

  static LXPCServerBase* pServer;

  explicit LXPCServerBase(LXPCServerEventNotify* n) : LXPCBase(n), serverNotify(n) {}
  ~LXPCServerBase() override;

  // Accepts or refuses the peer that sent its first message.
  void NewConnectionHandler(const char* peer);
  // Closes the accepted connection; nothing for an unknown handle.
  void Disconnect(long connection);
  // The accepted connection of the peer, or 0.
  long FindPeer(const char* peer) const;
};

class LXPCMachServer : public LXPCServerBase {
 public:
  explicit LXPCMachServer(LXPCServerEventNotify* n);

  // Owns the name (when it is not owned yet) and serves the one method; false
  // without a session bus, with the name taken, or with a registration
  // failing. The main loop serves it from then on.
  bool Start(const char* name);
};
