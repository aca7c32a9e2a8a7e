/*
 * Runs one capture session on a device that can carry picture and sound together, and passes what
 * the library's callbacks bring on to readers. Starting a session creates the sources first and
 * registers each as the user data of its static callback. Pictures land in a single slot where the
 * newest replaces the last, while sound is queued in a ring. Locks guard what callbacks and
 * readers share: the slot with its clock, and the sound positions. Each source detaches its
 * callback before it gives back its own device handle.
 */
#include "video/dvcapture.h"

#include <algorithm>
#include <cstring>

#include "base/gen/thread.h"
#include "capwrap/capwrapthreadpool.h"

namespace {

constexpr uint32_t kBGRA = CPWRFourCC('B', 'G', 'R', 'A');

// Copies a delivered picture into a slot, row by row when the row lengths
// differ; never past the slot.
void CopyIntoSlot(LVideoFrame& slot, unsigned char const* pixels, unsigned long height, unsigned long bytesPerRow) {
  LImageFormat const& f = slot.imb.imf;
  uint8_t* dst = slot.imb.GetData();
  const size_t size = f.CalculateBufferSize();
  const size_t stride = f.nWidthBytes;
  // Equal row lengths allow one copy, capped at the slot's size. An encoded buffer, or one without
  // a row length, has no rows to step through and takes this way too.
  if (bytesPerRow == stride || stride == 0 || f.iBufferEncoding != 0) {
    memcpy(dst, pixels, std::min<size_t>(static_cast<size_t>(bytesPerRow) * height, size));
    return;
  }
  // With a slot row of 2880 bytes and delivered rows of 2944, each pass copies 2880 bytes while
  // the source advances 2944, so the extra 64 never shift the next row.
  const size_t row = std::min<size_t>(bytesPerRow, stride);
  const size_t rows = std::min<size_t>(height, size / stride);
  for (size_t y = 0; y < rows; ++y) memcpy(dst + y * stride, pixels + y * bytesPerRow, row);
}

}  // namespace

// ---- capturer

bool LDVCapturer::StartCaptureWithPreview(LVideoCaptureDevice const& device, char const* moviePath,
                                          LVideoSource* video, LSoundSource* sound) {
  // Gives back a device still held, also after a start that failed: the later failure returns
  // leave hDevice set, and this call or the destructor releases it.
  Stop();
  hDevice = CPWRDeviceGet(device.szMoniker, CPWRDeviceMediaTypeMuxed);
  if (!hDevice) return false;
  const bool hasVideo = CPWRDeviceHasMediaType(hDevice, CPWRDeviceMediaTypeVideo);
  const bool hasSound = CPWRDeviceHasMediaType(hDevice, CPWRDeviceMediaTypeSound);
  if (!hasVideo && !hasSound) return false;
  LVideoFormat format = device.GetVideoFormat();
  LDVCapturerVideoSourceBase* v = nullptr;
  LDVCapturerAudioSourceBase* a = nullptr;
  if (video) {
    *video = LVideoSource();
    if (hasVideo) {
      v = new LDVCapturerVideoSourceBase(hDevice, format);
      *video = LVideoSource(v);
    }
  }
  if (sound) {
    *sound = LSoundSource();
    if (hasSound) {
      a = new LDVCapturerAudioSourceBase(hDevice);
      *sound = LSoundSource(a);
    }
  }
  if (!CPWRDeviceOpen(hDevice)) return false;
  // A source that was not made registers no callback. A negative width or height becomes 0, since
  // the cast alone would turn it into a huge value. The 44100, 2 and 2 match the layout that
  // AudioCallBack accepts.
  return CPWRDeviceStartCapture(hDevice, v ? &LDVCapturerVideoSourceBase::VideoCallBack : nullptr, v, kBGRA,
                                static_cast<unsigned long>(std::max(0, format.iWidth)),
                                static_cast<unsigned long>(std::max(0, format.iHeight)),
                                a ? &LDVCapturerAudioSourceBase::AudioCallBack : nullptr, a, 0, 44100, 2, 2,
                                moviePath);
}

bool LDVCapturer::StartPreview(LVideoCaptureDevice const& device, LVideoSource& video, LSoundSource& sound) {
  return StartCaptureWithPreview(device, nullptr, &video, &sound);
}

