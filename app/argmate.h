#pragma once
// Only one copy of the program works at a time: the first owns the session-bus
// name "org.tavio.Tavio". A later copy says that Tavio is already running and
// ends; handing its command line to the first copy comes with the
// command-line helper. Without a session bus every copy runs alone.
class LArgmateManager {
 public:
  // Cached after the first answer.
  static bool IsMainAppFirstInstance();
  static void LaunchHelper();
  static void SendCommandLineArguments();
  static void DisconnectFromHelper();
  // Lets the main window's run use the four above.
  static void RegisterWithMainWindow();

  static bool bIsDoneCheckingMultipleInstances;
  static bool bIsFirstInstance;
};
