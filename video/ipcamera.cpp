/*
 * Receives JPEG pictures from a network camera over HTTP and hands them out as video frames of one
 * settled format. A reader thread connects, sends the request and puts decoded, stamped pictures
 * into a short queue; callers take them from there, or get the last one again with a later time
 * when none has come. The lock covers the queue, the spare frames and the state text, while two
 * signals wake waiting callers. A reader that has ended is started again by the next read.
 * LIPCameraNetSet has to run first, as without a network the connection fails.
 */
#include "video/ipcamera.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "base/gen/charsets.h"
#include "base/gen/stringlong.h"
#include "base/gen/utf8cut.h"
#include "image/image.h"
#include "video/convertformat.h"

namespace {

// Not owned: it has to outlive the sources, whose destructors close their sockets through it.
LIPCameraNet* gNet = nullptr;
constexpr size_t kSpareFrames = 2;

// The socket as the stream parser reads it, with the reader thread's stop.
class SocketReader : public LIPCameraByteReader {
 public:
  LIPCameraNet& net;
  LProcessInterface& pi;
  int socket;

  SocketReader(LIPCameraNet& n, LProcessInterface& p, int s) : net(n), pi(p), socket(s) {}
  LProcessResult WaitReadable(unsigned int timeoutMs) override { return net.WaitForRecvReady(pi, socket, timeoutMs); }
  uint32_t BytesWaiting() override { return net.BytesWaiting(socket); }
  uint32_t Receive(void* buffer, uint32_t size) override { return net.Receive(socket, buffer, size); }
  LProcessResult ReceiveExactly(void* buffer, uint32_t size, unsigned int timeoutMs) override {
    return net.RecvBytes(pi, socket, buffer, size, timeoutMs);
  }
  bool IsToStop() override { return pi.IsToStop(); }
};

// Host and path go into the request's lines as they are.
bool HasRequestBreakingBytes(const char* text) {
  // Read as unsigned, so that bytes from 0x80 up do not turn negative and pass for control
  // characters.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p <= 0x20 || *p == 0x7F) return true;
  return false;
}

class LIPCameraServices : public LCaptureDeviceServicesForward {
 public:
  LVideoSource OpenIPCameraSource(LProcessInterface& process, LVideoCaptureDevice const& device) override {
    return LOpenIPCameraSource2(process, device);
  }
};

}  // namespace

void LIPCameraNetSet(LIPCameraNet* net) { gNet = net; }
LIPCameraNet* LIPCameraNetGet() { return gNet; }

// Returns only when the first picture is queued, the reader has failed or the wait of
// kLIPCameraOpenMs is over. The address and authorisation are set before Start, as the thread
// reads them without the lock.
LIPCameraSource2::LIPCameraSource2(LProcessInterface& pi, const char* url, const char* user, const char* password) {
  vf.pf = PF_B8G8R8A8;
  // 0 means not settled yet; the camera's answer or the first picture fills it in.
  vf.iWidth = vf.iHeight = 0;
  vf.fps = 30;
  iEnd = INT_MAX;
  LStringCopyCut(szStateText, "Connecting...", sizeof szStateText);
  szAuthorization[0] = 0;
  // A cut address or authorisation would ask for something else: refused whole.
  if (strlen(url) >= sizeof szUrl) bRequestTooLong = true;
  LStringCopyCut(szUrl, url, sizeof szUrl);
  if (user && *user) {
    LStringLongTemplate<char> credentials;
    credentials.sprintf("%s:%s", user, password ? password : "");
    LStringLongTemplate<char> encoded;
    LBase64Encode<char>(reinterpret_cast<const unsigned char*>(credentials.GetText()),
                        static_cast<uint32_t>(strlen(credentials.GetText())), encoded, kLBase64NoCRLF);
    // The line brings its own CRLF, so an empty szAuthorization simply leaves the header out.
    int n = snprintf(szAuthorization, sizeof szAuthorization, "Authorization: Basic %s\r\n", encoded.GetText());
    if (n < 0 || static_cast<size_t>(n) >= sizeof szAuthorization) {
      szAuthorization[0] = 0;
      bRequestTooLong = true;
    }
    // The secret's copies are not left in freed memory.
    explicit_bzero(credentials.sz, credentials.size);
    explicit_bzero(encoded.sz, encoded.size);
  }
  Start(20);
  if (pi.ProcessWaitSignal(soFirstFrame, kLIPCameraOpenMs) != 0) {
    // A failed source keeps no reader.
    StopThreadNow();
    SetState(LIPCAMERA_ENDED, "Connection Aborted");
    pi.SetError("Connection Aborted");
    LVideoSourceBase::SetError(LVIDEO_ERROR_FAILED);
    return;
  }
  soFirstFrame.Reset();
  // Both success and failure raise soFirstFrame, so the state tells which it was.
  if (iState.load() != LIPCAMERA_RECEIVING) {
    StopThreadNow();
    char text[260];
    GetStateText(text);
    pi.SetErrorF("%s", text);
    LVideoSourceBase::SetError(LVIDEO_ERROR_FAILED);
  }
}

