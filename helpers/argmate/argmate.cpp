// The command-line helper: the first copy of the program registers its
// connection under its bundle identifier; a later copy's command line is
// passed on over that connection.
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "base/gen/genutils.h"
#include "helpers/shell/helpershell.h"

namespace {

constexpr char kRegistryPrefix[] = "LCMDHELPER_";

class LArgmate;

// Links copies of the program by connection. One copy registers with ADD_MAIN_APP_BUNDLEID; a
// later one sends NEW_COMMAND_LINE_ARGS, gets a number back, and its text goes on to the
// registered copy. That copy answers with the number, and waiting tells which connection to send
// the answer to.
class LArgmateNotify : public LHelperNotify {
 public:
  // "LCMDHELPER_" + bundle identifier -> the connection it registered on.
  std::map<std::string, long> registry;

  using LHelperNotify::LHelperNotify;

  void EvConnectionError(long connection, LXPCErrorType kind) override {
    // A connection let go takes its registrations and waiting answers along.
    if (kind != LXPCErrorConnectionInterrupted) Drop(connection);
    LHelperNotify::EvConnectionError(connection, kind);
  }

  void EvMessageReceived(long connection, long message, const LList<LXPCDataListable>& items) override;

 private:
  // erase returns the next entry, so the loops go on after a removal. The numbers stay in order,
  // where they do no harm: Wait later erases a number that waiting no longer holds, which does
  // nothing.
  void Drop(long connection) {
    for (auto it = registry.begin(); it != registry.end();)
      it = it->second == connection ? registry.erase(it) : std::next(it);
    for (auto it = waiting.begin(); it != waiting.end();)
      it = it->second == connection ? waiting.erase(it) : std::next(it);
  }

  // Looks the handle up in the server's list of current connections; without a server nothing
  // counts as open.
  bool IsOpen(long connection) const {
    LXPCMachServer* server = delegate->getXPCServer();
    if (!server) return false;
    for (LXPCConnection* c = server->connections.pFirst; c; c = c->pNext)
      if (c->handle == connection) return true;
    return false;
  }

  void Reply(long connection, long message, const char* key, long value, long id = 0) {
    LList<LXPCDataListable> reply;
    LXPCDataListable::CreateAndAddToList(key, LXPCDataTypeBool, value, 0, reply);
    // A zero id is left out of the reply, which tells the sender that no answer will follow.
    if (id) LXPCDataListable::CreateAndAddToList(COMMAND_LINE_ARGS_ID, LXPCDataTypeInt64, id, 0, reply);
    if (LXPCMachServer* s = delegate->getXPCServer()) s->SendReply(connection, message, reply);
  }

  // A number for a forward, kept with the connection the command line came on
  // until the running copy answers; the oldest go when too many wait.
  long Wait(long connection) {
    // After kMaxID the count goes back to 1 and skips 0, which stands for no number. The limit is
    // the largest positive 32-bit value, so a number keeps its value and sign where the bus code
    // cuts numbers to 32 bits.
    nextID = nextID >= kMaxID ? 1 : nextID + 1;
    waiting[nextID] = connection;
    order.push_back(nextID);
    // Answered numbers stay in order too, so the limit counts forwards and not open answers: the
    // 1025th forward drops the first one, answered or not.
    while (order.size() > kMaxWaiting) {
      waiting.erase(order.front());
      order.pop_front();
    }
    return nextID;
  }

  // The running copy's answer goes to the copy that sent the command line.
  void PassAnswerOn(long id, long result, const char* text) {
    auto it = waiting.find(id);
    // The number is unknown if it was already answered, was pushed out by newer forwards, or
    // belonged to a connection that was dropped.
    if (it == waiting.end()) return;
    const long to = it->second;
    // Erased before sending, so that one number brings at most one answer, even if the sender has
    // gone.
    waiting.erase(it);
    if (!IsOpen(to)) return;
    LList<LXPCDataListable> m;
    LXPCDataListable::CreateAndAddToList(COMMAND_LINE_ARGS_ID, LXPCDataTypeInt64, id, 0, m);
    LXPCDataListable::CreateAndAddToList(COMMAND_LINE_ANSWER_RESULT, LXPCDataTypeInt64, result, 0, m);
    LXPCDataListable::CreateAndAddToList(COMMAND_LINE_ANSWER_TEXT, LXPCDataTypeString,
                                         reinterpret_cast<long>(text ? text : ""), 0, m);
    if (LXPCMachServer* s = delegate->getXPCServer()) s->SendMessage(to, m, false);
  }

