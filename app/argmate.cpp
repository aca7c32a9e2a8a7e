#include "app/argmate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "base/gen/commandlineparser.h"
#include "base/gen/genutils.h"
#include "base/gen/utf8cut.h"
#include "gui/alert.h"
#include "gui/mainwindow.h"
#include "gui/qt/mainframe.h"
#include "gui/webpages.h"

namespace {

constexpr char kAlreadyRunning[] = "Tavio is already running.";
constexpr char kHelperProgram[] = "argmate";
constexpr char kCommandLogVariable[] = "TAVIO_TEST_RELAY_LOG";
bool gOwnsName = false;

void AddBool(const char* key, LList<LXPCDataListable>& list) {
  LXPCDataListable::CreateAndAddToList(key, LXPCDataTypeBool, 1, 0, list);
}

void AddBundleID(LList<LXPCDataListable>& list) {
  LXPCDataListable::CreateAndAddToList(MAIN_APP_BUNDLEID, LXPCDataTypeString,
                                       reinterpret_cast<long>(LXPC_MAIN_APP_BUNDLEID_VALUE), 0, list);
}

// The second copy's answer from the running copy.
struct Answer {
  std::mutex lock;
  long id = 0;  // the helper's number for the forward; 0 none
  bool have = false;
  long answeredID = 0;
  long result = 0;
  std::string text;
};
Answer gAnswer;

// Test-only: each forwarded command line and its reply, appended to the file
// the environment names.
void LogForwardedCommand(int count, char const* const* args, char const* reply) {
  const char* path = getenv(kCommandLogVariable);
  if (!path || !*path || count < 1) return;
  FILE* f = fopen(path, "ae");
  if (!f) return;
  for (int i = 0; i < count; ++i) fprintf(f, "%s[%s]", i ? " " : "", args[i]);
  fprintf(f, " -> %s\n", reply);
  fclose(f);
}

// Test-only: each command line as it reaches the first copy, appended to the
// same file's ".arrived" companion.
void LogArrivedCommand(const LForwardedCommandLine& block) {
  const char* path = getenv(kCommandLogVariable);
  if (!path || !*path || block.count < 2) return;
  FILE* f = fopen((std::string(path) + ".arrived").c_str(), "ae");
  if (!f) return;
  for (int32_t i = 1; i < block.count && i < 128; ++i) fprintf(f, "%s[%.259s]", i > 1 ? " " : "", block.args[i]);
  fprintf(f, "\n");
  fclose(f);
}

// The first copy's answer goes back through the helper to the copy that
// sent the command line.
void AnswerForwardedCommand(int count, char const* const* args, char const* reply, int result, long answerID) {
  LogForwardedCommand(count, args, reply);
  if (answerID == kLOwnCommandLineAnswer) {
    // The first copy's own command line: shown where it was typed.
    if (reply && reply[0]) {
      fprintf(stdout, "%s\n", reply);
      fflush(stdout);
    }
    return;
  }
  if (answerID <= 0 || !LArgmateManager::helperManager.IsConnected()) return;
  LList<LXPCDataListable> m;
  AddBundleID(m);
  LXPCDataListable::CreateAndAddToList(COMMAND_LINE_ARGS_ID, LXPCDataTypeInt64, answerID, 0, m);
  LXPCDataListable::CreateAndAddToList(COMMAND_LINE_ANSWER_RESULT, LXPCDataTypeInt64, result, 0, m);
  LXPCDataListable::CreateAndAddToList(COMMAND_LINE_ANSWER_TEXT, LXPCDataTypeString,
                                       reinterpret_cast<long>(reply ? reply : ""), 0, m);
  AddBool(COMMAND_LINE_ARGS_ANSWER, m);
  LArgmateManager::helperManager.Send(m, false);
}

int RelayFailed(const char* why) {
  fprintf(stderr, "Tavio: the command line did not reach the running copy: %s\n", why);
  if (gargc <= 1) LArgmateManager::AlertAlreadyRunning();
  return 1;
}

}  // namespace

LArgmateManager LArgmateManager::helperManager;
LSignalObject LArgmateManager::soReceivedReply;
LSignalObject LArgmateManager::soReceivedAnswer;
bool LArgmateManager::bIsDoneCheckingMultipleInstances = false;
bool LArgmateManager::bIsFirstInstance = false;

LArgmateManager::LArgmateManager() : LXPCHelperManager(LXPC_ARGMATE_SERVICE, kHelperProgram) {}

// ---- the relay's text

void LArgmateManager::AlertAlreadyRunning() { LAlert::DisplayOkInfo(nullptr, kAlreadyRunning, TAVIO_PRODUCT_NAME); }

// ---- first instance

bool LArgmateManager::IsMainAppFirstInstance() {
  if (bIsDoneCheckingMultipleInstances) return bIsFirstInstance;
  bIsDoneCheckingMultipleInstances = true;
  const LQtBusNameResult r = LQtClaimSessionBusName(LXPC_MAIN_APP_BUS_NAME);
  gOwnsName = r == kLQtBusNameOwned;
  bIsFirstInstance = r != kLQtBusNameTaken;
  return bIsFirstInstance;
}

