#pragma once
// The network camera: a video source reading a motion-JPEG stream served over
// HTTP/1.0. A reader thread of its own keeps the connection, cuts the stream
// into pictures, decodes and queues them; ReadFrame takes the next queued
// frame or repeats the last one.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "base/gen/thread.h"
#include "base/gen/version.h"
#include "video/capturedevice.h"
#include "video/ipcamerastream.h"
#include "video/videosource.h"

// The network layer as the camera uses it; the network library registers its
// implementation at start. Results are 0 done, 1 stopped, 2 failed.
class LIPCameraNet {
 public:
  virtual ~LIPCameraNet() = default;
  // host (260 bytes), path (pathSize bytes, empty when the URL has none).
  virtual void SplitHost(const char* url, char* host, char* path, size_t pathSize) = 0;
  // host: 260 bytes; 0 for a port that is not valid.
  virtual uint16_t SplitPort(const char* text, char* host, uint16_t defaultPort) = 0;
  // socket: -1 when closed.
  virtual LProcessResult Connect(LProcessInterface& pi, int& socket, const char* host, uint16_t port,
                                 unsigned int timeoutMs) = 0;
  virtual void Close(int& socket) = 0;
  virtual void SetNoDelay(int socket) = 0;
  virtual LProcessResult SendString(LProcessInterface& pi, int socket, const char* text, unsigned int timeoutMs) = 0;
  virtual LProcessResult WaitForRecvReady(LProcessInterface& pi, int socket, unsigned int timeoutMs) = 0;
  virtual LProcessResult RecvBytes(LProcessInterface& pi, int socket, void* buffer, unsigned long size,
                                   unsigned int timeoutMs) = 0;
  // Bytes waiting to be received; 0 when none or closed.
  virtual uint32_t BytesWaiting(int socket) = 0;
  // One receive of what is waiting, at most size bytes; the count, 0 on close or failure.
  virtual uint32_t Receive(int socket, void* buffer, uint32_t size) = 0;
};

// Null leaves the camera without a network: every open fails to connect.
void LIPCameraNetSet(LIPCameraNet* net);
LIPCameraNet* LIPCameraNetGet();

constexpr char kLIPCameraUserAgent[] = "QOR Software Tavio " TAVIO_VERSION_STRING;
constexpr uint32_t kLIPCameraQueueFrames = 20;
constexpr unsigned int kLIPCameraRepeatMs = 333;
constexpr unsigned int kLIPCameraOpenMs = 10000;

enum : int32_t {
  LIPCAMERA_CONNECTING = 0,
  LIPCAMERA_RECEIVING = 1,
  LIPCAMERA_FAILED = 2,
  LIPCAMERA_ENDED = 4,
};

class LIPCameraSource2 : public LVideoSourceBase, public LThread {
 public:
  // Opens the stream and waits up to 10 s for its first picture; a failure
  // leaves the source in error with its text given to the process interface.
  LIPCameraSource2(LProcessInterface& pi, const char* url, const char* user, const char* password);
  ~LIPCameraSource2() override;

  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override;
  bool WaitForFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs);
  bool Seek(int) override { return true; }
  bool IsEnd() const override { return false; }
  bool StartCapture(LSyncClockBase const& clock) override;

  int32_t GetState() const { return iState.load(); }
  // out: 260 bytes.
  void GetStateText(char* out);

 protected:
  void ThreadFunction() override;

 private:
  LLockObject lock;
  LSignalObject soFrame;       // a picture was queued or dropped, or the reader ended
  LSignalObject soFirstFrame;  // a frame was queued, or the reader failed
  std::atomic<int32_t> iState{LIPCAMERA_CONNECTING};
  char szStateText[260];  // under lock
  char szUrl[4160];
  char szAuthorization[260];
  bool bRequestTooLong = false;
  int iSocket = -1;  // the reader thread's

  // Under lock.
  std::deque<std::unique_ptr<LVideoFrame>> queue;
  // Frames whose pixel stores the next pictures are decoded into.
  std::vector<std::unique_ptr<LVideoFrame>> spare;
  int64_t iTimeBase = -1;
  bool bBaseFromCamera = false;
  bool bHaveStamp = false;
  int32_t iLastStamp = 0;
  uint32_t uLastStampTick = 0;
  bool bDelivered = false;
  LVideoFrame last;
  uint32_t uLastDeliveredTick = 0;
  uint32_t uClockStart = 0;

  void SetState(int32_t state, const char* text);
  void Restart();
  void EndReader(int32_t state, const char* text);
  // Decoded picture to the source's format and into the queue; false ends the stream.
  bool QueuePicture(std::vector<uint8_t> const& bytes, bool hasTime, int64_t time);
  int32_t Stamp(bool hasTime, int64_t time, uint32_t now);
};

LVideoSource LOpenIPCameraSource2(LProcessInterface& pi, LVideoCaptureDevice const& device);

// Registers the network camera with the capture-device services.
void LIPCameraRegisterServices();