  static constexpr long kMaxID = 0x7FFFFFFF;
  static constexpr size_t kMaxWaiting = 1024;
  long nextID = 0;
  std::map<long, long> waiting;
  std::deque<long> order;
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

// The delegate stands before the notifier because the notifier is built with its address. Notifyee
// is defined below both for the same reason: it needs the finished notifier.
LArgmate gDelegate;
LArgmateNotify xpcNotifyee(&gDelegate);

LXPCServerEventNotify* LArgmate::Notifyee() { return &xpcNotifyee; }

// Gathers the entries first and acts after the loop, because the keys may come in any order. If
// several requests share a message, one is carried out: an answer goes before a forward, then a
// removal, then a registration.
void LArgmateNotify::EvMessageReceived(long connection, long message, const LList<LXPCDataListable>& items) {
  const char* bundleID = nullptr;
  const char* text = nullptr;
  const char* answerText = nullptr;
  long count = 0, id = 0, result = 0;
  bool forward = false, remove = false, add = false, answer = false;
  for (const LXPCDataListable* e = items.pFirst; e; e = e->pNext) {
    if (HandleCommonKey(connection, message, *e)) return;
    if (strcmp(e->key, XPC_NEW_CONNECTION) == 0) {
      Reply(connection, message, XPC_NEW_CONNECTION_REPLY, 1);
      return;
    }
    // The type is checked because the value is about to be read as a pointer; a number under this
    // key is ignored.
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
    else if (strcmp(e->key, COMMAND_LINE_ARGS_ANSWER) == 0)
      answer = true;
    else if (strcmp(e->key, COMMAND_LINE_ARGS_ID) == 0)
      id = e->value;
    else if (strcmp(e->key, COMMAND_LINE_ANSWER_RESULT) == 0)
      result = e->value;
    else if (strcmp(e->key, COMMAND_LINE_ANSWER_TEXT) == 0 && e->type == LXPCDataTypeString)
      answerText = reinterpret_cast<const char*>(e->value);
  }
  // Every request below works on one registry entry, so a message without a bundle identifier ends
  // here with no reply.
  if (!bundleID) return;
  const std::string key = std::string(kRegistryPrefix) + bundleID;
  if (answer) {
    // Only the registered copy answers, and only what was forwarded to it.
    auto it = registry.find(key);
    if (it != registry.end() && it->second == connection && id > 0) PassAnswerOn(id, result, answerText);
    return;
  }
  if (forward) {
    if (count < 1 || !text) return;
    auto it = registry.find(key);
    // A registration whose connection has closed is removed first, so the sender isn't given a
    // number that nobody will answer.
    if (it != registry.end() && (it->second == 0 || !IsOpen(it->second))) {
      registry.erase(it);
      it = registry.end();
    }
    // The sender learns the number under which the answer will come; without
    // a registered copy there is none.
    const long forwardID = it == registry.end() ? 0 : Wait(connection);
    // The reply goes out ahead of the forward, so that the sender's number is on its way before
    // the running copy can answer.
    Reply(connection, message, NEW_COMMAND_LINE_ARGS_REPLY, 1, forwardID);
    if (it == registry.end()) return;
    LList<LXPCDataListable> m;
    LXPCDataListable::CreateAndAddToList(MAIN_APP_BUNDLEID, LXPCDataTypeString, reinterpret_cast<long>(bundleID), 0, m);
    LXPCDataListable::CreateAndAddToList(COMMAND_LINE_ARGS_COUNT, LXPCDataTypeInt64, count, 0, m);
    LXPCDataListable::CreateAndAddToList(COMMAND_LINE_ARGS_STRING, LXPCDataTypeString, reinterpret_cast<long>(text),
                                         0, m);
    LXPCDataListable::CreateAndAddToList(COMMAND_LINE_ARGS_ID, LXPCDataTypeInt64, forwardID, 0, m);
    // The iterator still holds: Wait changed waiting and order, but not the registry.
    if (LXPCMachServer* s = delegate->getXPCServer()) s->SendMessage(it->second, m, false);
    return;
  }
  if (remove) {
    auto it = registry.find(key);
    // Removing what isn't registered gets no reply.
    if (it == registry.end()) return;
    registry.erase(it);
    // Another registered copy keeps the helper running.
    Reply(connection, message, DELETE_MAIN_APP_BUNDLEID_REPLY, registry.empty() ? 0 : 1);
    return;
  }
  // A second registration under the same identifier replaces the first, so forwards go to the
  // newest copy. No reply is sent.
  if (add) registry[key] = connection;
}

}  // namespace

int main(int argc, char** argv) { return LHelperMain(argc, argv, gDelegate); }
