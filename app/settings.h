#pragma once
// What is recorded and where it goes, read from and written to the user
// settings at once: capture mode and its sections, output format, screen
// rectangle and target window, recording and snapshot folders, file-name
// patterns with their automatic numbers and the edit-output record of a mode.
// Paths and names are buffers of 260 bytes.
#include <cstdint>

#include "encode/videooutputsettings.h"
#include "gui/qt/types.h"
#include "image/rotoclip.h"

class LSettings {
 public:
  static void GetCurrentSettingsKey(char* section);
  static void GetOutputSettingsKey(int mode, char* section);

  static void GetVideoFormat(char* format);
  static void SetVideoFormat(const char* format);
  // 0..5 for the six preset names, -1 for anything else.
  static int GetVideoPresetType(const char* format);
  static void GetVideoExtensionFromVideoFormat(char* extension, const char* format);
  static bool IsFrameRateChangeAllowed(const char* format);
  static bool IsVideoResizeAllowed(const char* format);

  static LVideoOutputSettings::tagEditOutput GetOutputSettings(int mode);
  static void SetOutputSettings(int mode, LVideoOutputSettings::tagEditOutput& record);

  // False (and the primary monitor's rectangle) when the stored one has no area.
  static bool GetScreenCaptureRectangle(LRectangle& rect);
  static void SetScreenCaptureRectangle(const LRectangle& rect);
  static void GetScreenSelectionSize(int& width, int& height);
  static void SetScreenSelectionSize(int width, int height);

  // The window chosen for capture; null when it is gone or has another title.
  static WindowRef GetTargetHWND();
  static void SetTargetHWND(WindowRef window);

  static bool IsShowCursor();
  // 1 PNG, 0 JPEG.
  static int GetSnapShotFormat();

  static void GetVideoFolderPath(char* folder);
  static void SetVideoFolderPath(const char* folder);
  static void GetSnapshotFolderPath(char* folder);
  static void SetSnapshotFolderPath(const char* folder);
  // Creates the folder for the extension; true when it exists and is writable.
  static bool GetOutputFolder(char* folder, const char* extension);

  // False when no free name was found (the path is then empty).
  static bool AutoFormatName(char* path, const char* folder, const char* extension, bool snapshot);
  static bool GetFileName(const char* pattern, char* name, const char* extension);
  static bool GetSnapshotFileName(const char* pattern, char* name, const char* extension);
  static void GetFileNameForPreview(const char* pattern, char* name, unsigned number);
  static void GetSnapshotFileNameForPreview(const char* pattern, char* name, unsigned number);

  // The pattern expanded for number at the local time now (no disk access).
  static void ExpandPattern(const char* pattern, unsigned number, int64_t now, char* out, bool& usedNumber);

 private:
  static bool _GetFileName(const char* pattern, char* name, unsigned number, bool preview, bool snapshot,
                           const char* extension);
};

// Whether a file-name pattern holds at least one token (any case).
bool CheckAutoNameFormat(const char* pattern);