LIPCameraSource2::~LIPCameraSource2() {
  // The thread uses iSocket and szAuthorization, so it is stopped before either is touched.
  StopThreadNow();
  if (iSocket != -1 && gNet) gNet->Close(iSocket);
  explicit_bzero(szAuthorization, sizeof szAuthorization);
}

void LIPCameraSource2::GetStateText(char* out) {
  LLockGuard guard(lock);
  memcpy(out, szStateText, sizeof szStateText);
}

void LIPCameraSource2::SetState(int32_t state, const char* text) {
  LLockGuard guard(lock);
  LStringCopyCut(szStateText, text, sizeof szStateText);
  iState = state;
}

// Each exit of ThreadFunction goes through here. Text and state change under one lock and before
// the signals, so a woken caller finds the outcome in place.
void LIPCameraSource2::EndReader(int32_t state, const char* text) {
  if (iSocket != -1 && gNet) gNet->Close(iSocket);
  iSocket = -1;
  LLockGuard guard(lock);
  LStringCopyCut(szStateText, text, sizeof szStateText);
  iState = state;
  // Both wake their waiters, so a failure is seen at once, not after a time-out.
  soFrame.Signal();
  soFirstFrame.Signal();
}

void LIPCameraSource2::ThreadFunction() {
  LIPCameraNet* net = gNet;
  // The path buffer holds any path of the address, so nothing is cut.
  char host[260], path[sizeof szUrl], bare[260];
  host[0] = path[0] = bare[0] = 0;
  uint16_t port = 0;
  if (net) {
    net->SplitHost(szUrl, host, path, sizeof path);
    port = net->SplitPort(host, bare, 80);
  }
  if (!path[0]) strcpy(path, "/");
  // The request is made whole before connecting: too long, it is refused, never cut.
  char request[8192];
  int n = snprintf(request, sizeof request,
                   "GET %s HTTP/1.0\r\nHost: %s\r\nUser-Agent: %s\r\nConnection: keep-alive\r\n%s\r\n", path, bare,
                   kLIPCameraUserAgent, szAuthorization);
  if (bRequestTooLong || n < 0 || static_cast<size_t>(n) >= sizeof request) {
    explicit_bzero(request, sizeof request);
    EndReader(LIPCAMERA_FAILED, "Failed to send request to sever");
    return;
  }
  if (!net || !bare[0] || HasRequestBreakingBytes(bare) || HasRequestBreakingBytes(path)) {
    explicit_bzero(request, sizeof request);
    EndReader(LIPCAMERA_FAILED, "Connection Failed");
    return;
  }
  if (net->Connect(*this, iSocket, bare, port, 10000) != 0) {
    explicit_bzero(request, sizeof request);
    // Slows down a caller whose every read restarts a refused connection.
    ProcessWait(100);
    EndReader(LIPCAMERA_FAILED, "Connection Failed");
    return;
  }
  net->SetNoDelay(iSocket);
  const bool sent = net->SendString(*this, iSocket, request, 10000) == 0;
  explicit_bzero(request, sizeof request);
  if (!sent) {
    EndReader(LIPCAMERA_FAILED, "Failed to send request to sever");
    return;
  }
  // Takes a copy of the socket number, so it is made only after Connect has filled iSocket in.
  SocketReader reader(*net, *this, iSocket);
  LIPCameraStream stream(reader);
  LIPCameraResponse response;
  char text[260];
  if (!stream.ReadResponse(response, text)) {
    EndReader(LIPCAMERA_FAILED, text);
    return;
  }
  {
    LLockGuard guard(lock);
    // The format is settled by the first connection; reconnections keep it.
    if (response.iFrameRate > 0 && vf.iWidth == 0) vf.fps = response.iFrameRate;
    if (response.iWidth > 0 && response.iHeight > 0 && vf.iWidth == 0) {
      vf.iWidth = response.iWidth;
      vf.iHeight = response.iHeight;
    }
  }
  std::vector<uint8_t> picture;
  bool hasTime = false;
  int64_t time = 0;
  // A picture that cannot be decoded ends the connection just as a finished stream does; the next
  // read then reconnects.
  while (!IsToStop() && stream.ReadPart(picture, hasTime, time)) {
    if (!QueuePicture(picture, hasTime, time)) break;
  }
  EndReader(LIPCAMERA_ENDED, "Connection Closed");
}