// Works from the outside in: capture ends, the device closes, then the handle is released, as the
// earlier calls still need it. Zeroing the handle makes a second call do nothing.
void LDVCapturer::Stop() {
  if (!hDevice) return;
  if (CPWRDeviceIsCapturing(hDevice)) CPWRDeviceStopCapture(hDevice);
  if (CPWRDeviceIsOpened(hDevice)) CPWRDeviceClose(hDevice);
  CPWRDeviceRelease(hDevice);
  hDevice = 0;
}

// ---- video

LDVCapturerVideoSourceBase::LDVCapturerVideoSourceBase(CPWRDeviceHandle handle, LVideoFormat const& format)
    : hDevice(handle), pClock(&clockOwn) {
  vf = format;
  iEnd = 2147483647;
  LImageFormat imf = format;
  imf.SetDefaultAlignment();
  // With an invalid format the slot stays empty and OnVideo drops the pictures.
  if (imf.IsValid()) frSlot.SetFrame(imf, 0);
  CPWRDeviceRetain(hDevice);
}

LDVCapturerVideoSourceBase::~LDVCapturerVideoSourceBase() {
  // Waits for a running callback; none comes after.
  CPWRDeviceInvalidateCaptureVideoCallBack(hDevice, nullptr, this);
  CPWRDeviceRelease(hDevice);
}

// Waits for a new picture and takes the slot's content. A wait that ends without one makes IsEnd
// answer true, but only until a later read succeeds, so a pause in delivery is not final.
bool LDVCapturerVideoSourceBase::ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) {
  if (pi.ProcessWaitSignal(soFrame, timeoutMs) != 0) {
    bDelivering = false;
    return false;
  }
  bDelivering = true;
  LLockGuard guard(loSlot);
  // Reset under the lock that OnVideo holds while it signals: a picture arriving after this read
  // signals anew and is not lost.
  soFrame.Reset();
  frame.Assign(frSlot);
  return true;
}

bool LDVCapturerVideoSourceBase::StartCapture(LSyncClockBase const& clock) {
  LLockGuard guard(loSlot);
  pClock = &clock;
  // A picture still waiting carries the old clock's time: the next one comes
  // on the new clock, so times never run backwards.
  soFrame.Reset();
  return true;
}

// Goes back to the source's own fresh clock. OnVideo reads the clock under the same lock, so once
// this returns no callback uses the clock passed to StartCapture.
bool LDVCapturerVideoSourceBase::StopCapture() {
  LLockGuard guard(loSlot);
  clockOwn = LSyncClockBase();
  pClock = &clockOwn;
  return true;
}

void LDVCapturerVideoSourceBase::VideoCallBack(unsigned char const* pixels, unsigned long pixelFormat,
                                               unsigned long width, unsigned long height, unsigned long bytesPerRow,
                                               SMPTETime const*, void* userData) {
  if (!userData) return;
  static_cast<LDVCapturerVideoSourceBase*>(userData)->OnVideo(pixels, pixelFormat, width, height, bytesPerRow);
}

void LDVCapturerVideoSourceBase::OnVideo(unsigned char const* pixels, unsigned long pixelFormat, unsigned long width,
                                         unsigned long height, unsigned long bytesPerRow) {
  if (!pixels || pixelFormat != kBGRA || !width || !height || !bytesPerRow) return;
  // The slot was sized once, from vf; a picture of any other size is dropped, not scaled.
  if (!vf.IsValid() || width != static_cast<unsigned long>(vf.iWidth) ||
      height != static_cast<unsigned long>(vf.iHeight))
    return;
  LLockGuard guard(loSlot);
  if (frSlot.IsValid()) {
    CopyIntoSlot(frSlot, pixels, height, bytesPerRow);
    // Stamped when the picture arrives, not when it is read, and before the signal, so a reader
    // finds picture and time together.
    frSlot.iTime = pClock.load()->GetTime();
    soFrame.Signal();
  }
}

// ---- sound

LDVCapturerAudioSourceBase::LDVCapturerAudioSourceBase(CPWRDeviceHandle handle)
    : LSoundSourceBase(44100, 2, 2097152),
      hDevice(handle),
      pConvert(std::make_unique_for_overwrite<int[]>(kConvertValues)) {
  CPWRDeviceRetain(hDevice);
}

LDVCapturerAudioSourceBase::~LDVCapturerAudioSourceBase() {
  CPWRDeviceInvalidateCaptureAudioCallBack(hDevice, nullptr, this);
  CPWRDeviceRelease(hDevice);
}

