#pragma once
// Snapshots of the live picture: two pass-through stages that save the next
// frame after a request as a PNG or JPEG file and lighten the frames while
// the owner's flash flag is set, and the functions that save one picture.
//
// The flash flag belongs to the owner, which sets and clears it on the main
// thread; the stages read it through std::atomic_ref, so the owner writes it
// the same way.
#include <deque>
#include <mutex>
#include <string>

#include "base/linux/mainthread.h"
#include "image/image.h"
#include "image/imageprocess.h"
#include "video/videosource.h"

// Settings of the section "Settings".
constexpr const char* kLSnapshotSection = "Settings";

// JPEG quality of a "SnapshotQuality" step; steps are taken within 0..3.
int LSnapshotJpegQuality(int step);
// True when "SnapshotFormat" asks for PNG (1); any other value means JPEG.
bool LSnapshotFormatIsPNG();

class LVideoSnapshotToFileBase {
 public:
  virtual ~LVideoSnapshotToFileBase() = default;

  // Remembers the path (at most 259 characters; empty for an automatic name) for
  // a coming frame: requests wait in order and each frame serves one. At most
  // kMaxRequests wait; a request beyond them replaces the newest.
  void SaveSnapshot(const char* path);
  static constexpr size_t kMaxRequests = 64;
  // "Snapshot n" with the extension of "SnapshotFormat", in "SnapshotSaveLocation"
  // or else the folder of the requested path; raises "SnapshotCount". out holds 260 bytes.
  void GetSnapshotFullPathName(char* out) const;

 protected:
  // Takes a pending request: true with the path to save to.
  bool TakeRequest(char* path);
  // Saves the frame as the settings ask and posts 540 or 541 to handler when there is one.
  void ServeRequest(LImageBuffer const& picture, LQueuedNotifyDataHandler* handler);

 private:
  mutable std::mutex mutexRequest;
  std::deque<std::string> requests;
  // The latest requested path.
  char szPath[260] = {};
};

class LVideoSnapshotSinkToFile : public LVideoSinkBase, public LVideoSnapshotToFileBase {
 public:
  bool& bFlash;
  LQueuedNotifyDataHandler& handler;
  LVideoSink sink;
  LVideoFrame frFlash;  // reused for the lightened copies

  LVideoSnapshotSinkToFile(LVideoSink const& output, LQueuedNotifyDataHandler& notify, bool& flash);
  bool WriteFrame(LVideoFrame const& frame) override;
};

class LVideoSnapshotSourceToFile : public LVideoProcessSourceBase, public LVideoSnapshotToFileBase {
 public:
  bool& bFlash;
  LQueuedNotifyDataHandler* pHandler = nullptr;  // set by the owner

  LVideoSnapshotSourceToFile(LVideoSource const& input, bool& flash);
  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override;
};

// True when the file was written. YUV and palette pictures are saved as B8G8R8.
bool LSaveSnapshot(const char* path, LImageBuffer const& picture, LImageEncodeSettings const& settings);
// B8G8R8A8 pictures are saved opaque.
bool LSaveSnapshotAsPNG(const char* path, LImageBuffer const& picture);
bool LSaveSnapshotAsJPG(const char* path, LImageBuffer const& picture, int quality);
