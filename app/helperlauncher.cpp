#include "app/helperlauncher.h"

#include <cstdio>
#include <cstring>

#include "base/gen/file.h"
#include "base/gen/utf8cut.h"
#include "base/linux/loginitem.h"

namespace {

const LList<LXPCDataListable>& BoolMessage(const char* key, LList<LXPCDataListable>& list) {
  LXPCDataListable::CreateAndAddToList(key, LXPCDataTypeBool, 1, 0, list);
  return list;
}

}  // namespace

// ---- launcher

LXPCMachServerLauncher::LXPCMachServerLauncher(const char* serviceName, const char* program,
                                               LXPCMachServerNotify* notify)
    : pNotify(notify) {
  LStringCopyCut(szServiceName, serviceName ? serviceName : "", sizeof szServiceName);
  LStringCopyCut(szProgram, program ? program : "", sizeof szProgram);
}

LXPCMachServerLauncher::~LXPCMachServerLauncher() { StopThreadNow(); }

bool LXPCMachServerLauncher::SetEnabled(bool on) {
  const bool done = LLoginItemSetEnabled(szServiceName, szProgram, on);
  if (on && done) bEnabledHere = true;
  return done;
}

bool LXPCMachServerLauncher::IsHelperRunning() const { return LLoginItemIsRunning(szServiceName); }

bool LXPCMachServerLauncher::IsProcessEventHandlerToStop() const {
  return (bTerminating && !IsHelperRunning()) || bReportingStopped.load();
}

bool LXPCMachServerLauncher::Launch() {
  if (bGaveUp || bReportingStopped) return false;
  bTerminated = false;
  if (bActive) return true;
  if (IsLaunched()) {
    if (pNotify) pNotify->EvHelperLaunched();
    return true;
  }
  soHelperRunning.Reset();
  if (IsHelperRunning()) {
    soHelperRunning.Signal();
    if (TestXPCServer()) {
      iFailedAttempts = 0;
      if (pNotify) pNotify->EvHelperLaunched();
      return true;
    }
    // The failed test disabled the item: the thread waits for the old
    // process to go and starts a new one.
    if (CountFailedAttempt()) return false;
  } else if (!SetEnabled(true)) {
    return false;
  }
  Start(kThreadPriority);
  return true;
}

bool LXPCMachServerLauncher::IsLaunched() { return soHelperLaunched.IsSignaled() && TestXPCServer(); }

bool LXPCMachServerLauncher::TestXPCServer() {
  if (!soHelperRunning.IsSignaled()) return false;
  soTestReply.Reset();
  LProcessInterfaceVoid quiet;
  pMsgLink = LXPCGetWrap(quiet);
  if (!pMsgLink) return false;
  if (iXPCClientID < 0) {
    iXPCClientID = pMsgLink->ClientCreate(this);
    for (const LXPCKeySpec* k = kLXPCLauncherKeys; k->key; ++k)
      pMsgLink->ClientAddKey(iXPCClientID, k->key, static_cast<LXPCDataType>(k->type));
  }
  if (pMsgLink->ClientConnect(iXPCClientID, szServiceName, 0, true)) {
    LList<LXPCDataListable> test;
    pMsgLink->ClientSendMessage(iXPCClientID, szServiceName, 0, BoolMessage(XPC_TEST_CONNECTION, test), true);
    // A wait held past its time by a loop turned inside it (a dialog, another
    // helper's test) still had its answer if one came: the helper lives, and
    // stopping it would drop what was registered with it meanwhile.
    const bool answered = ProcessWaitSignalAndProcessEvents(soTestReply, kTestReplyMs) == 0 ||
                          (soTestReply.IsSignaled() && !bReportingStopped);
    pMsgLink->ClientDisconnect(iXPCClientID, szServiceName, 0);
    if (answered) {
      soHelperLaunched.Signal();
      return true;
    }
  }
  if (bReportingStopped) return false;
  SetEnabled(false);
  soHelperLaunched.Reset();
  return false;
}

void LXPCMachServerLauncher::Terminate(unsigned int timeout) {
  bTerminated = true;
  // A running start would bring the helper back once it has gone.
  StopThreadNow();
  SetEnabled(false);
  if (pMsgLink && iXPCClientID >= 0) {
    bTerminating = true;
    if (pMsgLink->ClientConnect(iXPCClientID, szServiceName, 1, true)) {
      LList<LXPCDataListable> shutdown;
      pMsgLink->ClientSendMessage(iXPCClientID, szServiceName, 1, BoolMessage(XPC_SHUTDOWN_HELPER, shutdown), false);
      for (unsigned waited = 0; waited < timeout && IsHelperRunning(); waited += 100)
        if (ProcessWaitAndProcessEvents(100)) break;
      pMsgLink->ClientDisconnect(iXPCClientID, szServiceName, 1);
    }
    bTerminating = false;
  }
  soHelperLaunched.Reset();
  soHelperRunning.Reset();
}

bool LXPCMachServerLauncher::IsRestartDue() const {
  if (bTerminated || bGaveUp) return false;
  const LLoginItemEnd end = LLoginItemHowEnded(szServiceName, kEndSeenMs);
  return end == LLoginItemEndCrash || end == LLoginItemEndStoppedHere;
}

void LXPCMachServerLauncher::EvReplyReceived(long, const LXPCData* items, unsigned long count) {
  for (unsigned long i = 0; i < count; ++i)
    if (strcmp(items[i].key, XPC_TEST_CONNECTION_REPLY) == 0) {
      soTestReply.Signal();
      if (bTestingInNotify.exchange(false)) {
        bAnsweredEarly = true;
        bEarlyNotifyPosted = true;
        PostQueueNotify();
      }
    }
}

