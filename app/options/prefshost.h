#pragma once
// What the preference pages reach of the main window.

class LPreferencesHost {
 public:
  // Screen capture cannot be chosen while the window shows full screen.
  virtual bool IsFullScreen() const = 0;
  virtual void CmToggleSound(bool on) = 0;
  // Whether a scheduled recording runs for longer than ms.
  virtual bool IsAnyScheduledTaskLonger(int ms) const = 0;
  // A recording under way is stopped before new settings are taken.
  virtual bool IsRecordingOrPaused() const = 0;
  virtual bool StopRecording() = 0;
  virtual void StopPreview() = 0;
  virtual void StopRecordingFinalize() = 0;

 protected:
  ~LPreferencesHost() = default;
};
