// Capture devices of the kernel's video interface, with the sound of the
// sound server's source on the same hardware. Frames are streamed through
// mapped buffers on a thread of the library.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/gen/stringtools.h"
#include "base/gen/utf8cut.h"
#include "capwrap/capwrapbackend.h"
#include "capwrap/pulse/pulsesource.h"

namespace {

// Repeats a call that a signal interrupted, so callers see only real results; errno is still that
// of the last try.
int Xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ioctl(fd, request, arg);
  } while (r == -1 && errno == EINTR);
  return r;
}

// The library's four-character code of a device pixel format; 0 for the ones
// it cannot take.
uint32_t MapPixelFormat(uint32_t v4l2) {
  switch (v4l2) {
    case V4L2_PIX_FMT_UYVY: return CPWRPixelFormat2vuy;
    case V4L2_PIX_FMT_YUYV: return CPWRPixelFormatYuvs;
    case V4L2_PIX_FMT_BGR32: return CPWRPixelFormatBGRA;
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG: return CPWRPixelFormatJPEG;
    default: return 0;
  }
}

struct V4L2Format {
  uint32_t uPixelFormat;  // the device's code
  uint32_t uWidth;        // largest size offered
  uint32_t uHeight;
};

constexpr uint32_t kMaxFormats = 16;
// The driver may grant another number than asked; Setup maps no more than this many.
constexpr uint32_t kBufferCount = 4;

class V4L2Device;

// Streams from a descriptor that it borrows from the device. It owns the buffer mappings, which
// have to go before the device closes that descriptor.
class V4L2Stream : public CPWRPumpThread {
 public:
  V4L2Device* pDevice = nullptr;
  int iFD = -1;
  ICPWRBackendSink* pSink = nullptr;
  // Format, size and row length as the driver settled them in Setup, which may differ from the
  // request.
  uint32_t uFormat = 0;
  uint32_t uWidth = 0;
  uint32_t uHeight = 0;
  uint32_t uBytesPerRow = 0;
  void* apBuffers[kBufferCount] = {};
  size_t aSizes[kBufferCount] = {};
  // How many leading entries of apBuffers are mapped; Release unmaps just these.
  uint32_t uBuffers = 0;

  ~V4L2Stream() override {
    // Pump reads from the mapped buffers, so the thread has to end before they are unmapped.
    StopThreadNow();
    Release();
  }
  bool Setup(const CPWRStreamRequest& request);
  void Release();
  bool Pump() override;
};

class V4L2Device : public CPWRBackendDevice {
 public:
  char szPath[64] = {};
  char szName[260] = {};
  char szBusInfo[260] = {};
  char szUSBPath[PATH_MAX] = {};  // the hardware under /sys, for matching the sound
  V4L2Format aFormats[kMaxFormats] = {};
  uint32_t uFormats = 0;
  bool bHasSound = false;
  CPWRPulseSourceInfo SoundSource{};
  // Atomic because IsOpen reads it without taking loState.
  std::atomic<int> iFD{-1};
  LLockObject loState;
  std::unique_ptr<V4L2Stream> pStream;
  CPWRPulseRecorder Sound;

  ~V4L2Device() override { Close(); }

  const char* GetName() const override { return szName; }
  const char* GetUniqueID() const override { return szBusInfo; }
  uint32_t GetMediaBits() const override { return CPWRMediaBitVideo | (bHasSound ? CPWRMediaBitSound : 0); }
  bool IsConnected() const override { return access(szPath, F_OK) == 0; }
  bool IsInUseByAnotherApplication() const override { return false; }

