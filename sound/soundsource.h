#pragma once
// Pull-model sound sources, push-model sound sinks, their counted handles, the
// stage that wraps a source in another, and the description that builds stages.
//
// Sound travels as interleaved frames of internal samples (soundsample.h);
// counts passed to Read, Write, Seek and the positions are frames. Positions
// are 32-bit frames (12.4 hours at 48 kHz); arithmetic on them saturates.
//
// Sources and sinks are shared by capture threads and main-thread controllers,
// so the reference counts are atomic. One handle object is used by one thread
// at a time.
#include <atomic>
#include <cstdint>

#include "base/gen/list.h"
#include "sound/soundsample.h"
#include "sound/soundtime.h"

enum : uint8_t {
  LSOUND_STATUS_OK = 0,
  LSOUND_STATUS_NO_SOURCE = 1,     // empty or closed handle
  LSOUND_STATUS_BAD_INPUT = 2,     // the input of a stage is not usable
  LSOUND_STATUS_BAD_FORMAT = 3,    // invalid rate or channel count at construction
};

// a + b for frame positions, held at the 32-bit limits.
int32_t LSoundAddFrames(int32_t a, int32_t b);

class LSoundSourceBase {
 public:
  int32_t iRate;
  uint8_t nChannels;
  int32_t iPeakBound;  // largest magnitude the source may deliver
  uint8_t nStatus = LSOUND_STATUS_OK;
  std::atomic<uint32_t> nRefCount{0};  // owned by the handles

  // A rate below 1 becomes 44100 and 0 channels become 1, both with status 3.
  LSoundSourceBase(int32_t rate, uint8_t channels, int32_t peakBound);
  LSoundSourceBase(const LSoundSourceBase&) = delete;
  LSoundSourceBase& operator=(const LSoundSourceBase&) = delete;
  virtual ~LSoundSourceBase() = default;

  // Always delivers exactly frames frames, padding with silence or waiting.
  virtual void Read(int* buffer, int frames) = 0;
  virtual int32_t GetPositionSample() const = 0;
  // A stored source's length; for a streaming source the position up to which
  // frames can be read without waiting.
  virtual int32_t GetEndSample() const = 0;
  virtual void Seek(int32_t frame);
  virtual bool ControlMessage(int message, long* value);
  virtual bool IsStreaming() const;
  virtual void WaitForStreamingData(int milliseconds);

  bool IsUsable() const { return nStatus == LSOUND_STATUS_OK; }
};

// What an empty source handle holds: silence, 11025 Hz mono, position and end 0.
class LSoundSourceError : public LSoundSourceBase {
 public:
  explicit LSoundSourceError(uint8_t code);
  void Read(int* buffer, int frames) override;
  int32_t GetPositionSample() const override { return 0; }
  int32_t GetEndSample() const override { return 0; }
};

// Never null: an empty handle holds an LSoundSourceError.
class LSoundSource {
 public:
  explicit LSoundSource(uint8_t code = LSOUND_STATUS_NO_SOURCE);
  // Takes a reference to a new (count 0) or shared source; null gives an empty handle.
  explicit LSoundSource(LSoundSourceBase* source);
  LSoundSource(const LSoundSource& other);
  LSoundSource& operator=(const LSoundSource& other);
  ~LSoundSource();

  LSoundSourceBase* Get() const { return p; }
  LSoundSourceBase* operator->() const { return p; }

  void Close();
  bool IsEnd() const { return p->GetPositionSample() >= p->GetEndSample(); }
  LSoundTime GetEnd() const;

 private:
  LSoundSourceBase* p;
};

enum : uint8_t { LSOUND_SINK_UNUSABLE = 1 };

class LSoundSinkBase {
 public:
  int32_t iPosition = 0;  // frames accepted so far
  int32_t iRate;
  uint8_t nChannels;
  uint8_t nErrorFlags = 0;  // bit 0: unusable, Write ignored
  std::atomic<uint32_t> nRefCount{0};

  // 0 channels become 1 with the unusable flag.
  LSoundSinkBase(int32_t rate, uint8_t channels);
  LSoundSinkBase(const LSoundSinkBase&) = delete;
  LSoundSinkBase& operator=(const LSoundSinkBase&) = delete;
  virtual ~LSoundSinkBase() = default;

  virtual void Write(int const* buffer, int frames) = 0;
  virtual void Seek(int32_t frame);
  void Seek(LSoundTime const& time) { Seek(time.GetSamples(iRate)); }

  bool IsUsable() const { return (nErrorFlags & LSOUND_SINK_UNUSABLE) == 0; }
  // For sinks that count what they accept.
  void AddPosition(int frames) { iPosition = LSoundAddFrames(iPosition, frames); }
};

class LSoundSinkError : public LSoundSinkBase {
 public:
  LSoundSinkError();
  void Write(int const* buffer, int frames) override;
};

class LSoundSink {
 public:
  LSoundSink();
  explicit LSoundSink(LSoundSinkBase* sink);
  LSoundSink(const LSoundSink& other);
  LSoundSink& operator=(const LSoundSink& other);
  ~LSoundSink();

  LSoundSinkBase* Get() const { return p; }
  LSoundSinkBase* operator->() const { return p; }

  // Releasing the last handle of a writer finishes its file.
  void Close();

 private:
  LSoundSinkBase* p;
};

// A source that reads another; Read stays for the stage to define. Stages that
// change the rate or the length override the position slots too.
class LSoundProcessBase : public LSoundSourceBase {
 public:
  LSoundSource input;

  explicit LSoundProcessBase(LSoundSource const& source);

  int32_t GetPositionSample() const override;
  int32_t GetEndSample() const override;
  void Seek(int32_t frame) override;
  bool ControlMessage(int message, long* value) override;
  bool IsStreaming() const override;
  void WaitForStreamingData(int milliseconds) override;
};

struct OpaqueWindowPtr;
struct LSoundProcessParameter;
class LOutputStreamFile;
class LInputStreamFile;
template <class T> class LSDFWriter;
template <class T> class LSDFReader;
template <class T> class LSDFReaderChunkIterator;

// Describes a processing stage and builds it on demand; kept in intrusive lists.
class LSoundProcess : public LListable<LSoundProcess> {
 public:
  bool bFlag = false;  // persisted with the process; no stage reads it

  LSoundProcess() = default;
  virtual ~LSoundProcess() = default;

  // The input itself when nothing needs doing.
  virtual LSoundSource OpenSource(LSoundSource& input) = 0;
  virtual char* GetName(char* buffer);
  virtual int GetSoundProcessType() const { return 0; }
  virtual LSoundProcess* GetNewCopy() const { return nullptr; }
  virtual bool IsValid() const { return true; }
  virtual int GetNumParameters() { return 0; }
  virtual void SetParameterByIndex(int, void*) {}
  virtual void GetParameterByIndex(int, LSoundProcessParameter*) {}
  // The flag as a Boolean chunk (sdf.h).
  virtual bool SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const;
  // Reads the flag from the iterator's chunks, skipping others; false, with
  // nothing changed, when the file is bad.
  virtual bool LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it);
  virtual void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>&) {}
  virtual int GetEditorType() { return 1; }
  virtual bool IsExternalGUI() { return false; }
  virtual void OpenEditor(OpaqueWindowPtr*) {}
  virtual void CloseEditor() {}
  virtual void GetEditorSize(int&, int&) {}
  virtual int GetNumPresets() { return 0; }
  virtual void GetPresetsName(int, char*) {}
  virtual void SetPreset(int) {}
  virtual int GetIndexInPreset() { return -1; }
};