// ---- helper connection

void LArgmateManager::LaunchHelper() { helperManager.helperLauncher.Launch(); }

void LArgmateManager::EvHelperLaunched() { XPCInit(); }

void LArgmateManager::XPCInit() {
  LList<LXPCDataListable> opening;
  AddBool(XPC_NEW_CONNECTION, opening);
  helperManager.OpenConnection(kLXPCArgmateClientKeys, opening);
}

void LArgmateManager::XPCDestroy() { helperManager.CloseConnection(); }

void LArgmateManager::AddBuildID() {
  LList<LXPCDataListable> m;
  AddBundleID(m);
  AddBool(ADD_MAIN_APP_BUNDLEID, m);
  helperManager.Send(m, false);
}

void LArgmateManager::DeleteBuildID() {
  if (!bIsFirstInstance || !helperManager.helperLauncher.IsLaunched()) return;
  LList<LXPCDataListable> m;
  AddBundleID(m);
  AddBool(DELETE_MAIN_APP_BUNDLEID, m);
  helperManager.SendAndWait(m, soReceivedReply);
  XPCDestroy();
}

void LArgmateManager::DisconnectFromHelper() {
  LXPCMachServerLauncher& launcher = helperManager.helperLauncher;
  if (bIsFirstInstance && !helperManager.soConnectionValid.IsSignaled() && launcher.bEnabledHere) {
    // Started for this copy, which ends before it registered: nobody uses it.
    launcher.Terminate(kReplyMs);
  } else {
    DeleteBuildID();
  }
  helperManager.helperLauncher.StopReporting();
  if (!gOwnsName) return;
  LQtReleaseSessionBusName(LXPC_MAIN_APP_BUS_NAME);
  gOwnsName = false;
}

int LArgmateManager::SendCommandLineArguments() {
  LXPCMachServerLauncher& launcher = helperManager.helperLauncher;
  if (!helperManager.soConnectionValid.IsSignaled() && !launcher.IsLaunched()) {
    // The launcher reports through the event queue: the wait keeps it turning.
    if (!launcher.Launch()) return RelayFailed("the command-line helper could not be started.");
    bool launched = false;
    for (unsigned waited = 0; waited < kLaunchGiveUpMs && !launched && !launcher.HasGivenUp();
         waited += kLaunchCheckMs) {
      helperManager.ProcessWaitAndProcessEvents(kLaunchCheckMs);
      launched = launcher.IsLaunched();
    }
    if (!launched) return RelayFailed("the command-line helper did not answer.");
    helperManager.ProcessWaitAndProcessEvents(kAfterLaunchMs);
    // The launch opened the connection; without it nothing can be sent.
    if (!helperManager.soConnectionValid.IsSignaled()) XPCInit();
  }
  if (!helperManager.IsConnected()) return RelayFailed("no connection to the command-line helper.");
  std::string text;
  const int count = LArgmateQuoteArguments(gargc, gargv, text);
  LList<LXPCDataListable> m;
  LXPCDataListable::CreateAndAddToList(COMMAND_LINE_ARGS_STRING, LXPCDataTypeString,
                                       reinterpret_cast<long>(text.c_str()), 0, m);
  LXPCDataListable::CreateAndAddToList(COMMAND_LINE_ARGS_COUNT, LXPCDataTypeInt64, count, 0, m);
  AddBundleID(m);
  AddBool(NEW_COMMAND_LINE_ARGS, m);
  // A running copy that is still starting registers with the helper a little
  // later: until then the helper passes nothing on, and the copy asks again.
  for (unsigned waited = 0;; waited += kRegisterCheckMs) {
    {
      std::lock_guard<std::mutex> hold(gAnswer.lock);
      gAnswer.id = 0;
      gAnswer.have = false;
    }
    soReceivedAnswer.Reset();
    if (!helperManager.SendAndWait(m, soReceivedReply)) return RelayFailed("the command-line helper did not answer.");
    {
      std::lock_guard<std::mutex> hold(gAnswer.lock);
      if (gAnswer.id != 0) break;
    }
    // Said, with or without options: nothing of this start reached the user.
    if (waited >= kAnswerMs) return RelayFailed("it does not take command lines yet.");
    helperManager.ProcessWaitAndProcessEvents(kRegisterCheckMs);
  }
  // The answer may come before the helper's reply was handled: it is kept.
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(gAnswer.lock);
      if (gAnswer.have) break;
    }
    if (helperManager.ProcessWaitSignalAndProcessEvents(soReceivedAnswer, kAnswerMs) != 0) {
      fprintf(stderr,
              "Tavio: the running copy has not answered within %u seconds: it runs the command once the "
              "command or dialog before it is done.\n",
              kAnswerMs / 1000);
      return 1;
    }
    soReceivedAnswer.Reset();
  }
  std::lock_guard<std::mutex> hold(gAnswer.lock);
  if (!gAnswer.text.empty()) {
    fprintf(stdout, "%s\n", gAnswer.text.c_str());
    fflush(stdout);
  }
  return gAnswer.result == 0 ? 0 : 2;
}

