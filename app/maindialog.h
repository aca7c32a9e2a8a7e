#pragma once
// The main window. For now only its settings steps of the installer, which
// run before any window exists.

class MainDialog {
 public:
  static void OnInstall();
  // Defaults that depend on the machine; the path is not read.
  static void OnInstallWithExe(const char* bundlePath);
  // Hands both steps to the installer of the base library.
  static void RegisterInstallSteps();
};
