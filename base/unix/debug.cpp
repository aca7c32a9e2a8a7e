/*
 * Records crashes and unclean exits in small files in the temp folder and, at the next start,
 * offers to open a bug-report page about them. The signal handlers use only buffers, a pipe and a
 * thread table filled in advance, so LExceptionHandlerInstaller has to run before a crash can
 * leave a report. LDebugHangDetectorInit first consumes a crash report, then tests for a leftover
 * run-lock file. A run that created its run-lock file keeps it open until Reset deletes it. The
 * process-wide state consists of atomics, the thread table and gLHangDetector.
 */
#include "base/gen/debug.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/gen/genutils.h"
#include "base/gen/mutex.h"
#include "base/gen/settings.h"
#include "base/gen/sysquery.h"
#include "base/gen/version.h"
#include "base/gen/thread.h"
#include "base/gen/utf8cut.h"
#include "base/linux/cfwrap.h"

std::atomic<uint32_t> gwDebugCurrentCommand{1};
std::atomic<uint32_t> gwDebugLastCommand{0};
std::atomic<bool> bLLibExceptionAlreadyTrapped{false};
LHangDetector gLHangDetector;

namespace {

// Everything the signal handlers read is prepared beforehand in plain
// buffers: a handler may only make async-signal-safe calls.
struct LDebugThreadData {
  std::atomic<int> tid{-1};  // -1 free, -2 reserved
  char name[5] = {};
};
constexpr uint32_t kThreads = 64;
// Slots below gDebugThreadCount have been handed out at least once. The count never falls here; a
// slot whose tid is -1 is taken again before a new one is added.
LDebugThreadData gDebugThreadData[kThreads];
std::atomic<uint32_t> gDebugThreadCount{0};
LLockObject loDebugThreads;

char gszSystemPart[32];
char gszCrashReportPath[260];
// Read end first, write end second; both stay -1 until LExceptionHandlerInstaller has made the
// pipe.
int giIntTermPipe[2] = {-1, -1};
std::atomic<bool> gbIntTermWatched{false};

std::atomic<LDebugYesNoFunction> gYesNo{nullptr};
std::atomic<LDebugOpenURLFunction> gOpenURL{nullptr};

constexpr char kReportPath[] = "/software/bug.html";
constexpr char kDefaultAddress[] = "https://tavio.invalid";

void MakeSystemPart(char* out, uint32_t n) {
  unsigned char major = 0, minor = 0;
  LGetOSVersion(major, minor);
  snprintf(out, n, "Mac%s%d%02d", "Intel", major, minor);
}

// Runs during static initialisation, so the command reads as start-up (1, "GloIni1") and the
// system part is ready before main.
struct StaticStart {
  StaticStart() {
    gwDebugCurrentCommand = 1;
    gwDebugLastCommand = 0;
    MakeSystemPart(gszSystemPart, sizeof gszSystemPart);
  }
} gStaticStart;

// An async-signal-safe writer into a fixed buffer; each Add is cut at limit
// bytes, the whole at the buffer's size less one.
struct SafeText {
  // The text stays null-terminated after each call, because n never passes cap - 1. The buffer
  // needs room for at least one byte.
  char* p;
  uint32_t n = 0;
  uint32_t cap;
  SafeText(char* buffer, uint32_t size) : p(buffer), cap(size) { p[0] = 0; }
  void Add(const char* s, uint32_t limit = 259) {
    for (uint32_t i = 0; s[i] && i < limit && n + 1 < cap; ++i) p[n++] = s[i];
    p[n] = 0;
  }
  void AddNumber(uint32_t v) {
    // Digits come out lowest first and are then copied in reverse; twelve places cover the ten
    // digits of the largest uint32_t. The do loop makes zero come out as "0" and not as nothing.
    char digits[12];
    int i = 0;
    do {
      digits[i++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    while (i && n + 1 < cap) p[n++] = digits[--i];
    p[n] = 0;
  }
};

int CurrentTid() { return static_cast<int>(gettid()); }

// The thread part and the command part; lock false inside a signal handler.
void BuildThreadAndCommand(SafeText& out, bool lock) {
  // The command part is added on the main thread only, where the thread id equals the process id.
  // A thread without a table entry gives "Unknown". A name that starts with a digit is left out,
  // which covers the names made from thread ids.
  const int tid = CurrentTid();
  const char* name = nullptr;
  char copy[5] = {};
  // A handler may have interrupted the very thread that holds this lock, and waiting for it would
  // then never end.
  if (lock) loDebugThreads.Lock();
  const uint32_t count = gDebugThreadCount.load();
  for (uint32_t i = 0; i < count && i < kThreads; ++i) {
    if (gDebugThreadData[i].tid.load() != tid) continue;
    // Copies the four name bytes and leaves the fifth as the zero set above, so the copy is
    // terminated whatever the entry holds.
    memcpy(copy, gDebugThreadData[i].name, sizeof copy - 1);
    name = copy;
    break;
  }
  if (lock) loDebugThreads.Unlock();
  if (!name)
    out.Add("Unknown");
  else if (!(name[0] >= '0' && name[0] <= '9'))
    out.Add(name);
  if (tid != getpid()) return;
  const uint32_t command = gwDebugCurrentCommand.load();
  switch (command) {
    case 0:
      out.Add("Ukn0(LstCmd");
      out.AddNumber(gwDebugLastCommand.load());
      out.Add(")");
      break;
    case 1: out.Add("GloIni1"); break;
    case 2: out.Add("GuiIni2"); break;
    case 3: out.Add("GuiDes3"); break;
    case 4: out.Add("GloDes4"); break;
    default:
      out.Add("(Cmd");
      out.AddNumber(command);
      out.Add(")");
  }
}

// Needs 260 bytes at out and cuts the text to fit. Signal 11 on version 6.8, in a main thread
// registered as "Main" during start-up, gives "11-MacIntel608-UnknownModule-MainGloIni1".
void BuildXI(char* out, const char* code, const char* module, bool lock) {
  char part[260];
  SafeText tc(part, sizeof part);
  BuildThreadAndCommand(tc, lock);
  SafeText w(out, 260);
  w.Add(code);
  w.Add("-");
  w.Add(gszSystemPart);
  w.Add("-");
  w.Add(module);
  w.Add("-");
  w.Add(part);
}

// SIGQUIT shares the crash handler but is not in this set: it leaves a report, and the process
// goes on.
bool IsFatal(int signal) { return signal == SIGILL || signal == SIGFPE || signal == SIGBUS || signal == SIGSEGV; }

// With no function installed the answer is no, so nothing is reported without consent.
bool Ask(const char* message, const char* title, const char* yes, const char* no) {
  LDebugYesNoFunction f = gYesNo.load();
  return f && f(message, title, yes, no);
}

bool OpenURL(const char* url) {
  LDebugOpenURLFunction f = gOpenURL.load();
  return f ? f(url) : LCFURL::GotoURL(url);
}

// A report code read back from the file: only the characters the handler writes.
bool IsReportCode(const char* code) {
  // The code must start with the signal number, which LDebugCrashReportTest reads with atoi. An
  // empty file fails here too.
  if (!(code[0] >= '0' && code[0] <= '9')) return false;
  for (const char* c = code; *c; ++c) {
    const bool ok = (*c >= '0' && *c <= '9') || (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') ||
                    *c == '-' || *c == '(' || *c == ')' || *c == '_' || *c == '.';
    if (!ok) return false;
  }
  return true;
}

// The login name is part of the file name, so users who share a temp folder do not meet each
// other's files.
void MakeTempFilePath(char* out, const char* prefix) {
  char folder[260], login[260], name[300];
  LFile::GetTempFolder(folder);
  LGetUserName(login);
  snprintf(name, sizeof name, "%s%s", prefix, login);
  LFile::_MakeFilePath(out, folder, name);
}

}  // namespace

void LDebugSetYesNoFunction(LDebugYesNoFunction function) { gYesNo = function; }
void LDebugSetOpenURLFunction(LDebugOpenURLFunction function) { gOpenURL = function; }

bool LDebugOpenURL(const char* url) { return OpenURL(url); }

void LDebugGetRunLockPath(char* out) { MakeTempFilePath(out, "_tavio_rl_"); }
void LDebugGetCrashReportPath(char* out) { MakeTempFilePath(out, "_tavio_cr_"); }

void LExceptionHandlerInstaller() {
  // The report path needs the environment, so it is made here and not in the
  // static start-up; a handler only copies it.
  LDebugGetCrashReportPath(gszCrashReportPath);
  if (giIntTermPipe[0] == -1 && pipe2(giIntTermPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    giIntTermPipe[0] = giIntTermPipe[1] = -1;

  // With SIGPIPE ignored, a write to a closed pipe or socket fails with EPIPE instead of ending
  // the process.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction crash = {};
  crash.sa_sigaction = LDebugSignalHandler;
  crash.sa_flags = SA_SIGINFO;
  // All signals that can be blocked are held back while the handler runs, so a second one does not
  // interrupt the writing of the report.
  sigfillset(&crash.sa_mask);
  for (int s : {SIGQUIT, SIGILL, SIGFPE, SIGSEGV, SIGBUS}) sigaction(s, &crash, nullptr);

  struct sigaction intTerm = {};
  intTerm.sa_sigaction = LIntTermSignalHandler;
  intTerm.sa_flags = SA_SIGINFO | SA_RESTART;
  sigfillset(&intTerm.sa_mask);
  for (int s : {SIGINT, SIGTERM}) sigaction(s, &intTerm, nullptr);
}

void LDebugSignalHandler(int signal, siginfo_t*, void*) {
  // The exchange lets just the first signal write a report; a later one, or a crash in another
  // thread, cannot overwrite it.
  if (!bLLibExceptionAlreadyTrapped.exchange(true)) {
    const int savedErrno = errno;
    char number[16];
    SafeText n(number, sizeof number);
    n.AddNumber(static_cast<uint32_t>(signal));
    char code[260];
    BuildXI(code, number, "UnknownModule", false);
    if (gszCrashReportPath[0]) {
      int fd = open(gszCrashReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd != -1) {
        size_t len = strlen(code);
        const char* p = code;
        // write may take only part of the text or be interrupted, so the loop goes on from where
        // it stopped. Any other failure gives up, as a handler has nobody to tell.
        while (len) {
          ssize_t w = write(fd, p, len);
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) break;
          p += w;
          len -= static_cast<size_t>(w);
        }
        close(fd);
      }
    }
    // The crash is reported; the run-lock file must not ask about it again.
    if (IsFatal(signal) && gLHangDetector.szPath[0]) unlink(gLHangDetector.szPath);
    // A signal that is not fatal returns into the interrupted code, which may be about to read
    // errno.
    errno = savedErrno;
  }
  // Returning from a fatal fault would run the faulting instruction again. _exit skips exit
  // handlers and destructors, which are not async-signal-safe. The parent sees the low eight bits
  // of the status: 666 arrives as 154.
  if (IsFatal(signal)) _exit(666);
}

void LIntTermSignalHandler(int signal, siginfo_t*, void*) {
  if (signal != SIGINT && signal != SIGTERM) return;
  // With a loop watching, the signal number goes through the pipe as one byte and the loop ends
  // the program in normal context. The pipe is non-blocking, so this write cannot hang the
  // handler.
  if (gbIntTermWatched.load() && giIntTermPipe[1] != -1) {
    const int savedErrno = errno;
    const char byte = static_cast<char>(signal);
    ssize_t w = write(giIntTermPipe[1], &byte, 1);
    (void)w;  // a full pipe already wakes the loop
    errno = savedErrno;
    return;
  }
  // No loop to end: a plain end; the run-lock file goes as at a normal exit.
  if (gLHangDetector.szPath[0]) unlink(gLHangDetector.szPath);
  _exit(0);
}

int LIntTermSignalPipeReadFd() { return giIntTermPipe[0]; }
// Set to true only while something reads the pipe: the handler then leaves ending the program
// entirely to that reader.
void LIntTermSetWatched(bool watched) { gbIntTermWatched = watched; }

// Registers the calling thread, so it has to run on the thread being named. When all 64 slots are
// in use it does nothing, and the thread shows as "Unknown".
void LDebugThreadDataStartThread(const char* name) {
  LDebugThreadData* entry = nullptr;
  {
    LLockGuard guard(loDebugThreads);
    const uint32_t count = gDebugThreadCount.load();
    for (uint32_t i = 0; i < count; ++i) {
      if (gDebugThreadData[i].tid.load() != -1) continue;
      entry = &gDebugThreadData[i];
      break;
    }
    if (!entry && count < kThreads) {
      entry = &gDebugThreadData[count];
      gDebugThreadCount = count + 1;
    }
    // Reserved under the lock, so no other starting thread takes the slot while its name is filled
    // in outside the lock. No real thread id is -2, so lookups pass over it.
    if (entry) entry->tid = -2;
  }
  if (!entry) return;
  const int tid = CurrentTid();
  if (name) {
    LStringCopyCut(entry->name, name, sizeof entry->name);
  } else {
    // An unnamed thread gets the last four digits of its id, padded with zeros: 12345 gives "2345"
    // and 7 gives "0007".
    unsigned v = static_cast<unsigned>(tid) % 10000u;
    for (int i = 3; i >= 0; --i, v /= 10) entry->name[i] = static_cast<char>('0' + v % 10);
    entry->name[4] = 0;
  }
  // Stored last: a lookup that matches this id finds the name complete.
  entry->tid = tid;
}

void LDebugGenerateXIString(char* out, const char* code, const char* module) {
  BuildXI(out, code, module, true);
}

bool LDebugMakeBugReportURL(char* out, uint32_t n, const char* query) {
  char address[260];
  _LUserSettingGetString("Settings", "BugReportAddress", kDefaultAddress, address);
  // Scheme and host (and port) only: anything else would change the page.
  const char* host = strncmp(address, "https://", 8) == 0  ? address + 8
                     : strncmp(address, "http://", 7) == 0 ? address + 7
                                                           : nullptr;
  size_t len = strlen(address);
  while (host && len > static_cast<size_t>(host - address) && address[len - 1] == '/') address[--len] = 0;
  bool valid = host && *host;
  for (const char* c = host; valid && *c; ++c)
    valid = (*c >= '0' && *c <= '9') || (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || *c == '.' ||
            *c == '-' || *c == ':';
  if (!valid) strcpy(address, kDefaultAddress);
  int w = snprintf(out, n, "%s%s?%s", address, kReportPath, query);
  return w > 0 && static_cast<uint32_t>(w) < n;
}

// Returns true when a usable report was found, whatever the user answered.
bool LDebugCrashReportTest() {
  char path[260];
  LDebugGetCrashReportPath(path);
  char code[260] = {};
  {
    LReadFile file(path);
    if (!file.IsOpen()) return false;
    uint32_t got = file._Read(code, sizeof code - 1);
    code[got] = 0;
  }
  // Deleted before the content is checked or the user asked, so one crash is asked about once and
  // a damaged file does not come back.
  unlink(path);
  if (!IsReportCode(code)) return false;
  // atoi stops at the first dash: "11-MacIntel608-..." gives 11, shown as "SIGNAL11".
  const int signal = atoi(code);
  char signalText[32];
  snprintf(signalText, sizeof signalText, "SIGNAL%d", signal);
  char message[1024];
  snprintf(message, sizeof message,
           "Tavio Video Capture Software has crashed with an abnormal exception.\r\n\r\nWould you be willing to "
           "complete a QOR Software Bug Report so our programmers can try to fix this? If so, please click "
           "Report and then enter the field to tell us exactly what you were doing and that you received a "
           "\"%s\" exception code.",
           signalText);
  if (Ask(message, "Abnormal Signal Crash", "Report", "Don't Report")) {
    char query[400], url[700];
    snprintf(query, sizeof query, "software=Tavio&version=" TAVIO_VERSION_STRING "&xi=GUI-%s", code);
    if (LDebugMakeBugReportURL(url, sizeof url, query)) OpenURL(url);
  }
  return true;
}

void LHangDetector::InitAndTest() {
  const uint32_t nowSeconds = static_cast<uint32_t>(time(nullptr));
  const uint32_t nowTick = LGetTickCountMS();
  char path[260];
  LDebugGetRunLockPath(path);
  // Creating the file succeeds only if none exists, so success means no earlier run left one
  // behind. Otherwise the file belongs to a running copy or to a run that ended without Reset.
  if (file.OpenNew(path)) {
    unsigned char bytes[8];
    // Eight bytes, low byte first: the wall clock in seconds, then the tick count in milliseconds.
    // They are read back below in the same order.
    for (int i = 0; i < 4; ++i) {
      bytes[i] = static_cast<unsigned char>(nowSeconds >> (8 * i));
      bytes[4 + i] = static_cast<unsigned char>(nowTick >> (8 * i));
    }
    file._Write(bytes, sizeof bytes);
    // Set only once this run owns the file, because Reset and the signal handlers delete whatever
    // szPath names.
    strcpy(szPath, path);
    return;
  }
  uint32_t storedSeconds = 0, storedTick = 0;
  {
    // Another running copy holds its file locked: then the open fails and
    // the file is left alone.
    LReadFile old(path);
    if (!old.IsOpen()) return;
    if (old.GetFileSizeBytes64() < 8) {
      old.Close();
      unlink(path);
      return;
    }
    storedSeconds = old.ReadIntLE<uint32_t>();
    storedTick = old.ReadIntLE<uint32_t>();
  }
  unlink(path);
  // The tick the earlier run's clock would show now; far off means the
  // machine was restarted in between, which is no hang.
  const uint32_t expected = (nowSeconds - storedSeconds) * 1000u + storedTick;
  // Stored at 1000 s with tick 50000 and tested at 1060 s, the expected tick is 110000. A current
  // tick of 110500 is 500 off, so the user is asked; 20000 after a restart is 90000 off, so
  // nothing is asked. Unsigned arithmetic and the signed difference keep this right when the tick
  // count wraps. Whole seconds alone can cost almost 1000 ms, which the 2000 ms margin absorbs.
  const int32_t off = static_cast<int32_t>(nowTick - expected);
  if (off <= -2000 || off >= 2000) return;
  if (!Ask("Did Tavio Video Capture Software hang or crash when last run?\r\n\r\nClick 'It Crashed' if the "
           "program failed. Click 'Something Else' if it was because of something else (a hard logoff for "
           "example) or if you did not notice anything wrong or don't remember.",
           "Abnormal Termination Detected", "It Crashed", "Something Else"))
    return;
  Sleep(600);
  if (!Ask("Would you be willing to complete an QOR Software Bug Report so our programmers can try to fix "
           "this? Please click 'Report Bug' and then enter the field to tell us exactly what you did so we "
           "can attempt to repeat it and fix it.",
           "Abnormal Termination Detected", "Report Bug", "No"))
    return;
  unsigned char major = 0, minor = 0;
  LGetOSVersion(major, minor);
  char query[128], url[512];
  snprintf(query, sizeof query, "software=Tavio&version=" TAVIO_VERSION_STRING "&xi=AbTermOrHang-Mac%d%02d", major, minor);
  if (LDebugMakeBugReportURL(url, sizeof url, query)) OpenURL(url);
}

// Can be called twice: the emptied path makes the second call harmless. A run that created no file
// has an empty path and so leaves another copy's file in place.
void LHangDetector::Reset() {
  file.Close();
  if (szPath[0]) unlink(szPath);
  szPath[0] = 0;
}

void LDebugHangDetectorInit() {
  // Comes first so that the more exact crash report is handled before the general question about a
  // hang.
  LDebugCrashReportTest();
  gLHangDetector.InitAndTest();
}

void LDebugHangDetectorDestroy() { gLHangDetector.Reset(); }
