#pragma once
// The installer steps: the first run of a new version copies the install
// tree of share/tavio/install into the user's shared data folder (never
// replacing a file), resets a few main-window settings and records the
// installation date and version. They run in the installer mode
// ("-installer" first) and at a normal start when they are due.
#include <cstdint>

#include "base/gen/version.h"

// The version of this build.
constexpr char kLInstallerVersion[] = TAVIO_VERSION_STRING;

// The main window's two settings steps, registered by the application at
// start-up (the base library cannot call up into it); unregistered, they
// are skipped.
typedef void (*LInstallerOnInstallFunction)();
typedef void (*LInstallerOnInstallWithExeFunction)(const char* bundlePath);
void LInstallerSetMainDialogSteps(LInstallerOnInstallFunction onInstall,
                                  LInstallerOnInstallWithExeFunction onInstallWithExe);

// Reads "-username NAME" after "-installer" and runs the steps; true.
bool LInstallerMain();
// Runs LInstallerMain when the steps are due; true when it ran.
bool LInstallerInstallIfRequired();
bool LUnixInstallShouldInstall();

class LInstaller {
 public:
  char szSharedDataFolder[260];
  char szUserName[260];  // kept; no step uses it

  explicit LInstaller(const char* userName);
  void RunInstaller();
  void _InstallFilesFromBundleInstallFolder();
  // share/tavio/install of the install prefix; out holds 260 bytes.
  static void GetApplicationBundleInstallFolder(char* out);
};

// Copies the tree src into dst without replacing existing files; root is
// passed down unchanged. False when any entry could not be copied.
bool LInstallCopyFolderFiles(const char* root, const char* src, const char* dst);
bool LInstallIsNormalOverwrite(const char* name);
void LUnixInstallCommon();
void LInstallCommon();
// Deletes the usage-count file "TavioCounts.txt" of the temporary folder.
void LOptionsCountRemove();