void LDVCapturerAudioSourceBase::AudioCallBack(unsigned char const* samples, unsigned int, unsigned long sampleRate,
                                               unsigned long channels, unsigned long bytesPerSample,
                                               unsigned long frames, void* userData) {
  // The layout is checked here because OnAudio reads the bytes as interleaved 16-bit pairs without
  // looking again.
  if (sampleRate != 44100 || channels != 2 || bytesPerSample != 2 || !samples || !frames || !userData) return;
  static_cast<LDVCapturerAudioSourceBase*>(userData)->OnAudio(samples, frames);
}

void LDVCapturerAudioSourceBase::OnAudio(unsigned char const* samples, unsigned long frames) {
  // In pieces that fit the conversion buffer: a callback may bring more.
  const unsigned long piece = static_cast<unsigned long>(kConvertValues) / 2;
  auto const* in = reinterpret_cast<LSF16 const*>(samples);
  unsigned long held = 0;
  // The buffer holds 16384 values, or 8192 stereo frames, so a callback with 20000 frames is
  // written as 8192, 8192 and 3616. The held count of the last write is the one reported below.
  for (unsigned long done = 0; done < frames;) {
    const unsigned long n = std::min(piece, frames - done);
    ConvertSamplesIn<LSF16>(pConvert.get(), in + done * 2, static_cast<int>(n * 2));
    ring.Write(pConvert.get(), n * 2, kWaitMs, &held);
    done += n;
  }
  UpdatePositionsAndState(0, 0, held);
}

// Recomputes position, end and streaming state after ring traffic. Data read or still held counts
// as streaming; only with neither is the device asked whether its transport is playing, so a short
// gap in a running tape does not end the stream.
bool LDVCapturerAudioSourceBase::UpdatePositionsAndState(unsigned long valuesRead, unsigned long countRead,
                                                         unsigned long held) {
  bool streaming = countRead != 0 || held != 0;
  if (!streaming) {
    LCPWRThreadPool pool;
    streaming = CPWRDeviceGetTransportMode(hDevice) == CPWRDeviceTransportPlay;
  }
  // Taken only after the device query, so the position getters never wait on the library.
  LLockGuard guard(lock);
  bStreaming = streaming;
  iPosition = LSoundAddFrames(iPosition, static_cast<int32_t>(valuesRead / nChannels));
  // Ring counts are in values, positions in frames: at position 1000 with 8820 values held, the
  // end is 1000 + 4410 = 5410. When not streaming the old end stays, raised if the position has
  // passed it.
  if (streaming) iEnd = LSoundAddFrames(iPosition, static_cast<int32_t>(held / nChannels));
  if (iEnd < iPosition) iEnd = iPosition;
  return streaming;
}

void LDVCapturerAudioSourceBase::Read(int* buffer, int frames) {
  if (frames <= 0) return;
  unsigned long held = 0;
  const unsigned long values = static_cast<unsigned long>(frames) * nChannels;
  const unsigned long got = ring.Read(buffer, values, kWaitMs, &held);
  // The position advances by the values asked for, the state is judged by those obtained: a read
  // that comes up short still moves time on.
  UpdatePositionsAndState(values, got, held);
}

int32_t LDVCapturerAudioSourceBase::GetPositionSample() const {
  LLockGuard guard(lock);
  return iPosition;
}

int32_t LDVCapturerAudioSourceBase::GetEndSample() const {
  LLockGuard guard(lock);
  return iEnd;
}

bool LDVCapturerAudioSourceBase::IsStreaming() const {
  LLockGuard guard(lock);
  return bStreaming;
}

void LDVCapturerAudioSourceBase::WaitForStreamingData(int milliseconds) {
  if (milliseconds <= 0) return;
  const uint32_t start = LGetTickCountMS();
  unsigned long held = 0;
  ring.Read(nullptr, 1, static_cast<unsigned long>(milliseconds), &held);
  UpdatePositionsAndState(0, 0, held);
  // The unsigned difference stays right when the tick count wraps: from 4294967290 to 10 gives 16.
  // Any time left is slept off, so callers looping on this do not spin.
  const uint32_t spent = LGetTickCountMS() - start;
  if (spent < static_cast<uint32_t>(milliseconds)) Sleep(static_cast<uint32_t>(milliseconds) - spent);
}
