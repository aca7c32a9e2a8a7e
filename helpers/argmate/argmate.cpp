// The command-line helper: the first copy of the program registers its
// connection under its bundle identifier; a later copy's command line is
// passed on over that connection.
#include <cstring>
#include <map>
#include <string>

#include "base/gen/genutils.h"
#include "helpers/shell/helpershell.h"

namespace {

constexpr char kRegistryPrefix[] = "LCMDHELPER_";

class LArgmate;

class LArgmateNotify : public LHelperNotify {
 public:
  // "LCMDHELPER_" + bundle identifier -> the connection it registered on.
  std::map<std::string, long> registry;

  using LHelperNotify::LHelperNotify;

  void EvConnectionError(long connection, LXPCErrorType kind) override {
    // A connection let go takes its registrations along.
    if (kind != LXPCErrorConnectionInterrupted) Drop(connection);
    LHelperNotify::EvConnectionError(connection, kind);
  }

  void EvMessageReceived(long connection, long message, const LList<LXPCDataListable>& items) override;

 private:
  void Drop(long connection) {
    for (auto it = registry.begin(); it != registry.end();)
      it = it->second == connection ? registry.erase(it) : std::next(it);
  }

  bool IsOpen(long connection) const {
    LXPCMachServer* server = delegate->getXPCServer();
    if (!server) return false;
    for (LXPCConnection* c = server->connections.pFirst; c; c = c->pNext)
      if (c->handle == connection) return true;
    return false;
  }

  void Reply(long connection, long message, const char* key, long value) {
    LList<LXPCDataListable> reply;
    LXPCDataListable::CreateAndAddToList(key, LXPCDataTypeBool, value, 0, reply);
    if (LXPCMachServer* s = delegate->getXPCServer()) s->SendReply(connection, message, reply);
  }
};

class LArgmate : public LHelperDelegate {
 public:
  const char* ServiceName() const override { return LXPC_ARGMATE_SERVICE; }
  const LXPCKeySpec* Keys() const override { return kLXPCArgmateKeys; }
  LXPCServerEventNotify* Notifyee() override;
  void applicationDidFinishLaunching() override {
    if (IsOSMacLionOrLater()) startXPCServer();
  }
};

LArgmate gDelegate;
LArgmateNotify xpcNotifyee(&gDelegate);

LXPCServerEventNotify* LArgmate::Notifyee() { return &xpcNotifyee; }

void LArgmateNotify::EvMessageReceived(long connection, long message, const LList<LXPCDataListable>& items) {
  const char* bundleID = nullptr;
  const char* text = nullptr;
  long count = 0;
  bool forward = false, remove = false, add = false;
  for (const LXPCDataListable* e = items.pFirst; e; e = e->pNext) {
    if (HandleCommonKey(connection, message, *e)) return;
    if (strcmp(e->key, XPC_NEW_CONNECTION) == 0) {
      Reply(connection, message, XPC_NEW_CONNECTION_REPLY, 1);
      return;
    }
    if (strcmp(e->key, MAIN_APP_BUNDLEID) == 0 && e->type == LXPCDataTypeString)
      bundleID = reinterpret_cast<const char*>(e->value);
    else if (strcmp(e->key, COMMAND_LINE_ARGS_COUNT) == 0)
      count = e->value;
    else if (strcmp(e->key, COMMAND_LINE_ARGS_STRING) == 0 && e->type == LXPCDataTypeString)
      text = reinterpret_cast<const char*>(e->value);
    else if (strcmp(e->key, NEW_COMMAND_LINE_ARGS) == 0)
      forward = true;
    else if (strcmp(e->key, DELETE_MAIN_APP_BUNDLEID) == 0)
      remove = true;
    else if (strcmp(e->key, ADD_MAIN_APP_BUNDLEID) == 0)
      add = true;
  }
  if (!bundleID) return;
  const std::string key = std::string(kRegistryPrefix) + bundleID;
  if (forward) {
    if (count < 1 || !text) return;
    Reply(connection, message, NEW_COMMAND_LINE_ARGS_REPLY, 1);
    auto it = registry.find(key);
    if (it == registry.end() || it->second == 0) return;
    if (!IsOpen(it->second)) {
      registry.erase(it);
      return;
    }
    LList<LXPCDataListable> m;
    LXPCDataListable::CreateAndAddToList(MAIN_APP_BUNDLEID, LXPCDataTypeString, reinterpret_cast<long>(bundleID), 0, m);
    LXPCDataListable::CreateAndAddToList(COMMAND_LINE_ARGS_COUNT, LXPCDataTypeInt64, count, 0, m);
    LXPCDataListable::CreateAndAddToList(COMMAND_LINE_ARGS_STRING, LXPCDataTypeString, reinterpret_cast<long>(text),
                                         0, m);
    if (LXPCMachServer* s = delegate->getXPCServer()) s->SendMessage(it->second, m, false);
    return;
  }
  if (remove) {
    auto it = registry.find(key);
    if (it == registry.end()) return;
    registry.erase(it);
    // Another registered copy keeps the helper running.
    Reply(connection, message, DELETE_MAIN_APP_BUNDLEID_REPLY, registry.empty() ? 0 : 1);
    return;
  }
  if (add) registry[key] = connection;
}

}  // namespace

int main(int argc, char** argv) { return LHelperMain(argc, argv, gDelegate); }