// Turns camera or local times into a time line that starts at 0 and does not fall; the caller
// holds the lock. The first picture decides which clock counts. Camera times 5000 and 5040 give 0
// and 40; if the next picture has no time and comes 30 ms later, it gets 40 + 30 = 70.
int32_t LIPCameraSource2::Stamp(bool hasTime, int64_t time, uint32_t now) {
  int64_t t = -1;
  if (iTimeBase == -1) {
    bBaseFromCamera = hasTime;
    iTimeBase = hasTime ? time : now;
    t = 0;
  } else if (hasTime && bBaseFromCamera) {
    t = time - iTimeBase;
  } else if (!hasTime && !bBaseFromCamera) {
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32.
    t = static_cast<uint32_t>(now - static_cast<uint32_t>(iTimeBase));
  }
  // Times of another clock, out of range, or going backwards continue from the
  // last one by the local time elapsed.
  if (t < 0 || t > INT_MAX || (bHaveStamp && t < iLastStamp)) {
    int64_t next = static_cast<int64_t>(iLastStamp) + static_cast<uint32_t>(now - uLastStampTick);
    t = next > INT_MAX ? INT_MAX : next;
  }
  bHaveStamp = true;
  iLastStamp = static_cast<int32_t>(t);
  uLastStampTick = now;
  return iLastStamp;
}

// Runs on the reader thread and decodes outside the lock, so callers are not held up meanwhile.
// False ends the connection; a full queue is no failure, the new picture is just dropped.
bool LIPCameraSource2::QueuePicture(std::vector<uint8_t> const& bytes, bool hasTime, int64_t time) {
  int w = 0, h = 0;
  // Checked before the decoder allocates anything for it.
  if (!LJPEGGetFrameSize(bytes.data(), bytes.size(), w, h) || w < 1 || h < 1 || w > kLIPCameraMaxSide ||
      h > kLIPCameraMaxSide)
    return false;
  std::unique_ptr<LVideoFrame> frame;
  {
    LLockGuard guard(lock);
    if (!spare.empty()) {
      frame = std::move(spare.back());
      spare.pop_back();
    }
  }
  if (!frame) frame = std::make_unique<LVideoFrame>();
  if (LImage::Load(frame->imb, bytes.data(), static_cast<unsigned long>(bytes.size()), LImage::JPEG) <= 0 ||
      !frame->imb.IsValid())
    return false;
  LVideoFormat format;
  {
    LLockGuard guard(lock);
    if (vf.iWidth == 0 || vf.iHeight == 0) {
      vf.iWidth = frame->imb.imf.iWidth;
      vf.iHeight = frame->imb.imf.iHeight;
    }
    format = vf;
  }
  LImageFormat const& got = frame->imb.imf;
  if (got.pf != format.pf || got.iWidth != format.iWidth || got.iHeight != format.iHeight) {
    // The converter takes a source, so the picture is wrapped as one and read once.
    LVideoSource still(new LImageVideoSourceBase(frame->imb, 1, INT_MAX));
    LVideoSource converted = LConvertVideoFormat(still, format, false);
    LVideoFrame out;
    LProcessInterfaceVoid none;
    if (!converted.ReadFrame(none, out, LWaitForever) || !out.IsValid()) return false;
    frame->imb.Assign(out.imb);
  }
  const uint32_t now = LGetTickCountMS();
  LLockGuard guard(lock);
  if (queue.size() < kLIPCameraQueueFrames) {
    // Stamped only when queued, so a dropped picture does not move the time line.
    frame->iTime = Stamp(hasTime, time, now);
    queue.push_back(std::move(frame));
    iState = LIPCAMERA_RECEIVING;
    soFirstFrame.Signal();
  } else if (spare.size() < kSpareFrames) {
    spare.push_back(std::move(frame));
  }
  soFrame.Signal();
  return true;
}

// The old reader is stopped before its socket is closed, and its last signal is cleared before the
// new one starts, or the next wait would end at once. The queue, the last picture and the time
// base stay, so times carry on across the reconnection.
void LIPCameraSource2::Restart() {
  StopThreadNow();
  if (iSocket != -1 && gNet) gNet->Close(iSocket);
  iSocket = -1;
  soFrame.Reset();
  SetState(LIPCAMERA_CONNECTING, "");
  Start(20);
}

bool LIPCameraSource2::ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) {
  return WaitForFrame(pi, frame, timeoutMs);
}

