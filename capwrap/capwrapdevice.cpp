// Capture sessions: delivery of frames and sound to the caller's callbacks.

#include "capwrap/capwrapdevice.h"

#include <cstring>

#include "base/gen/stringtools.h"
#include "base/gen/utf8cut.h"

// Carries captured frames and sound from the backend's threads to the caller's callbacks.
// StartCapture fills a session with inputs, outputs and delegates, then StartRunning opens the
// streams. Each frame passes from a sink through OnFrame and the frame converter to the video
// delegate, and sound goes through OnSound to the sound delegate, which converts it in pieces.
// Delivery holds the output's lock (loVideo or loAudio) first and the delegate's DelegateMutex
// second, and code that touches both must keep that order. A delegate is unlinked under the
// output's lock before it is deleted, so a later delivery cannot find it.
void CPWRDeviceDecompressedVideoOutputDelegate::Deliver(const CPWRConvertedFrame& frame, const SMPTETime* timeCode) {
  LLockGuard guard(DelegateMutex);
  if (pVideoCallBack) {
    pSMPTETimeStamp = nullptr;
    if (timeCode) {
      SMPTETimeStampHolder = *timeCode;
      pSMPTETimeStamp = &SMPTETimeStampHolder;
    }
    pVideoCallBack(frame.pData, frame.uFormat, frame.uWidth, frame.uHeight, frame.uBytesPerRow, pSMPTETimeStamp,
                   VideoCallBackData);
  }
}

// Zero arguments pick the defaults, and large ones are clamped before narrowing to 32 bits. With
// rate 0, channels 2000 and bytes 16 the stream becomes 44100 Hz, 1024 channels and 8 bytes per
// sample.
CPWRDeviceDecompressedAudioOutputDelegate::CPWRDeviceDecompressedAudioOutputDelegate(CPWRAudioCallBack callBack,
                                                                                     void* data, unsigned int flags,
                                                                                     unsigned long rate,
                                                                                     unsigned long channels,
                                                                                     unsigned long bytes)
    : pAudioCallBack(callBack), AudioCallBackData(data) {
  OutputStreamDescription.uFlags = flags ? flags : CPWRSoundFlagSignedInteger | CPWRSoundFlagPacked;
  OutputStreamDescription.uRate = rate ? static_cast<uint32_t>(rate > 4294967295ul ? 4294967295ul : rate) : 44100;
  OutputStreamDescription.uChannels = channels ? static_cast<uint32_t>(channels > 1024 ? 1024 : channels) : 2;
  OutputStreamDescription.uBytesPerSample = bytes ? static_cast<uint32_t>(bytes > 8 ? 8 : bytes) : 2;
}

// Static so that its address can be handed to the converter, which passes the delegate back
// through the context pointer. It runs inside Convert, so Deliver still holds DelegateMutex.
void CPWRDeviceDecompressedAudioOutputDelegate::DeliverChunk(const uint8_t* chunk, uint32_t frames, void* self) {
  auto* d = static_cast<CPWRDeviceDecompressedAudioOutputDelegate*>(self);
  // A callback may have cleared itself during an earlier piece.
  if (!d->pAudioCallBack) return;
  const CPWRSoundFormat& f = d->OutputStreamDescription;
  d->pAudioCallBack(chunk, f.uFlags, f.uRate, f.uChannels, f.uBytesPerSample, frames, d->AudioCallBackData);
}

void CPWRDeviceDecompressedAudioOutputDelegate::Deliver(const uint8_t* data, uint32_t bytes,
                                                        const CPWRSoundFormat& format) {
  LLockGuard guard(DelegateMutex);
  if (pAudioCallBack) {
    // The converter keeps the layout of the first buffer; a failed set-up is
    // tried again with the next one.
    if (!AudioConverter.IsInitialised()) AudioConverter.Init(format, OutputStreamDescription);
    // A buffer whose layout differs from the one the converter was set up with is dropped, because
    // the converter would read its samples wrongly.
    if (AudioConverter.IsInitialised() && OutputStreamDescription.uBytesPerSample != 0 &&
        AudioConverter.GetInput() == format) {
      // Long buffers go out in several pieces rather than being cut.
      AudioConverter.Convert(data, bytes, ConvertSamplesBuffer, CPWRConvertSamplesBufferSize, &DeliverChunk, this);
    }
  }
}

// ---- session ----

CPWRSession::CPWRSession() {
  // The sinks use this pointer without a check, so it must be set before a stream is started.
  sinkMain.p = this;
  sinkAudio.p = this;
}