void LXPCMachServerLauncher::ThreadFunction() {
  unsigned since = LGetTickCountMS();
  for (;;) {
    const bool running = IsHelperRunning();
    if (!soHelperRunning.IsSignaled() && running) break;
    if (soHelperRunning.IsSignaled() && !running) {
      // The old process has gone: start a new one.
      soHelperRunning.Reset();
      if (!SetEnabled(true)) return;
      since = LGetTickCountMS();
      continue;
    }
    const unsigned limit = LLoginItemIsStarting(szServiceName) ? kSlowStartMs : kStartSeenMs;
    if (LGetTickCountMS() - since >= limit) {
      // Not seen in time: the main thread counts the attempt.
      PostQueueNotify();
      return;
    }
    if (ProcessWait(kPollMs) != 0) return;
  }
  if (ProcessWait(kSettleMs) != 0) return;
  soHelperRunning.Signal();
  PostQueueNotify();
}

void LXPCMachServerLauncher::EvNotify() {
  if (bGaveUp || bReportingStopped) return;
  // The answer to a test whose wait may still run below a dialog; nothing
  // when that wait has already taken it up.
  if (bEarlyNotifyPosted.exchange(false)) {
    if (!bAnsweredEarly.exchange(false)) return;
    bLaunchedEarly = true;
    soHelperLaunched.Signal();
    iFailedAttempts = 0;
    if (pNotify) pNotify->EvHelperLaunched();
    return;
  }
  WaitToStop();
  const bool seen = soHelperRunning.IsSignaled() && IsHelperRunning();
  bLaunchedEarly = false;
  bTestingInNotify = seen;
  const bool answered = seen && TestXPCServer();
  bTestingInNotify = false;
  if (answered) {
    // Taken up here, or already by the answer's own notify.
    bAnsweredEarly = false;
    if (bLaunchedEarly) return;
    iFailedAttempts = 0;
    if (pNotify) pNotify->EvHelperLaunched();
    return;
  }
  // The window ended during the test: nothing starts again.
  if (bReportingStopped || CountFailedAttempt()) return;
  // Never seen: start it again; seen but silent: the failed test disabled
  // it, and the thread waits for the old process to go.
  if (!soHelperRunning.IsSignaled() && !SetEnabled(true)) return;
  Start(kThreadPriority);
}

void LXPCMachServerLauncher::StopReporting() {
  bReportingStopped = true;
  StopThreadNow();
  ThreadQueuedNotifyDestroy();
}

bool LXPCMachServerLauncher::CountFailedAttempt() {
  if (++iFailedAttempts < kMaxFailedAttempts) return false;
  GiveUp();
  return true;
}

void LXPCMachServerLauncher::GiveUp() {
  if (bGaveUp.exchange(true)) return;
  SetEnabled(false);
  soHelperRunning.Reset();
  soHelperLaunched.Reset();
  fprintf(stderr, "Tavio: the helper %s did not start or answer in %d attempts; it stays off.\n", szServiceName,
          kMaxFailedAttempts);
}

// ---- manager

LXPCHelperManager::LXPCHelperManager(const char* serviceName, const char* program)
    : helperLauncher(serviceName, program, this) {}

void LXPCHelperManager::OpenConnection(const LXPCKeySpec* keys, const LList<LXPCDataListable>& opening) {
  if (soConnectionValid.IsSignaled()) return;
  LProcessInterfaceVoid quiet;
  pMsgLink = LXPCGetWrap(quiet);
  if (!pMsgLink) return;
  iXPCClientID = pMsgLink->ClientCreate(this);
  const char* service = helperLauncher.szServiceName;
  if (!pMsgLink->ClientConnect(iXPCClientID, service, 0, true)) return;
  for (const LXPCKeySpec* k = keys; k && k->key; ++k)
    pMsgLink->ClientAddKey(iXPCClientID, k->key, static_cast<LXPCDataType>(k->type));
  pMsgLink->ClientSendMessage(iXPCClientID, service, 0, opening, true);
  // Unanswered: the connection goes, so a late answer cannot half-open it.
  if (ProcessWaitSignalAndProcessEvents(soConnectionValid, kReplyMs) != 0)
    pMsgLink->ClientDisconnect(iXPCClientID, service, 0);
}

void LXPCHelperManager::CloseConnection() {
  if (!soConnectionValid.IsSignaled() || iXPCClientID < 0) return;
  if (pMsgLink) pMsgLink->ClientDisconnect(iXPCClientID, helperLauncher.szServiceName, 0);
  soConnectionValid.Reset();
}

void LXPCHelperManager::Send(const LList<LXPCDataListable>& items, bool withReply) const {
  if (pMsgLink && iXPCClientID >= 0)
    pMsgLink->ClientSendMessage(iXPCClientID, helperLauncher.szServiceName, 0, items, withReply);
}

bool LXPCHelperManager::SendAndWait(const LList<LXPCDataListable>& items, LSignalObjectRef reply) {
  reply.Reset();
  Send(items, true);
  return ProcessWaitSignalAndProcessEvents(reply, kReplyMs) == 0;
}

bool LXPCHelperManager::IsConnectionLost() {
  return LIsMainThread() && soConnectionValid.IsSignaled() && !helperLauncher.IsLaunched();
}
