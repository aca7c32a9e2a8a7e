#pragma once
// Recording from a sound-server input: a record stream on the server
// connection's own thread fills a ring of slots of about 20 ms, which the
// recorder thread empties.
#include <atomic>
#include <cstdint>
#include <memory>

#include "base/gen/signalobject.h"
#include "sound/soundrecord.h"
#include "sound/soundsource.h"

class LThread;
class LPulseConnection;
struct pa_stream;

class LSoundRecLLPABuffer {
 public:
  uint32_t nValues = 0;  // frames x channels
  uint32_t nFrames = 0;  // capacity
  std::unique_ptr<int32_t[]> pData;
  std::atomic<uint32_t> nFilled{0};  // 0 while the stream side may write

  ~LSoundRecLLPABuffer() { Deallocate(); }
  void Allocate(int channels, int frames);
  void Deallocate();
  // Converts what the slot holds, empties it; the frames read, 0 when empty.
  int Read(int* buffer, int gain, bool duplicate, uint8_t channels);
};

class LSoundRecLLPA {
 public:
  std::unique_ptr<LPulseConnection> pConnection;
  pa_stream* pStream = nullptr;
  LSoundRecordDevice device;
  std::unique_ptr<LSoundRecLLPABuffer[]> pSlots;
  uint32_t nSlots = 0;
  uint32_t nReadSlot = 0;   // recorder thread
  uint32_t nWriteSlot = 0;  // stream thread
  uint32_t nWriteFill = 0;  // frames in the write slot, stream thread
  int32_t iFramesPerSlot = 0;
  int32_t iValuesPerSlot = 0;
  uint8_t nChannels = 0;
  bool bRunning = false;
  bool bDuplicateFirst = false;
  int32_t bRateMismatch = 0;
  std::atomic<uint32_t> nDroppedFrames{0};  // arrived while every slot was full
  // Set by the server connection's thread when the stream or the server is gone.
  std::atomic<bool> bBroken{false};
  // Reconnections after the server went away, and whether the user was told.
  uint32_t nReconnects = 0;
  bool bInterruptionSaid = false;
  int32_t iRate = 0;
  char szSourceName[260] = {};  // the server's name of the input being recorded
  LSignalObject soFilled;
  char szError[260] = {};

  // The default input.
  LSoundRecLLPA();
  ~LSoundRecLLPA();
  LSoundRecLLPA(const LSoundRecLLPA&) = delete;
  LSoundRecLLPA& operator=(const LSoundRecLLPA&) = delete;

  // Prepares recording at the sink's rate and channel count; on failure the
  // message is in szError and given to the thread's SetError.
  bool Open(LSoundSink sink, LThread* thread);
  // 0 when the stream runs.
  int Start();
  // Ends the stream; a part-filled slot is handed over with what it holds.
  void Stop();
  void Close();
  // Frames read into the buffer (at most a slot's capacity); 0 after 3000 ms
  // without data or when the thread is to stop.
  int WaitForDataAndRead(LThread& thread, int* buffer);
  int FlushData(int* buffer);
  int GetSupportedSampleRate(int fallback);

  // Stream thread: takes frames delivered by the server (null for a hole).
  void Deliver(int32_t const* data, uint32_t frames);

 private:
  bool Fail(LThread* thread, char const* text);
  int Gain() const;
  // Connects and opens a record stream on the named source (null: the
  // server's default); the slots are kept. kStreamReady, or the reason
  // (260 bytes) and what failed.
  enum { kStreamReady = 0, kStreamNoServer = 1, kStreamFailed = 2 };
  static constexpr unsigned int kReconnectPauseMs = 300;
  int ConnectStream(char const* source, bool corked, char* reason);
  void DropStream();
  bool StreamReady();
  // After the server went away: a new connection and stream on the same
  // input, else on the default one; false while no server answers.
  bool Reconnect();
};