CPWRSession::~CPWRSession() {
  // The streams stop first, while the sinks and outputs they deliver to still exist. The device
  // references go last because stopping needs the devices.
  StopRunning();
  RemoveVideoOutput();
  RemoveAudioOutput();
  RemoveAudioInput();
  if (pInput) pInput->Release();
}

// Starts the main stream and, when there is one, the separate sound stream. Only the main stream
// decides the answer; a separate sound device that fails to start leaves the session running
// without its sound.
bool CPWRSession::StartRunning() {
  if (bRunning) return true;
  if (!pInput) return false;
  CPWRStreamRequest req;
  req.bVideo = pVideoOutput != nullptr && (pInput->GetMediaBits() & (CPWRMediaBitVideo | CPWRMediaBitMuxed));
  // With a separate sound input the main device is not asked for sound, otherwise two sources
  // would feed the same OnSound.
  req.bSound = pAudioOutput != nullptr && !pAudioInput &&
               (pInput->GetMediaBits() & (CPWRMediaBitSound | CPWRMediaBitMuxed));
  // OnFrame gives the same three values to the converter, so a device that delivers something else
  // is still converted to what was asked for.
  if (pVideoOutput) {
    req.uFormat = pVideoOutput->uFormat;
    req.uWidth = pVideoOutput->uWidth;
    req.uHeight = pVideoOutput->uHeight;
  }
  // Running means the device delivers: a stream that cannot start is a failure.
  if (!pInput->StartStream(req, &sinkMain)) return false;
  bRunning = true;
  if (pAudioInput && pAudioOutput) {
    CPWRStreamRequest a;
    a.bSound = true;
    // Remembered apart from bRunning, so that StopRunning and RemoveAudioInput stop this stream
    // only if it did start.
    bAudioStreaming = pAudioInput->StartStream(a, &sinkAudio);
  }
  return true;
}

void CPWRSession::StopRunning() {
  // Called without looking at bRunning: a device that ended by itself has already cleared that
  // flag through its sink, yet its stream still has to be stopped.
  if (pInput) pInput->StopStream();
  if (pAudioInput && bAudioStreaming) pAudioInput->StopStream();
  bAudioStreaming = false;
  bRunning = false;
}

// Taking loVideo waits for a delivery in progress on another thread. Once the pointer is cleared,
// OnFrame drops frames until a new delegate is set. Null is answered when there is no output or no
// delegate.
CPWRDeviceDecompressedVideoOutputDelegate* CPWRSession::DetachVideoDelegate() {
  LLockGuard guard(loVideo);
  CPWRDeviceDecompressedVideoOutputDelegate* d = pVideoOutput ? pVideoOutput->pDelegate : nullptr;
  if (pVideoOutput) pVideoOutput->pDelegate = nullptr;
  return d;
}

CPWRDeviceDecompressedAudioOutputDelegate* CPWRSession::DetachAudioDelegate() {
  LLockGuard guard(loAudio);
  CPWRDeviceDecompressedAudioOutputDelegate* d = pAudioOutput ? pAudioOutput->pDelegate : nullptr;
  if (pAudioOutput) pAudioOutput->pDelegate = nullptr;
  return d;
}

// The previous delegate is overwritten, not deleted, so detach it first. Without a video output
// nothing is stored and the delegate stays with the caller.
void CPWRSession::SetVideoDelegate(CPWRDeviceDecompressedVideoOutputDelegate* d) {
  LLockGuard guard(loVideo);
  if (pVideoOutput) pVideoOutput->pDelegate = d;
}

void CPWRSession::SetAudioDelegate(CPWRDeviceDecompressedAudioOutputDelegate* d) {
  LLockGuard guard(loAudio);
  if (pAudioOutput) pAudioOutput->pDelegate = d;
}

void CPWRSession::RemoveVideoOutput() {
  // The output does not delete its delegate, so that goes first; deleting null does nothing when
  // there is none.
  delete DetachVideoDelegate();
  CPWRVideoOutput* o;
  {
    // Only the unlinking needs the lock. The output and its converter buffers are freed after it
    // is released, when OnFrame can no longer reach them.
    LLockGuard guard(loVideo);
    o = pVideoOutput;
    pVideoOutput = nullptr;
  }
  delete o;
}