// Restarts an ended reader, waits until a picture is queued or an earlier one can be repeated,
// then gives one of them out.
bool LIPCameraSource2::WaitForFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) {
  if (Error()) return false;
  for (int round = 0;; ++round) {
    const int32_t state = iState.load();
    if (state == LIPCAMERA_FAILED || state == LIPCAMERA_ENDED) {
      Restart();
      // EndReader raises soFrame as well, so the signal alone does not prove that a picture came.
      if (pi.ProcessWaitSignal(soFrame, timeoutMs) != 0 || iState.load() != LIPCAMERA_RECEIVING) return false;
    }
    bool ready;
    {
      LLockGuard guard(lock);
      ready = bDelivered || !queue.empty();
    }
    if (ready) break;
    if (pi.ProcessWaitSignal(soFrame, timeoutMs) != 0) return false;
    if (iState.load() == LIPCAMERA_RECEIVING) break;
    // The first wake without a picture allows one more round, in which the ended reader is
    // restarted.
    if (round > 0) return false;
  }
  lock.Lock();
  if (queue.empty()) {
    // Unlocked while waiting, since QueuePicture needs the lock to add a picture. A wait that
    // merely runs out goes on to the repeat.
    lock.Unlock();
    if (pi.ProcessWaitSignal(soFrame, kLIPCameraRepeatMs) == 1) return false;
    lock.Lock();
  }
  const uint32_t now = LGetTickCountMS();
  if (!queue.empty()) {
    std::unique_ptr<LVideoFrame> next = std::move(queue.front());
    queue.pop_front();
    // A frame stamped before a repeat already given continues from it.
    if (bDelivered && next->iTime < last.iTime) {
      // After a repeat at 1000, a picture stamped 980 that goes out 25 ms later gets 1025.
      int64_t t = static_cast<int64_t>(last.iTime) + static_cast<uint32_t>(now - uLastDeliveredTick);
      next->iTime = t > INT_MAX ? INT_MAX : static_cast<int32_t>(t);
    }
    // The last frame's store goes back for decoding into.
    LImageBuffer old;
    old.Assign(last.imb);
    last.imb.Assign(next->imb);
    next->imb.Assign(old);
    last.iTime = next->iTime;
    if (spare.size() < kSpareFrames) spare.push_back(std::move(next));
    bDelivered = true;
    uLastDeliveredTick = now;
    // Set again while frames wait, so the next read takes them without waiting.
    if (queue.empty()) soFrame.Reset();
  } else if (bDelivered) {
    // A repeat moves on by the local time elapsed: given at 1000 and asked for again 40 ms later,
    // it carries 1040.
    int64_t t = static_cast<int64_t>(last.iTime) + static_cast<uint32_t>(now - uLastDeliveredTick);
    last.iTime = t > INT_MAX ? INT_MAX : static_cast<int32_t>(t);
    uLastDeliveredTick = now;
  } else {
    lock.Unlock();
    return false;
  }
  frame.Assign(last);
  frame.iTime = last.iTime;
  iPosition = frame.iTime;
  lock.Unlock();
  return true;
}

bool LIPCameraSource2::StartCapture(LSyncClockBase const& clock) {
  LLockGuard guard(lock);
  // The local tick at which the clock stood at 0: tick 5000 with the clock at 200 gives 4800.
  uClockStart = LGetTickCountMS() - static_cast<uint32_t>(clock.GetTime());
  // Pictures from before the capture are dropped and the next one is stamped 0. Clearing
  // bDelivered keeps the last picture from being repeated and its time from pushing new ones
  // later.
  queue.clear();
  iTimeBase = -1;
  bHaveStamp = false;
  bDelivered = false;
  soFrame.Reset();
  return true;
}

LVideoSource LOpenIPCameraSource2(LProcessInterface& pi, LVideoCaptureDevice const& device) {
  if (strncmp(device.szMoniker, kLIPCameraMonikerPrefix, kLMonikerPrefixLength) != 0)
    return LVideoSource(new LVideoSourceError(LVIDEO_ERROR_FAILED));
  char url[260], user[260], password[260];
  if (!device.GetIPCameraParameters(url, user, password)) {
    explicit_bzero(password, sizeof password);
    return LVideoSource(new LVideoSourceError(LVIDEO_ERROR_FAILED));
  }
  LVideoSource source(new LIPCameraSource2(pi, url, user, password));
  // The source has built its own authorisation line by now, so the password can be wiped whether
  // or not opening worked.
  explicit_bzero(password, sizeof password);
  return source;
}

void LIPCameraRegisterServices() {
  static LIPCameraServices services;
  LCaptureDeviceServicesAdd(services);
}
