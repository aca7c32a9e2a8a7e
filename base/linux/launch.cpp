/*
 * Opens files through a URL and starts external programs from a command line. The run functions
 * lead to Process, which splits off the executable and checks that it exists;
 * RunWithLaunchServices then builds the argument vector and spawns the program. The result is 0
 * once a program that is not waited for has started and 2 when it could not be started; with
 * waiting, the observer supplies it.
 */
#include <spawn.h>

#include <cerrno>
#include <cstring>

#include "base/gen/commandlineparser.h"
#include "base/gen/file.h"
#include "base/gen/list.h"
#include "base/gen/runexternal.h"
#include "base/gen/utf8cut.h"
#include "base/linux/appobserver.h"
#include "base/linux/cfwrap.h"

extern char** environ;

namespace {

// One argument with the placeholders filled in; unnamed ones are left out.
void Expand(LStringLongTemplate<char>& out, const char* text, const LRunExternalApplicationArgumentPair* pairs) {
  LArgumentStringLongExpander e(text, out);
  while (e.ProcessToNextArgument()) {
    // The pairs end at an entry with an empty name, and a null list is allowed. The first matching
    // name wins.
    for (const LRunExternalApplicationArgumentPair* p = pairs; p && p->szName[0]; ++p) {
      if (strcmp(p->szName, e.szArgument) == 0) {
        e.SetArgumentValue(p->szValue);
        break;
      }
    }
  }
}

// The argument list: the split arguments, each expanded after the split.
class ArgumentList {
 public:
  LDynamicArray<LStringLongTemplate<char>> items;
  uint32_t count = 0;

  ArgumentList(const char* exe, const char* args, const LRunExternalApplicationArgumentPair* pairs) {
    // The first item becomes argv[0]. The spawn itself uses the path without expansion.
    Expand(items[static_cast<int32_t>(count++)], exe, pairs);
    if (!args || !args[0]) return;
    // Because splitting comes first, a placeholder value such as "My File.txt" stays one argument
    // despite its space.
    for (LCommandLineArgumentStringExpander e(args); e.argument.length; e.NextArgument())
      Expand(items[static_cast<int32_t>(count++)], e.argument.GetText(), pairs);
  }
};

}  // namespace

bool LOpenFile(const char* path) {
  if (!LFile::TestFileExists(path)) return false;
  LCFURL url;
  return url.CreateFromFullPath(path) && LCFURL::GotoURL(url.sz);
}

LProcessResult RunWithLaunchServices(LProcessInterface& process, const char* appPath, const char* args, bool wait,
                                     const LRunExternalApplicationArgumentPair* pairs) {
  ArgumentList list(appPath, args, pairs);
  // The extra slot holds the null pointer that ends argv. The pointers lead into list, which must
  // therefore outlive the spawn.
  LArray<char*> argv(list.count + 1);
  for (uint32_t i = 0; i < list.count; ++i) argv.p[i] = const_cast<char*>(list.items[static_cast<int32_t>(i)].GetText());
  argv.p[list.count] = nullptr;

  pid_t pid;
  // The error comes back as the return value, not in errno. PATH is not searched.
  int err = posix_spawn(&pid, appPath, nullptr, nullptr, argv.p, environ);
  if (err != 0) {
    // Other errors return 2 without setting a text.
    if (err == ENOENT || err == ENOEXEC || err == ENOTDIR || err == EISDIR)
      process.SetError("The executable file is missing or has an unusable format");
    else if (err == EACCES || err == EPERM)
      process.SetError(
          "User doesn't have permission to launch the app, or it has not been launched before.\r\n\r\nIf the "
          "latter, please launch it manually through Finder then close it. Tavio should then be able to launch "
          "it next time.");
    return 2;
  }
  if (!wait) {
    // Nobody waits for this child, yet it must be reaped or it would remain a zombie.
    LReapChildInBackground(pid);
    return 0;
  }
  // The spawned pid itself is watched: it cannot be missed by a look-up.
  LMacApplicationObserver observer(process, appPath, pid);
  return observer.WaitForApplicationToExitWaitForever();
}

LProcessResult Process(LProcessInterface& process, const LProcessRunExternalExeData& job) {
  char exe[260];
  LStringLongTemplate<char> args;
  if (!LSplitExecutableAndArguments(exe, args, job.szCommandLine)) return 2;
  if (!LFile::TestFileExists(exe)) {
    process.SetErrorF("%s doesn't exist", exe);
    return 2;
  }
  return RunWithLaunchServices(process, exe, args.GetText(), job.bWaitForExit, job.pPairs);
}

LProcessResult ProcessRunExternalApplication(LProcessInterface& process, const char* commandLine,
                                             const LRunExternalApplicationArgumentPair* pairs) {
  LProcessRunExternalExeData job{commandLine, false, pairs};
  return Process(process, job);
}

bool LRunExternalApplication(void*, const char* commandLine, const LRunExternalApplicationArgumentPair* pairs) {
  LProcessInterfaceVoid silent;
  // True means that the program was started, not that it succeeded.
  return ProcessRunExternalApplication(silent, commandLine, pairs) == 0;
}