  bool Open() override {
    LLockGuard guard(loState);
    // An open device keeps its descriptor. O_NONBLOCK makes a dequeue with no frame ready fail
    // with EAGAIN instead of blocking, so that Pump waits in poll, where a stop can wake it.
    if (iFD < 0) iFD = open(szPath, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return iFD >= 0;
  }
  void Close() override {
    // The stream still uses the descriptor for its cleanup, so it ends before the close.
    // StopStream takes loState itself, hence the call before the guard.
    StopStream();
    LLockGuard guard(loState);
    if (iFD >= 0) close(iFD);
    iFD = -1;
  }
  bool IsOpen() const override { return iFD >= 0; }

  uint32_t GetFormatDescriptions(CPWRFormatDescription* out, uint32_t max) override {
    uint32_t n = 0;
    for (uint32_t i = 0; i < uFormats && n < max; ++i)
      out[n++] = {CPWRDeviceMediaTypeVideo, MapPixelFormat(aFormats[i].uPixelFormat), aFormats[i].uWidth,
                  aFormats[i].uHeight};
    if (bHasSound && n < max) out[n++] = {CPWRDeviceMediaTypeSound, CPWRSoundFormatLPCM, 0, 0};
    return n;
  }

  bool StartStream(const CPWRStreamRequest& request, ICPWRBackendSink* sink) override {
    LLockGuard guard(loState);
    // A second start while pictures are streaming is refused and leaves the running stream alone.
    bool ok = iFD >= 0 && !pStream && sink;
    if (ok && request.bVideo) {
      pStream = std::make_unique<V4L2Stream>();
      pStream->pDevice = this;
      pStream->iFD = iFD;
      pStream->pSink = sink;
      ok = pStream->Setup(request);
      if (ok) {
        pStream->StartSame();
      } else {
        // Destroying the stream also undoes a Setup that failed halfway.
        pStream.reset();
      }
    }
    // A camera whose microphone cannot be recorded still delivers pictures.
    if (ok && request.bSound && bHasSound) Sound.Start(SoundSource.szName, SoundSource.uRate, SoundSource.uChannels, sink);
    return ok;
  }

  void StopStream() override {
    // Declared outside the locked block so that the stream is destroyed, and its thread waited
    // for, after loState is released. A sink call on that thread that needs loState could
    // otherwise never finish.
    std::unique_ptr<V4L2Stream> s;
    {
      LLockGuard guard(loState);
      s = std::move(pStream);
      Sound.Stop();
    }
  }

  bool Probe();
};

// Keeps the size with the largest area: 1280x720 (921600) replaces 640x480 (307200). Equal areas
// keep the earlier one, and a device that lists no sizes leaves 0x0.
void EnumerateSizes(int fd, V4L2Format& f) {
  v4l2_frmsizeenum fs;
  memset(&fs, 0, sizeof(fs));
  fs.pixel_format = f.uPixelFormat;
  for (fs.index = 0; Xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &fs) == 0; ++fs.index) {
    uint32_t w = 0, h = 0;
    if (fs.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      w = fs.discrete.width;
      h = fs.discrete.height;
    } else {
      w = fs.stepwise.max_width;
      h = fs.stepwise.max_height;
    }
    if (uint64_t(w) * h > uint64_t(f.uWidth) * f.uHeight) {
      f.uWidth = w;
      f.uHeight = h;
    }
    // A stepwise or continuous range is described by a single entry.
    if (fs.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
  }
}

// Fills in names and formats through a descriptor of its own, so the device stays closed
// afterwards. Formats are appended to aFormats, so it is meant to run once per device.
bool V4L2Device::Probe() {
  int fd = open(szPath, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  v4l2_capability cap;
  memset(&cap, 0, sizeof(cap));
  bool ok = Xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
  if (ok) {
    // The capabilities field covers the whole hardware, device_caps just this node. A camera's
    // metadata node would otherwise pass for a capture node.
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    ok = (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
  }
  if (ok) {
    LStringCopyCut(szName, reinterpret_cast<const char*>(cap.card), sizeof(szName));
    LStringCopyCut(szBusInfo, reinterpret_cast<const char*>(cap.bus_info), sizeof(szBusInfo));
    v4l2_fmtdesc fd_;
    memset(&fd_, 0, sizeof(fd_));
    fd_.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (fd_.index = 0; uFormats < kMaxFormats && Xioctl(fd, VIDIOC_ENUM_FMT, &fd_) == 0; ++fd_.index) {
      // A format the library cannot take uses up no slot in aFormats.
      if (!MapPixelFormat(fd_.pixelformat)) continue;
      V4L2Format& f = aFormats[uFormats++];
      f = {fd_.pixelformat, 0, 0};
      EnumerateSizes(fd, f);
    }
    ok = uFormats > 0;
  }
  close(fd);
  return ok;
}

// Settles format, size and rate, then maps and queues the buffers and starts streaming. The order
// matters: the buffer size follows from the format. A false may leave buffers mapped, which
// Release then frees.
bool V4L2Stream::Setup(const CPWRStreamRequest& request) {
  const V4L2Device& d = *pDevice;
  // The asked-for format when the device has it, else the first it offers
  // (raw formats before compressed ones).
  const V4L2Format* chosen = nullptr;
  for (uint32_t i = 0; i < d.uFormats && !chosen; ++i)
    if (request.uFormat && MapPixelFormat(d.aFormats[i].uPixelFormat) == request.uFormat) chosen = &d.aFormats[i];
  for (uint32_t i = 0; i < d.uFormats && !chosen; ++i)
    if (MapPixelFormat(d.aFormats[i].uPixelFormat) != CPWRPixelFormatJPEG) chosen = &d.aFormats[i];
  if (!chosen && d.uFormats) chosen = &d.aFormats[0];
  if (!chosen) return false;

  v4l2_format fmt;
  memset(&fmt, 0, sizeof(fmt));
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.pixelformat = chosen->uPixelFormat;
  // Width and height fall back separately: a request of 640x0 asks for 640 by the chosen format's
  // largest height.
  fmt.fmt.pix.width = request.uWidth ? request.uWidth : chosen->uWidth;
  fmt.fmt.pix.height = request.uHeight ? request.uHeight : chosen->uHeight;
  fmt.fmt.pix.field = V4L2_FIELD_NONE;
  // The driver may change the values to the nearest it supports, so the fields below are read back
  // from fmt and not from the request.
  if (Xioctl(iFD, VIDIOC_S_FMT, &fmt) != 0) return false;
  uFormat = MapPixelFormat(fmt.fmt.pix.pixelformat);
  uWidth = fmt.fmt.pix.width;
  uHeight = fmt.fmt.pix.height;
  uBytesPerRow = fmt.fmt.pix.bytesperline;
  if (!uFormat || !uWidth || !uHeight) return false;

  // The fastest rate the device offers at this size.
  v4l2_frmivalenum fi;
  memset(&fi, 0, sizeof(fi));
  fi.pixel_format = fmt.fmt.pix.pixelformat;
  fi.width = uWidth;
  fi.height = uHeight;
  v4l2_fract best = {0, 0};
  for (fi.index = 0; Xioctl(iFD, VIDIOC_ENUM_FRAMEINTERVALS, &fi) == 0; ++fi.index) {
    // For a range, the shortest interval is the fastest rate. Fractions are compared by cross
    // multiplication: 1/60 beats 1/30 because 1 x 30 is less than 1 x 60. A zero denominator is
    // passed over.
    v4l2_fract f = fi.type == V4L2_FRMIVAL_TYPE_DISCRETE ? fi.discrete : fi.stepwise.min;
    if (f.denominator && (!best.denominator || uint64_t(f.numerator) * best.denominator <
                                                   uint64_t(best.numerator) * f.denominator))
      best = f;
    if (fi.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
  }
  if (best.denominator) {
    v4l2_streamparm parm;
    memset(&parm, 0, sizeof(parm));
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe = best;
    Xioctl(iFD, VIDIOC_S_PARM, &parm);  // a refusal keeps the device's rate
  }

  v4l2_requestbuffers req;
  memset(&req, 0, sizeof(req));
  req.count = kBufferCount;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (Xioctl(iFD, VIDIOC_REQBUFS, &req) != 0 || req.count == 0) return false;
  // Buffers granted beyond kBufferCount are never queued, so the driver does not fill them.
  for (uint32_t i = 0; i < req.count && i < kBufferCount; ++i) {
    v4l2_buffer b;
    memset(&b, 0, sizeof(b));
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    b.index = i;
    if (Xioctl(iFD, VIDIOC_QUERYBUF, &b) != 0) return false;
    void* p = mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, iFD, b.m.offset);
    if (p == MAP_FAILED) return false;
    apBuffers[i] = p;
    aSizes[i] = b.length;
    // Counted before the queueing, so that Release unmaps this buffer even when VIDIOC_QBUF fails.
    uBuffers = i + 1;
    if (Xioctl(iFD, VIDIOC_QBUF, &b) != 0) return false;
  }
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  return Xioctl(iFD, VIDIOC_STREAMON, &type) == 0;
}

void V4L2Stream::Release() {
  // A stream never set up, or already released, has nothing to undo.
  if (iFD < 0) return;
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // Streaming stops first, so the driver no longer fills the buffers being unmapped.
  Xioctl(iFD, VIDIOC_STREAMOFF, &type);
  for (uint32_t i = 0; i < uBuffers; ++i) munmap(apBuffers[i], aSizes[i]);
  uBuffers = 0;
  v4l2_requestbuffers req;
  memset(&req, 0, sizeof(req));
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  // The zero count from the memset frees the driver's buffers. It follows the munmap calls, as a
  // driver can refuse while buffers are mapped.
  Xioctl(iFD, VIDIOC_REQBUFS, &req);
  // Only forgotten, not closed: the descriptor belongs to the device.
  iFD = -1;
}

// Handles at most one frame a call. It waits on the camera and the stop descriptor together, so a
// stop need not wait for a frame or for the timeout.
bool V4L2Stream::Pump() {
  pollfd fds[2] = {{iFD, POLLIN, 0}, {soStop.GetReadFileDescriptor(), POLLIN, 0}};
  int r = poll(fds, 2, 1000);
  if (r < 0 && errno == EINTR) return true;
  // Looked at before the camera's errors, so a requested stop is not reported to the sink as an
  // ended device.
  if (fds[1].revents) return false;
  if (r == 0) return true;
  if (r < 0 || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) {
    pSink->OnBackendEnded();
    return false;
  }
  v4l2_buffer b;
  memset(&b, 0, sizeof(b));
  b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  b.memory = V4L2_MEMORY_MMAP;
  if (Xioctl(iFD, VIDIOC_DQBUF, &b) != 0) {
    if (errno == EAGAIN) return true;
    pSink->OnBackendEnded();  // ENODEV: unplugged
    return false;
  }
  // A damaged frame is not delivered, but its buffer still goes back to the driver below;
  // otherwise the queue would run dry.
  if (b.index < uBuffers && !(b.flags & V4L2_BUF_FLAG_ERROR)) {
    CPWRBackendFrame f;
    f.pData = static_cast<const uint8_t*>(apBuffers[b.index]);
    // A driver that reports no length gets the whole buffer, and a length beyond the mapping is
    // cut to it.
    f.uSize = b.bytesused ? b.bytesused : static_cast<uint32_t>(aSizes[b.index]);
    if (f.uSize > aSizes[b.index]) f.uSize = static_cast<uint32_t>(aSizes[b.index]);
    f.uFormat = uFormat;
    f.uWidth = uWidth;
    f.uHeight = uHeight;
    f.uBytesPerRow = uBytesPerRow;
    // pData points into the mapped buffer, which the driver may overwrite once it is queued again.
    // The sink has to use or copy the picture before it returns.
    pSink->OnBackendFrame(f);
  }
  if (Xioctl(iFD, VIDIOC_QBUF, &b) != 0) {
    pSink->OnBackendEnded();
    return false;
  }
  return true;
}

// The USB device (or other parent) of a video node, as a real /sys path.
void FindHardwarePath(const char* node, char* out, size_t size) {
  // Stays empty when the path cannot be resolved, which Enumerate takes as no match.
  out[0] = 0;
  char link[PATH_MAX];
  snprintf(link, sizeof(link), "/sys/class/video4linux/%s/device", node);
  char real[PATH_MAX];
  if (!realpath(link, real)) return;
  // A USB interface ("1-1:1.0") belongs to the device one level up.
  char* slash = strrchr(real, '/');
  // Cuts ".../1-1/1-1:1.0" to ".../1-1", so that the sound interface of the same camera lies below
  // the result.
  if (slash && strchr(slash, ':')) *slash = 0;
  snprintf(out, size, "%s", real);
}

// Accepts "video0" up to "video255", the range of the nodes table in Enumerate; "video" and
// "video1a" are refused. The number is written only on success.
bool IsVideoNode(const char* name, int* number) {
  if (strncmp(name, "video", 5) != 0 || !name[5]) return false;
  char* end = nullptr;
  long n = strtol(name + 5, &end, 10);
  if (*end || n < 0 || n > 255) return false;
  *number = static_cast<int>(n);
  return true;
}

class V4L2Backend : public CPWRBackend {
 public:
  void Enumerate(bool (*onDevice)(CPWRBackendDevice*, void*), void* context) override {
    auto sources = std::make_unique_for_overwrite<CPWRPulseSourceInfo[]>(64);
    const uint32_t nSources = CPWRPulseListSources(sources.get(), 64);

    // Video nodes in number order.
    bool nodes[256] = {};
    if (DIR* dir = opendir("/dev")) {
      while (dirent* e = readdir(dir)) {
        int n;
        if (IsVideoNode(e->d_name, &n)) nodes[n] = true;
      }
      closedir(dir);
    }
    // A false from onDevice ends the video loop and also skips the sound loop.
    bool go = true;
    for (int n = 0; n < 256 && go; ++n) {
      if (!nodes[n]) continue;
      V4L2Device* d = new V4L2Device;
      snprintf(d->szPath, sizeof(d->szPath), "/dev/video%d", n);
      if (d->Probe()) {
        char node[32];
        snprintf(node, sizeof(node), "video%d", n);
        FindHardwarePath(node, d->szUSBPath, sizeof(d->szUSBPath));
        const size_t len = strlen(d->szUSBPath);
        for (uint32_t i = 0; i < nSources && len && !d->bHasSound; ++i) {
          char path[PATH_MAX], real[PATH_MAX];
          snprintf(path, sizeof(path), "/sys%s", sources[i].szSysfsPath);
          // The slash after the prefix keeps a camera at ".../1-1" from taking the sound of a
          // device at ".../1-10". The first source that matches wins.
          if (sources[i].szSysfsPath[0] && realpath(path, real) && strncmp(real, d->szUSBPath, len) == 0 &&
              real[len] == '/') {
            d->bHasSound = true;
            d->SoundSource = sources[i];
          }
        }
        go = onDevice(d, context);
      }
      d->Release();
    }
    // A source that was paired with a camera is listed here as well, as a device of its own.
    for (uint32_t i = 0; i < nSources && go; ++i) {
      CPWRBackendDevice* d = CPWRPulseMakeDevice(sources[i]);
      go = onDevice(d, context);
      d->Release();
    }
  }
};

}  // namespace

CPWRBackend& CPWRGetBackend() {
  static V4L2Backend backend;
  return backend;
}
