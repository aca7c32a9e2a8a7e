/*
 * These tests drive the launching of outside programs from the text of a command line to the end
 * of the process. They first check how a line is split and how %name% placeholders are filled,
 * then run small system programs and a generated script to see what really arrives. Launches that
 * report to a recording process give 0 when they went through, 1 when stopped and 2 on failure,
 * with the message left in the recorder. Scripts and result files are made in the test home
 * folder.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "base/gen/runexternal.h"
#include "base/linux/appobserver.h"
#include "tests/base/process_recorder.h"
#include "tests/common/test_env.h"

namespace base_runexternal_test {

namespace {

std::string Home() { return tavio_test::HomeFolder(); }

// A file that can't be opened reads as an empty string, so a script that never ran shows up as a
// failed text comparison.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A helper that writes each of its arguments on a line of its own into the
// file named by its first argument, then ends.
std::string MakeArgumentWriter() {
  // The space in the script's name forces callers to quote its path in a command line.
  std::string path = Home() + "/write args.sh";
  std::ofstream(path) << "#!/bin/sh\nout=\"$1\"\nshift\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out\"\n";
  // A file made through ofstream has no execute permission, so it must be added before the script
  // can be launched.
  chmod(path.c_str(), 0700);
  return path;
}

// Makes the one application object a process may have, unless it already exists. It is left alive
// for the rest of the run, and argc and argv are static because Qt keeps referring to them for as
// long as the object lives.
void NeedApplication() {
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "tavio_base_tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
}

}  // namespace

TEST(ExternalApplications, SplitExecutableAndArguments) {
  char exe[260];
  LStringLongTemplate<char> args;
  EXPECT_TRUE(LSplitExecutableAndArguments(exe, args, "\"/Applications/My App.app\" -x 1"));
  EXPECT_STREQ(exe, "/Applications/My App.app");
  EXPECT_STREQ(args.GetText(), " -x 1");
  EXPECT_TRUE(LSplitExecutableAndArguments(exe, args, "/bin/app"));
  EXPECT_STREQ(exe, "/bin/app");
  EXPECT_STREQ(args.GetText(), "");
  // One space is taken as the separator and the rest stays with the arguments, so two spaces leave
  // " -v".
  EXPECT_TRUE(LSplitExecutableAndArguments(exe, args, "/bin/app  -v"));
  EXPECT_STREQ(args.GetText(), " -v");
  EXPECT_FALSE(LSplitExecutableAndArguments(exe, args, "\""));
  EXPECT_FALSE(LSplitExecutableAndArguments(exe, args, ""));
}

TEST(ExternalApplications, ExpandArgumentsText) {
  // The list is passed without a count and is closed by an empty pair.
  LRunExternalApplicationArgumentPair pairs[] = {{"file", "/Users/u/Movies/a.mov"}, {}};
  char out[260];
  struct Case {
    const char* text;
    const char* want;
    bool ok;
  } cases[] = {
      {"open -a Player %file%", "open -a Player /Users/u/Movies/a.mov", true},
      {"x %dir% y", "x  y", true},
      {"100%%", "100%", true},
      {"%FILE%", "", false},  // names are case-sensitive
  };
  // A name without a pair becomes nothing: "x %dir% y" keeps both surrounding spaces and succeeds,
  // while "%FILE%" alone leaves an empty text and the call reports failure.
  for (const Case& c : cases) {
    EXPECT_EQ(LRunExternalApplicationExpandArguments(out, c.text, pairs), c.ok) << c.text;
    EXPECT_STREQ(out, c.want);
  }
}

TEST(ExternalApplications, CommandsRunWithoutAShell) {
  const char* ok[] = {"/bin/true", nullptr};
  const char* fails[] = {"/bin/false", nullptr};
  const char* missing[] = {"/no/such/program", nullptr};
  // A shell would run the second command; as one argument it is only text.
  std::string marker = Home() + "/marker";
  std::string text = "x; touch " + marker;
  const char* echo[] = {"/bin/echo", text.c_str(), nullptr};
  EXPECT_TRUE(RunCommandLineProcess(ok));
  EXPECT_FALSE(RunCommandLineProcess(fails));
  EXPECT_FALSE(RunCommandLineProcess(missing));
  EXPECT_TRUE(RunCommandLineProcess(echo));
  // The marker would exist if anything had acted on the semicolon in the echoed text.
  EXPECT_FALSE(std::ifstream(marker).good());
}

TEST(ExternalApplications, PlaceholdersFillEachArgumentAfterSplitting) {
  NeedApplication();
  std::string writer = MakeArgumentWriter();
  std::string out = Home() + "/args out.txt";
  std::string file = Home() + "/My Movies/a \"b\" %file%.mov";
  LRunExternalApplicationArgumentPair pairs[] = {{"out", out.c_str()}, {"file", file.c_str()}, {}};
  // Only the script path is quoted here. %out% and %file% stand for values with spaces, yet each
  // stays one argument because the line is split before they are filled in. The quotes and the
  // literal %file% inside the movie's name must also come through unchanged, and %none%end shrinks
  // to "end".
  std::string line = "\"" + writer + "\" %out% %file% \"two words\" -x=%file%! %none%end";
  tavio_test::RecordingProcess p;
  LProcessRunExternalExeData job{line.c_str(), true, pairs};
  // Process must not return before the script has ended, because its output is read straight
  // afterwards.
  ASSERT_EQ(Process(p, job), 0) << p.error;
  EXPECT_EQ(ReadText(out), file + "\ntwo words\n-x=" + file + "!\nend\n");
}

TEST(ExternalApplications, LaunchIsWatchedToItsEnd) {
  NeedApplication();
  tavio_test::RecordingProcess p;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunWithLaunchServices(p, "/bin/sleep", "0.3", true), 0);
  // The limit sits 50 ms below the 0.3 second sleep to leave room for timer differences.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_EQ(p.error, "");

  // A process that ends at once is still seen to end.
  EXPECT_EQ(RunWithLaunchServices(p, "/bin/true", "", true), 0);
  // Without waiting the launch answers at once.
  EXPECT_EQ(ProcessRunExternalApplication(p, "/bin/sleep 0.1"), 0);
  EXPECT_TRUE(LRunExternalApplication(nullptr, "/bin/true"));
}

TEST(ExternalApplications, StopMissingAndNotRunning) {
  NeedApplication();
  tavio_test::RecordingProcess stop;
  stop.stopAfter = 3;
  // A stopped wait gives 1, which callers can tell from 0 for a program that ended and from 2 for
  // a failure.
  EXPECT_EQ(RunWithLaunchServices(stop, "/bin/sleep", "2", true), 1);

  tavio_test::RecordingProcess p;
  LProcessRunExternalExeData missing{"/no/such/app -x", false};
  EXPECT_EQ(Process(p, missing), 2);
  // The message names the program alone, without its -x argument.
  EXPECT_EQ(p.error, "/no/such/app doesn't exist");
  LProcessRunExternalExeData empty{"", false};
  EXPECT_EQ(Process(p, empty), 2);

  std::string notExecutable = Home() + "/plain.txt";
  std::ofstream(notExecutable) << "text";
  EXPECT_EQ(RunWithLaunchServices(p, notExecutable.c_str(), "", false), 2);
  // Finding the text at position 0 makes this a prefix test, so the rest of the message is free to
  // vary.
  EXPECT_EQ(p.error.rfind("User doesn't have permission", 0), 0u);

  tavio_test::RecordingProcess q;
  LMacApplicationObserver none(q, "/no/such/Player.app");
  EXPECT_EQ(none.WaitForApplicationToExitWaitForever(), 2);
  // The message uses the last part of the path without its .app ending.
  EXPECT_EQ(q.error, "Player is not running.");

  pid_t pid;
  EXPECT_FALSE(LGetProcessSerialNumber(pid, "/no/such/program"));
  // pid is not initialised above, so this holds only if the failing call itself writes 0.
  EXPECT_EQ(pid, 0);
}

}  // namespace base_runexternal_test
