#pragma once
// The application's main window. Its controls, menus, timers and commands
// come with the recording parts; for now it is the frame with empty
// operations, and the settings steps of the installer, which run before any
// window exists.
#include "gui/mainwindow.h"
#include "gui/timerhandler.h"

class MainDialog : public LMainWindow, public LTimerHandler {
 public:
  MainDialog() = default;

  void CmSettings() override {}
  void EvNotifyIconContextMenu() override {}
  int EvAPICommand(int, char const* const*, char* reply) override;
  void LayoutControls(int, int) override {}
  void InitDialog() override;
  void DestroyDialog() override;
  void EvTimer(int) override {}

  // The main window's whole life, from the program's entry.
  static int RunApplication(void* context);

  static void OnInstall();
  // Defaults that depend on the machine; the path is not read.
  static void OnInstallWithExe(const char* bundlePath);
  // Hands both steps to the installer of the base library.
  static void RegisterInstallSteps();
};
