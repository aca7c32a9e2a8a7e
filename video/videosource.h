#pragma once
// Pull-model frame sources, push-model frame sinks, the counted handles through
// which threads and stages share them, and the pass-through stage bases.
//
// Chains are built on capture threads and also held by controllers on the main
// thread, so the reference counts are atomic: handles to one object may be
// copied and released on different threads at once. One handle object is
// still used by one thread at a time.
#include <atomic>
#include <cstdint>

#include "base/gen/process.h"
#include "video/subtitle.h"
#include "video/videoformat.h"

// The clock of a recording, handed to live sources when capture starts.
class LSyncClockBase {
 public:
  uint32_t nStartTick;  // LGetTickCountMS when made

  LSyncClockBase();
  virtual ~LSyncClockBase() = default;
  // Milliseconds since the clock was made.
  virtual int32_t GetTime() const;
};

enum : uint8_t {
  LVIDEO_ERROR_NONE = 0,
  LVIDEO_ERROR_EMPTY = 1,   // the placeholder of an empty source handle
  LVIDEO_ERROR_FAILED = 2,  // opening, reading or writing failed; empty sink handle
};

class LVideoError {
 public:
  uint8_t nErrorCode = LVIDEO_ERROR_NONE;

  virtual bool Error() const { return nErrorCode != 0; }
  virtual uint8_t GetErrorCode() const { return nErrorCode; }
  virtual ~LVideoError() = default;
};

// ControlMessage: *value frames of the source may be held by the reader at
// once besides the one it reads into (a recording queue); a source whose
// frames lend their stores gets ready for as many. True when one did.
constexpr int kLVideoControlHeldFrames = 1;

class LVideoSourceBase : public LVideoError {
 public:
  LVideoFormat vf;
  int32_t iPosition = 0;  // ms of the last frame read
  int32_t iEnd = 0;       // ms; 2147483647 for no end
  std::atomic<uint32_t> nRefCount{0};  // owned by the handles

  LVideoSourceBase() = default;
  LVideoSourceBase(const LVideoSourceBase&) = delete;
  LVideoSourceBase& operator=(const LVideoSourceBase&) = delete;
  ~LVideoSourceBase() override = default;

  virtual int32_t GetPosition() const { return iPosition; }
  // False when no frame came within the time-out, on a stop request, or on failure.
  virtual bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) = 0;
  virtual bool Seek(int ms) = 0;
  virtual bool IsEnd() const = 0;
  virtual bool StartCapture(LSyncClockBase const& clock);
  virtual bool StopCapture();
  virtual bool ControlMessage(int message, long* value);

  LVideoFormat const& GetFormat() const { return vf; }

 protected:
  // Sticky: a failed source reports the invalid format from then on.
  void SetError(uint8_t code);
};

// What an empty source handle holds: every call fails.
class LVideoSourceError : public LVideoSourceBase {
 public:
  explicit LVideoSourceError(uint8_t code);
  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override;
  bool Seek(int ms) override;
  bool IsEnd() const override;
};

class LVideoSinkBase : public LVideoError {
 public:
  LVideoFormat vf;
  int32_t iPosition = 0;  // ms of the last frame written
  LSubtitleContainer subtitles;
  std::atomic<uint32_t> nRefCount{0};

  LVideoSinkBase() = default;
  LVideoSinkBase(const LVideoSinkBase&) = delete;
  LVideoSinkBase& operator=(const LVideoSinkBase&) = delete;
  ~LVideoSinkBase() override;

  virtual bool WriteFrame(LVideoFrame const& frame) = 0;
  virtual LSubtitleContainer& GetSubtitles() { return subtitles; }

  LVideoFormat const& GetFormat() const { return vf; }

 protected:
  void SetError(uint8_t code);
};

// What an empty sink handle holds: refuses every frame.
class LVideoSinkError : public LVideoSinkBase {
 public:
  LVideoSinkError();
  bool WriteFrame(LVideoFrame const& frame) override;
};

// Never null: an empty handle holds a placeholder source with code 1.
class LVideoSource {
 public:
  LVideoSource();
  // Takes a reference to a newly opened source (count 0) or a shared one; null gives an empty handle.
  explicit LVideoSource(LVideoSourceBase* source);
  LVideoSource(const LVideoSource& other);
  LVideoSource& operator=(const LVideoSource& other);
  ~LVideoSource();

  LVideoSourceBase* Get() const { return p; }
  LVideoSourceBase* operator->() const { return p; }

  // Each fails (IsEnd answers true) when the source is in error.
  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs);
  bool Seek(int ms);
  bool IsEnd() const;
  bool StartCapture(LSyncClockBase const& clock);
  bool StopCapture();
  // Releases the source; the handle is empty again.
  void Close();

 private:
  LVideoSourceBase* p;
};

class LVideoSink {
 public:
  LVideoSink();
  explicit LVideoSink(LVideoSinkBase* sink);
  LVideoSink(const LVideoSink& other);
  LVideoSink& operator=(const LVideoSink& other);
  virtual ~LVideoSink();

  LVideoSinkBase* Get() const { return p; }
  LVideoSinkBase* operator->() const { return p; }

  // Releasing the last handle of a writer finishes its file.
  void Close();

 private:
  LVideoSinkBase* p;
};

// A stage in front of another source. Stages override ReadFrame, read through
// this base and transform the frame.
class LVideoProcessSourceBase : public LVideoSourceBase {
 public:
  LVideoSource source;
  // False for a stage whose frames are its own buffers: its reader holds
  // none of the source's frames, so it asks the source to keep none.
  bool bLendsSourceFrames = true;

  explicit LVideoProcessSourceBase(LVideoSource const& input);

  bool Error() const override;
  // The wrapped source's code; a stage's own code only shows through Error().
  uint8_t GetErrorCode() const override;
  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override;
  bool Seek(int ms) override;
  bool IsEnd() const override;
  bool StartCapture(LSyncClockBase const& clock) override;
  bool StopCapture() override;
  bool ControlMessage(int message, long* value) override;
};

// A stage in front of another sink. Stages override WriteFrame, transform the
// frame and pass it on through this base.
class LVideoProcessSinkBase : public LVideoSinkBase {
 public:
  LVideoSink sink;

  explicit LVideoProcessSinkBase(LVideoSink const& output);

  bool Error() const override;
  uint8_t GetErrorCode() const override;
  bool WriteFrame(LVideoFrame const& frame) override;
};
