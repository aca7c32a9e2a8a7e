#pragma once
// Only one copy of the program works at a time: the first owns the session-bus
// name "org.tavio.Tavio". A later copy hands its command line to the first
// through the command-line helper "argmate" and ends. Without a session bus
// every copy runs alone.
#include <string>

#include "app/argmatetext.h"
#include "app/helperlauncher.h"

struct LForwardedCommandLine;

class LArgmateManager : public LXPCHelperManager {
 public:
  static constexpr int kMaxArguments = 128;
  // The second copy's wait for the helper.
  static constexpr unsigned kLaunchCheckMs = 500;
  static constexpr unsigned kLaunchGiveUpMs = 10000;
  static constexpr unsigned kAfterLaunchMs = 1000;
  // The second copy's wait for the running copy's answer.
  static constexpr unsigned kAnswerMs = 10000;
  // How often it asks again while the running copy has not registered.
  static constexpr unsigned kRegisterCheckMs = 500;

  LArgmateManager();

  // Cached after the first answer.
  static bool IsMainAppFirstInstance();
  static void LaunchHelper();
  static void XPCInit();
  static void XPCDestroy();
  static void AddBuildID();
  static void DeleteBuildID();
  static void DisconnectFromHelper();
  // The second copy's relay, answering its exit status: 0 when the running
  // copy answered OK (its answer on standard output); 2 when it answered an
  // error; 1 when the command line did not reach it or no answer came in
  // time (a line on standard error, and the alert when the helper was not
  // reached by a copy started without options).
  static int SendCommandLineArguments();
  // Says that Tavio is already running, until answered.
  static void AlertAlreadyRunning();
  // Lets the main window's run use the above.
  static void RegisterWithMainWindow();

  void EvHelperLaunched() override;
  void EvConnectionError(long connection, LXPCErrorType kind) override;
  void EvMessageReceived(long connection, long message, const LXPCData* items, unsigned long count) override;
  void EvReplyReceived(long connection, const LXPCData* items, unsigned long count) override;
  // The second copy: the running copy's answer, passed on by the helper.
  static void ReceiveAnswer(const LXPCData* items, unsigned long count);
  using LXPCClientEventNotify::EvMessageReceived;
  using LXPCClientEventNotify::EvReplyReceived;

  static LArgmateManager helperManager;
  static LSignalObject soReceivedReply;
  // Set when the running copy's answer has come.
  static LSignalObject soReceivedAnswer;
  static bool bIsDoneCheckingMultipleInstances;
  static bool bIsFirstInstance;
};