void CPWRSession::RemoveAudioOutput() {
  delete DetachAudioDelegate();
  CPWRAudioOutput* o;
  {
    LLockGuard guard(loAudio);
    o = pAudioOutput;
    pAudioOutput = nullptr;
  }
  delete o;
}

// The stream must stop before the reference is given up, since the session may hold the last one.
void CPWRSession::RemoveAudioInput() {
  if (!pAudioInput) return;
  if (bAudioStreaming) pAudioInput->StopStream();
  bAudioStreaming = false;
  pAudioInput->Release();
  pAudioInput = nullptr;
}

// Holds loVideo through conversion and callback, which keeps the output alive and gives the
// converter the single thread it needs. The callback is tested first to spare the conversion when
// it has been invalidated. A frame that cannot be converted is skipped.
void CPWRSession::OnFrame(const CPWRBackendFrame& frame) {
  LLockGuard guard(loVideo);
  if (pVideoOutput && pVideoOutput->pDelegate && pVideoOutput->pDelegate->pVideoCallBack) {
    CPWRConvertedFrame out;
    if (pVideoOutput->Converter.Convert(frame, pVideoOutput->uFormat, pVideoOutput->uWidth, pVideoOutput->uHeight,
                                        out)) {
      // The pixels may still lie in the device's own frame, as a pass-through makes no copy, so
      // they are delivered before this call returns.
      pVideoOutput->pDelegate->Deliver(out, frame.pTimeCode);
    }
  }
}

// Both sinks end here. The lock lets one buffer at a time use the delegate's converter and its
// sample buffer.
void CPWRSession::OnSound(const uint8_t* data, uint32_t bytes, const CPWRSoundFormat& format) {
  LLockGuard guard(loAudio);
  if (pAudioOutput && pAudioOutput->pDelegate) pAudioOutput->pDelegate->Deliver(data, bytes, format);
}

// ---- slot operations ----

void CPWRDevice::StopRecording() {
  // Outputs and streams stay in place, so a later StartCapture only has to attach new delegates.
  if (!pSession) return;
  delete pSession->DetachVideoDelegate();
  delete pSession->DetachAudioDelegate();
}

void CPWRDevice::StopCapture() {
  if (!pSession) return;
  // Detach first so that nothing reaches the callbacks while the streams wind down.
  delete pSession->DetachVideoDelegate();
  delete pSession->DetachAudioDelegate();
  // The destructor stops the streams and releases the session's own device references; the slot
  // keeps its references.
  delete pSession;
  pSession = nullptr;
}

static bool StartCapture(CPWRDevice* d, CPWRVideoCallBack videoCallBack, void* videoData, unsigned long pixelFormat,
                         unsigned long width, unsigned long height, CPWRAudioCallBack audioCallBack, void* audioData,
                         unsigned int formatFlags, unsigned long sampleRate, unsigned long channels,
                         unsigned long bytesPerSample, char const* moviePath) {
  // Recording straight into a movie file is not offered; refusing is better
  // than running without writing the file.
  if (moviePath && moviePath[0]) return false;
  // A session left by an earlier call is used again, with its input and outputs, so the steps
  // below add only what is missing.
  if (!d->pSession) d->pSession = new CPWRSession;
  CPWRSession* s = d->pSession;
  if (!s->pInput) {
    // The session takes its own reference, which its destructor releases independently of the
    // slot's.
    d->pDevice->Retain();
    s->pInput = d->pDevice;
  }
  if (videoCallBack) {
    // The session may already be delivering on a backend thread, so the output is changed under
    // the lock.
    LLockGuard guard(s->loVideo);
    if (!s->pVideoOutput) s->pVideoOutput = new CPWRVideoOutput;
    // Three zeros keep the settings of an earlier call; otherwise all three are replaced. Width
    // 640 with height 0 lets the converter derive the height, so a 1280x720 frame comes out as
    // 640x360.
    if (pixelFormat || width || height) {
      s->pVideoOutput->uFormat = static_cast<uint32_t>(pixelFormat);
      s->pVideoOutput->uWidth = static_cast<uint32_t>(width > 16384 ? 16384 : width);
      s->pVideoOutput->uHeight = static_cast<uint32_t>(height > 16384 ? 16384 : height);
    }
    // A delegate in place keeps its callback. A different one takes effect only after
    // StopRecording or StopCapture has removed the old delegate.
    if (!s->pVideoOutput->pDelegate)
      s->pVideoOutput->pDelegate = new CPWRDeviceDecompressedVideoOutputDelegate(videoCallBack, videoData);
  }
  if (audioCallBack) {
    // The separate device is used only when the main one has no sound of its own. If it cannot be
    // opened, the capture goes on without it.
    if (!CPWRBackendHasMediaType(d->pDevice, CPWRDeviceMediaTypeSound) && d->pAudioDevice) {
      if ((d->pAudioDevice->IsOpen() || d->pAudioDevice->Open()) && !s->pAudioInput) {
        d->pAudioDevice->Retain();
        s->pAudioInput = d->pAudioDevice;
      }
    }
    LLockGuard guard(s->loAudio);
    if (!s->pAudioOutput) s->pAudioOutput = new CPWRAudioOutput;
    if (!s->pAudioOutput->pDelegate) {
      s->pAudioOutput->pDelegate = new CPWRDeviceDecompressedAudioOutputDelegate(
          audioCallBack, audioData, formatFlags, sampleRate, channels, bytesPerSample);
    }
  }
  return s->StartRunning();
}

