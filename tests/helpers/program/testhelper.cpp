// A helper program on the helpers' shell, for the tests: its keys make it
// echo, stay silent, hang, crash or send messages of its own.
// Arguments: service name, log file ("-" for none), and "refuse" to refuse
// every peer as if it ran as another user. Started without arguments (as a
// login item), it takes the service and log from TAVIO_TEST_HELPER_SERVICE
// and TAVIO_TEST_HELPER_LOG; TAVIO_TEST_HELPER_MUTE=1 leaves tests unanswered.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "helpers/shell/helpershell.h"

namespace {

// Both point into the arguments or the environment without a copy; main sets them before the
// delegate is built.
const char* gService = "";
const char* gLog = nullptr;

// Opens and closes the file for each line, so what was logged before a crash or a hang is already
// there. The "e" keeps the descriptor out of programs started later.
void Log(const std::string& line) {
  if (!gLog) return;
  FILE* f = fopen(gLog, "ae");
  if (!f) return;
  fprintf(f, "%s\n", line.c_str());
  fclose(f);
}

// The ECHO_ keys cover the type numbers 1 to 9, one each, so a test can send a value of each type
// and compare what comes back. The entry with a null name ends the table.
const LXPCKeySpec kKeys[] = {
    {XPC_TEST_CONNECTION, 1}, {XPC_SHUTDOWN_HELPER, 1}, {"ECHO_B", 1},  {"ECHO_X", 2},   {"ECHO_T", 3},
    {"ECHO_D", 4},            {"ECHO_DATE", 5},         {"ECHO_DATA", 6}, {"ECHO_UUID", 7}, {"ECHO_S", 8},
    {"ECHO_FD", 9},           {"SILENT", 1},            {"HANG", 2},    {"CRASH", 2},    {"SEND", 2},
    {"MAIN_RUNNING", 1},      {nullptr, 0}};

bool gMute = false;

// Asks for the user id one above the helper's own: running as 1000 it asks for 1001, so a peer of
// the same user fails the check.
bool RefuseAll(const char* peer) { return LXPCPeerRunsAsUser(peer, static_cast<uint32_t>(geteuid()) + 1); }

class Handler : public LHelperNotify {
 public:
  using LHelperNotify::LHelperNotify;

  void EvConnectionError(long connection, LXPCErrorType kind) override {
    Log("error " + std::to_string(kind));
    // Runs before the count, so the number logged is what remains after the shell has dealt with
    // the error.
    LHelperNotify::EvConnectionError(connection, kind);
    int n = 0;
    if (LXPCMachServer* s = delegate->getXPCServer())
      for (LXPCConnection* c = s->connections.pFirst; c; c = c->pNext) ++n;
    Log("connections " + std::to_string(n));
  }

  void EvInvalidConnectionAttempt() override {
    Log("invalid");
    LHelperNotify::EvInvalidConnectionAttempt();
  }

  // Takes the items in order and gathers the answers in one list, sent as a single reply at the
  // end. An early return sends nothing of what was gathered.
  void EvMessageReceived(long connection, long message, const LList<LXPCDataListable>& items) override {
    LXPCMachServer* server = delegate->getXPCServer();
    LList<LXPCDataListable> echo;
    for (const LXPCDataListable* e = items.pFirst; e; e = e->pNext) {
      // Has to come before HandleCommonKey, which is otherwise offered the test key.
      if (gMute && strcmp(e->key, XPC_TEST_CONNECTION) == 0) {
        Log("test unanswered");
        return;
      }
      if (HandleCommonKey(connection, message, *e)) return;
      if (strncmp(e->key, "ECHO_", 5) == 0) {
        LXPCDataListable::CreateAndAddToList(e->key, e->type, e->value, e->size, echo);
      } else if (strcmp(e->key, "HANG") == 0) {
        // Blocks the calling thread for that many seconds; later items and the reply wait.
        sleep(static_cast<unsigned>(e->value));
      } else if (strcmp(e->key, "CRASH") == 0) {
        // The value is the signal number, so 6 raises SIGABRT.
        raise(static_cast<int>(e->value));
      } else if (strcmp(e->key, "SEND") == 0) {
        // A value of 3 sends three separate messages holding 0, 1 and 2, ahead of any reply to
        // this one.
        for (long i = 0; i < e->value; ++i) {
          LList<LXPCDataListable> m;
          LXPCDataListable::CreateAndAddToList("SENT", LXPCDataTypeInt64, i, 0, m);
          server->SendMessage(connection, m, false);
        }
      } else if (strcmp(e->key, "MAIN_RUNNING") == 0) {
        LXPCDataListable::CreateAndAddToList("MAIN_RUNNING_REPLY", LXPCDataTypeBool,
                                             LHelperDelegate::isMainAppRunning() ? 1 : 0, 0, echo);
      }
    }
    // SILENT matches no branch above, so a message with that key alone leaves the list empty and
    // gets no reply.
    if (echo.pFirst) server->SendReply(connection, message, echo);
    // The received descriptors are ours; the reply carried copies.
    for (const LXPCDataListable* e = echo.pFirst; e; e = e->pNext)
      if (e->type == LXPCDataTypeFD && e->value >= 0) close(static_cast<int>(e->value));
  }
};

// Ties the service name, the key table and the handler together for the shell. The handler gets
// this object so that it can reach the server through it.
class Delegate : public LHelperDelegate {
 public:
  Handler handler{this};
  const char* ServiceName() const override { return gService; }
  const LXPCKeySpec* Keys() const override { return kKeys; }
  LXPCServerEventNotify* Notifyee() override { return &handler; }
  void applicationDidFinishLaunching() override {
    // Logged after the attempt, so "started" in the log means the server is up.
    Log(startXPCServer() ? "started" : "no server");
  }
};

}  // namespace

int main(int argc, char** argv) {
  const char* envService = getenv("TAVIO_TEST_HELPER_SERVICE");
  const char* envLog = getenv("TAVIO_TEST_HELPER_LOG");
  // Both variables are needed; with only one, the call falls through to the usage text and exit
  // code 2.
  if (argc == 1 && envService && envLog) {
    gService = envService;
    gLog = envLog;
    gMute = getenv("TAVIO_TEST_HELPER_MUTE") && strcmp(getenv("TAVIO_TEST_HELPER_MUTE"), "1") == 0;
    // A start as slow as a loaded machine's.
    if (const char* slow = getenv("TAVIO_TEST_HELPER_SLOW_START_MS")) {
      // Written before the delay, so the log can show a process that exists but does not serve
      // yet.
      Log("process");
      usleep(static_cast<useconds_t>(atoi(slow)) * 1000);
    }
    static Delegate delegate;
    return LHelperMain(argc, argv, delegate);
  }
  if (argc < 3) {
    fprintf(stderr, "usage: %s SERVICE LOG [refuse]\n", argv[0]);
    return 2;
  }
  gService = argv[1];
  // With "-" the pointer stays null and Log does nothing.
  if (strcmp(argv[2], "-") != 0) gLog = argv[2];
  // Set before LHelperMain, so the check is in place before the first peer arrives.
  if (argc > 3 && strcmp(argv[3], "refuse") == 0) LXPCServerSetPeerCheck(RefuseAll);
  static Delegate delegate;
  return LHelperMain(argc, argv, delegate);
}