// ---- callbacks

void LArgmateManager::EvReplyReceived(long, const LXPCData* items, unsigned long count) {
  for (unsigned long i = 0; i < count; ++i) {
    const LXPCData& item = items[i];
    if (strcmp(item.key, XPC_NEW_CONNECTION_REPLY) == 0) {
      soConnectionValid.Signal();
      if (bIsFirstInstance) AddBuildID();
      return;
    }
    if (strcmp(item.key, NEW_COMMAND_LINE_ARGS_REPLY) == 0) {
      // The number under which the running copy's answer will come, if any.
      long id = 0;
      for (unsigned long j = 0; j < count; ++j)
        if (strcmp(items[j].key, COMMAND_LINE_ARGS_ID) == 0) id = items[j].value;
      {
        std::lock_guard<std::mutex> hold(gAnswer.lock);
        gAnswer.id = id;
        // An answer for another number is none of this copy's.
        if (gAnswer.have && gAnswer.answeredID != id) gAnswer.have = false;
      }
      soReceivedReply.Signal();
      return;
    }
    if (strcmp(item.key, DELETE_MAIN_APP_BUNDLEID_REPLY) == 0) {
      if (item.value == 0) helperLauncher.Terminate(kReplyMs);
      soReceivedReply.Signal();
      return;
    }
  }
}

void LArgmateManager::EvMessageReceived(long, long, const LXPCData* items, unsigned long count) {
  // On the link's delivery thread: nothing here touches a window.
  if (!bIsFirstInstance) {
    ReceiveAnswer(items, count);
    return;
  }
  const char* bundleID = nullptr;
  const char* text = nullptr;
  long argCount = 0, answerID = 0;
  for (unsigned long i = 0; i < count; ++i) {
    const LXPCData& item = items[i];
    if (strcmp(item.key, MAIN_APP_BUNDLEID) == 0 && item.type == LXPCDataTypeString)
      bundleID = reinterpret_cast<const char*>(item.value);
    else if (strcmp(item.key, COMMAND_LINE_ARGS_STRING) == 0 && item.type == LXPCDataTypeString)
      text = reinterpret_cast<const char*>(item.value);
    else if (strcmp(item.key, COMMAND_LINE_ARGS_COUNT) == 0)
      argCount = item.value;
    else if (strcmp(item.key, COMMAND_LINE_ARGS_ID) == 0)
      answerID = item.value;
  }
  if (!bundleID || strcmp(bundleID, LXPC_MAIN_APP_BUNDLEID_VALUE) != 0) return;
  auto block = std::make_unique<LForwardedCommandLine>();
  if (!LArgmateSplitArguments(text, argCount, *block)) return;
  LogArrivedCommand(*block);
  LMainWindow::PostForwardedCommandLine(*block, answerID > 0 ? answerID : 0);
}

void LArgmateManager::ReceiveAnswer(const LXPCData* items, unsigned long count) {
  long id = 0, result = 0;
  const char* text = nullptr;
  bool hasResult = false;
  for (unsigned long i = 0; i < count; ++i) {
    const LXPCData& item = items[i];
    if (strcmp(item.key, COMMAND_LINE_ARGS_ID) == 0) {
      id = item.value;
    } else if (strcmp(item.key, COMMAND_LINE_ANSWER_RESULT) == 0) {
      result = item.value;
      hasResult = true;
    } else if (strcmp(item.key, COMMAND_LINE_ANSWER_TEXT) == 0 && item.type == LXPCDataTypeString) {
      text = reinterpret_cast<const char*>(item.value);
    }
  }
  if (id <= 0 || !hasResult) return;
  {
    std::lock_guard<std::mutex> hold(gAnswer.lock);
    if (gAnswer.id != 0 && gAnswer.id != id) return;
    gAnswer.have = true;
    gAnswer.answeredID = id;
    gAnswer.result = result;
    // Shown as one line of at most the reply's size.
    gAnswer.text.assign(text ? text : "", text ? strnlen(text, LQORAPIServerHandler::kReplySize - 1) : 0);
  }
  soReceivedAnswer.Signal();
}

void LArgmateManager::EvConnectionError(long, LXPCErrorType kind) {
  if (!IsConnectionLost()) return;
  if (bIsFirstInstance && kind == LXPCErrorConnectionInterrupted) {
    AddBuildID();
    return;
  }
  XPCDestroy();
  // A helper that quit on its own stays off; a crashed one comes back.
  if (helperLauncher.IsRestartDue()) helperLauncher.Launch();
}

void LArgmateManager::RegisterWithMainWindow() {
  static const LMainWindowInstanceHooks hooks{IsMainAppFirstInstance, LaunchHelper, SendCommandLineArguments,
                                              DisconnectFromHelper, AnswerForwardedCommand};
  LMainWindowSetInstanceHooks(&hooks);
}