CPWR_EXPORT bool CPWRDeviceStartCapture(CPWRDeviceHandle handle, CPWRVideoCallBack videoCallBack, void* videoData,
                                        unsigned long pixelFormat, unsigned long width, unsigned long height,
                                        CPWRAudioCallBack audioCallBack, void* audioData, unsigned int formatFlags,
                                        unsigned long sampleRate, unsigned long channels, unsigned long bytesPerSample,
                                        char const* moviePath) {
  CPWRDevice* d = CPWRDeviceFromHandle(handle);
  if (!d) return false;
  return StartCapture(d, videoCallBack, videoData, pixelFormat, width, height, audioCallBack, audioData, formatFlags,
                      sampleRate, channels, bytesPerSample, moviePath);
}

CPWR_EXPORT bool CPWRDeviceStartCaptureWithAudioDevice(CPWRDeviceHandle handle, char const* audioDeviceName,
                                                       CPWRVideoCallBack videoCallBack, void* videoData,
                                                       unsigned long pixelFormat, unsigned long width,
                                                       unsigned long height, CPWRAudioCallBack audioCallBack,
                                                       void* audioData, unsigned int formatFlags,
                                                       unsigned long sampleRate, unsigned long channels,
                                                       unsigned long bytesPerSample, char const* moviePath) {
  CPWRDevice* d = CPWRDeviceFromHandle(handle);
  if (!d || !audioDeviceName || !audioDeviceName[0]) return false;
  // Naming the same device again keeps it and any running session untouched.
  if (strcmp(audioDeviceName, d->szAudioName) != 0) {
    if (d->szAudioName[0]) {
      // The session holds its own reference to the old sound device, so it must let go as well.
      // Its video output survives, and StartCapture below starts the streams again.
      if (d->pSession) {
        d->pSession->StopRunning();
        d->pSession->RemoveAudioInput();
        d->pSession->RemoveAudioOutput();
      }
      if (d->pAudioDevice) d->pAudioDevice->Release();
      d->pAudioDevice = nullptr;
    }
    LStringCopyCut(d->szAudioName, audioDeviceName, sizeof(d->szAudioName));
    // A name that matches no sound device leaves null here, and the capture then starts without a
    // separate sound input.
    d->pAudioDevice = CPWRFindDevice(audioDeviceName, CPWRDeviceMediaTypeSound);
  }
  return StartCapture(d, videoCallBack, videoData, pixelFormat, width, height, audioCallBack, audioData, formatFlags,
                      sampleRate, channels, bytesPerSample, moviePath);
}

// True means the handle was valid, even when there was nothing to stop.
CPWR_EXPORT bool CPWRDeviceStopRecording(CPWRDeviceHandle handle) {
  CPWRDevice* d = CPWRDeviceFromHandle(handle);
  if (!d) return false;
  if (d->pDevice->IsOpen() && d->pSession && d->pSession->IsRunning()) d->StopRecording();
  return true;
}

CPWR_EXPORT bool CPWRDeviceStopCapture(CPWRDeviceHandle handle) {
  CPWRDevice* d = CPWRDeviceFromHandle(handle);
  if (!d) return false;
  // A session that ended by itself (device unplugged) is freed as well.
  d->StopCapture();
  return true;
}

CPWR_EXPORT bool CPWRDeviceIsCapturing(CPWRDeviceHandle handle) {
  CPWRDevice* d = CPWRDeviceFromHandle(handle);
  // Also turns false when the main device ends by itself, because its sink clears the flag.
  return d && d->pSession && d->pSession->IsRunning();
}

// Answers the time code of the last delivered frame. False when that frame carried none, or when
// no delegate is attached.
CPWR_EXPORT bool CPWRDeviceGetSMPTETime(CPWRDeviceHandle handle, SMPTETime* out) {
  CPWRDevice* d = CPWRDeviceFromHandle(handle);
  if (!d || !out || !d->pSession || !d->pSession->IsRunning()) return false;
  CPWRSession* s = d->pSession;
  bool ok = false;
  LLockGuard guard(s->loVideo);
  CPWRDeviceDecompressedVideoOutputDelegate* v = s->pVideoOutput ? s->pVideoOutput->pDelegate : nullptr;
  if (v) {
    LLockGuard delegateGuard(v->DelegateMutex);
    // The pointer serves as the mark that the holder is current: Deliver resets it for each frame
    // and sets it only if a time code came along.
    if (v->pSMPTETimeStamp) {
      *out = v->SMPTETimeStampHolder;
      ok = true;
    }
  }
  return ok;
}

// Function and data are compared separately, and one match is enough for a true answer. The
// delegate stays attached; with its function cleared, OnFrame stops converting and calling.
CPWR_EXPORT bool CPWRDeviceInvalidateCaptureVideoCallBack(CPWRDeviceHandle handle, CPWRVideoCallBack callBack,
                                                          void* userData) {
  CPWRDevice* d = CPWRDeviceFromHandle(handle);
  if (!d || !d->pSession || !d->pSession->IsRunning()) return false;
  CPWRSession* s = d->pSession;
  bool cleared = false;
  LLockGuard guard(s->loVideo);
  CPWRDeviceDecompressedVideoOutputDelegate* v = s->pVideoOutput ? s->pVideoOutput->pDelegate : nullptr;
  if (v) {
    LLockGuard delegateGuard(v->DelegateMutex);
    if (v->pVideoCallBack == callBack) {
      v->pVideoCallBack = nullptr;
      cleared = true;
    }
    if (v->VideoCallBackData == userData) {
      v->VideoCallBackData = nullptr;
      cleared = true;
    }
  }
  return cleared;
}

// Works as the video variant does, under loAudio. DeliverChunk tests the function before each
// piece, so clearing it from within a callback also ends the rest of that buffer.
CPWR_EXPORT bool CPWRDeviceInvalidateCaptureAudioCallBack(CPWRDeviceHandle handle, CPWRAudioCallBack callBack,
                                                          void* userData) {
  CPWRDevice* d = CPWRDeviceFromHandle(handle);
  if (!d || !d->pSession || !d->pSession->IsRunning()) return false;
  CPWRSession* s = d->pSession;
  bool cleared = false;
  LLockGuard guard(s->loAudio);
  CPWRDeviceDecompressedAudioOutputDelegate* a = s->pAudioOutput ? s->pAudioOutput->pDelegate : nullptr;
  if (a) {
    LLockGuard delegateGuard(a->DelegateMutex);
    if (a->pAudioCallBack == callBack) {
      a->pAudioCallBack = nullptr;
      cleared = true;
    }
    if (a->AudioCallBackData == userData) {
      a->AudioCallBackData = nullptr;
      cleared = true;
    }
  }
  return cleared;
}

// Frames become milliseconds at the rate of the time code's type, with the fraction dropped. For
// type 1 (25 per second), 01:02:03 and frame 10 give 3600000 + 120000 + 3000 + 400 = 3723400. Null
// gives 0.
CPWR_EXPORT unsigned int CPWRDeviceSMPTE2Milliseconds(SMPTETime const* t) {
  if (!t) return 0;
  float rate;
  switch (t->mType) {
    case 0: rate = 24.0f; break;
    case 1: rate = 25.0f; break;
    case 2:
    case 3: rate = 30.0f; break;
    case 4:
    case 5: rate = 29.97f; break;
    case 6: rate = 60.0f; break;
    case 7: rate = 59.94f; break;
    default: rate = 25.0f; break;
  }
  float part = static_cast<float>(t->mFrames) * 1000.0f / rate;
  // Converting a negative float to unsigned is undefined, so a negative frame count adds nothing.
  unsigned int frames = part > 0 ? static_cast<unsigned int>(part) : 0;
  return static_cast<unsigned int>(t->mHours) * 3600000u + static_cast<unsigned int>(t->mMinutes) * 60000u +
         static_cast<unsigned int>(t->mSeconds) * 1000u + frames;
}
