/*
 * Runs one capture thread at a time for recording or previewing. A start picks the creation
 * procedure by the kind of device and hands the recorder itself to the new thread, which calls
 * back for its source chain and its sinks. Pause, resume and sound requests travel through atomic
 * words in the thread object. Stop asks the thread to end, waits for it, keeps its last recording
 * time, deletes it and then waits for the display control to go. The notify handler and the helper
 * must be set before a start, and a preview needs InitDisplay as well.
 */
#include "video/videorecorder.h"

#include <cstring>
#include <utility>

#include "base/gen/utf8cut.h"
#include "base/linux/eventloop.h"
#include "base/linux/mainthread.h"

namespace {

// While a procedure is null, StartInternal creates no thread for its kind of device.
LCaptureThreadCreateProc gNewSimpleCaptureThread = nullptr;
LCaptureThreadCreateProc gNewVideoCaptureThread = nullptr;

// Ends when posts no longer reach the main thread (the program's end).
class LVideoRecorderWaitControlGone : public LProcessEventsHandler {
 public:
  bool IsProcessEventHandlerToStop() const override { return !LThreadRunOnMainThread::IsPostingOpen(); }
};

// Keeps the main loop turning while the capture thread winds down, so the
// work it hands to the main thread meanwhile is still served.
class LVideoRecorderWaitToStop : public LProcessEventsHandler {
 public:
  LVideoRecorder const& recorder;
  explicit LVideoRecorderWaitToStop(LVideoRecorder const& r) : recorder(r) {}
  bool IsProcessEventHandlerToStop() const override { return !recorder.IsActive(); }
};

}  // namespace

// ---- level block

void LVideoRecorderLevelBlock::SetCleared(uint8_t channels) {
  memset(data, 0, sizeof data);
  data[0] = channels;
  data[1] = static_cast<uint8_t>(LDB_FLOOR);
  data[2] = static_cast<uint8_t>(LDB_FLOOR);
}

void LVideoRecorderLevelBlock::SetLevels(LDBMultiChannel<LdB<signed char> > const& levels) {
  memset(data, 0, sizeof data);
  data[0] = levels.nChannels;
  data[1] = static_cast<uint8_t>(LDB_FLOOR);
  data[2] = static_cast<uint8_t>(LDB_FLOOR);
  // The first two levels already hold the floor, so a mono source writes data[1] and leaves
  // data[2] reading -127. The bound of 256 keeps c + 1 inside the 257 bytes.
  for (uint32_t c = 0; c < levels.nChannels && c < 256; ++c) data[c + 1] = static_cast<uint8_t>(levels.db[c].v);
}

void LVideoRecorderLevelBlock::SetFromBuffer(int const* buffer, int frames, uint8_t channels) {
  LDBMultiChannel<LdB<signed char> > levels;
  levels.nChannels = channels;
  for (uint32_t c = 0; c < channels; ++c)
    levels.db[c] = GetBufferPeakDBChan(static_cast<unsigned char>(c), buffer, frames, channels);
  SetLevels(levels);
}

// ---- capture thread base

LCaptureThreadBase::LCaptureThreadBase(LQueuedNotifyDataHandler* handler, int32_t soundMode) : iSoundMode(soundMode) {
  pQueuedNotifyDataHandler = handler;
}

void LCaptureThreadBase::Resume() {
  int32_t paused = LCAPTURE_PAUSED;
  iState.compare_exchange_strong(paused, LCAPTURE_RESUME_REQUESTED);
}

void LCaptureThreadBase::PostNotify(uint32_t id, void const* data, size_t sizeOrValue) {
  if (pQueuedNotifyDataHandler) pQueuedNotifyDataHandler->PostNotifyFromSender(id, data, sizeOrValue);
}

void LCaptureThreadBase::PostRecordTime(int32_t ms) {
  // Stored before the early return, so that CurrentRecordTime() and Stop() see the newest position
  // even when it is not posted.
  iRecordTimeMs = ms;
  if (ms < iRecordTimePostFromMs.load(std::memory_order_relaxed)) return;
  PostNotifyValue(LVRN_RECORD_TIME, static_cast<size_t>(static_cast<uint32_t>(ms)));
}

namespace {
// One pointer per thread, so code running deep inside a capture thread can ask for its recording
// time without being handed the thread object.
thread_local LCaptureThreadBase const* tRecordingThread = nullptr;
}

LCaptureThreadBase::ThisThreadRecords::ThisThreadRecords(LCaptureThreadBase const& thread) {
  tRecordingThread = &thread;
}

// Sets null and does not restore an earlier value: after a nested guard ended, the outer one would
// have no effect.
LCaptureThreadBase::ThisThreadRecords::~ThisThreadRecords() { tRecordingThread = nullptr; }

int32_t LCaptureThreadBase::RecordTimeOfThisThread() {
  return tRecordingThread ? tRecordingThread->iRecordTimeMs.load() : -1;
}

void LVideoRecorderSetSimpleCaptureThreadProc(LCaptureThreadCreateProc simpleThread) {
  gNewSimpleCaptureThread = simpleThread;
}

void LVideoRecorderSetDeviceCaptureThreadProc(LCaptureThreadCreateProc deviceThread) {
  gNewVideoCaptureThread = deviceThread;
}

// ---- recorder

LVideoRecorder::LVideoRecorder() { szSoundMoniker[0] = 0; }

LVideoRecorder::~LVideoRecorder() {
  // The thread holds a reference to this recorder and calls back through it, so it must have ended
  // before the members are destroyed.
  Stop();
  pThread.reset();
}

void LVideoRecorder::InitDisplay(LVideoRecorderDisplay& display, int controlId,
                                 LVideoDisplaySinkCallbackInterWins const& ids, LGuiColor colour) {
  pDisplay = &display;
  iControlId = controlId;
  callback = ids;
  colorBackground = colour;
}

void LVideoRecorder::SetDevices(LVideoCaptureDevice const& video, LSoundCaptureDevice const& sound) {
  vcd = video;
  LStringCopyCut(szSoundMoniker, sound.szMoniker, sizeof szSoundMoniker);
}

void LVideoRecorder::StartCapture(bool showPreview, uint32_t sessionId, int32_t soundMode) {
  if (IsActive()) return;
  // Both flags are set before the thread is made: it runs from its construction and may reach
  // OpenSinks() at once, which reads bRecording.
  bRecording = true;
  bPreview = showPreview;
  StartInternal(sessionId, soundMode);
}

void LVideoRecorder::StartPreview(uint32_t sessionId, int32_t soundMode) {
  if (IsActive()) return;
  bRecording = false;
  bPreview = true;
  StartInternal(sessionId, soundMode);
}

void LVideoRecorder::StartInternal(uint32_t sessionId, int32_t soundMode) {
  // Reset ahead of the checks, so that a start that makes no thread does not leave the previous
  // recording's length standing.
  iFinalRecordTimeMs = -1;
  if (!pNotifyHandler || !pHelper) return;
  // The prefix decides, even when the rest of a screen moniker does not parse.
  LCaptureThreadCreateProc create =
      vcd.IsCaptureDevice() ? gNewVideoCaptureThread : gNewSimpleCaptureThread;
  // The new thread is already running here while pThread still holds the old object or null, so
  // its callbacks must not rely on pThread.
  std::unique_ptr<LCaptureThreadBase> thread(
      create ? create(vcd, szSoundMoniker, pNotifyHandler, *this, sessionId, soundMode) : nullptr);
  // The old thread goes before the new one takes its place.
  pThread.reset();
  pThread = std::move(thread);
}

void LVideoRecorder::Stop() {
  if (IsActive()) {
    pThread->StopThreadSoon();
    // A plain wait on the main thread could deadlock with a capture thread that waits for work it
    // handed over; any other thread can simply block.
    if (LIsMainThread()) {
      LVideoRecorderWaitToStop wait(*this);
      wait.ProcessWaitForeverAndProcessEvents();
    } else {
      pThread->WaitToStop();
    }
  }
  // Read once the writer has stopped: no frame comes after it.
  if (pThread) iFinalRecordTimeMs = bRecording ? pThread->iRecordTimeMs.load() : -1;
  // The thread closes its sinks before it ends; deleting it also ends any
  // sink thread it owns.
  pThread.reset();
  // Cleared only now: the final time above depends on it, and a running thread may still ask
  // WritesFile().
  bRecording = false;
  // The control is taken down on the main thread: keep serving it there.
  if (LIsMainThread() && HasControl()) {
    // The wait ends when soDestroyed is signalled or when posting closes; the second case can
    // leave the control in place, hence the test after it.
    LVideoRecorderWaitControlGone pump;
    pump.ProcessWaitSignalForeverAndProcessEvents(soDestroyed);
    // Once nothing reaches the main thread the thread's notice never comes;
    // the thread has ended, so the control goes here.
    if (HasControl()) {
      notify.QueuedNotifyDataHandlerDestroy();
      ControlDestroy();
    }
  } else {
    WaitControlDestroyedSignalForever();
  }
}

bool LVideoRecorder::IsActive() const { return pThread && pThread->IsActive(); }

// Both request states count as paused, so IsRecording() turns false as soon as a pause is
// requested, before the capture thread has acted on it.
bool LVideoRecorder::IsPaused() const { return IsActive() && pThread->iState != LCAPTURE_RUNNING; }

bool LVideoRecorder::IsRecording() const { return IsActive() && bRecording && !IsPaused(); }

void LVideoRecorder::Pause() const {
  if (!pThread) return;
  int32_t running = LCAPTURE_RUNNING;
  // The swap succeeds only from LCAPTURE_RUNNING: a second pause, or one made while a resume is
  // still pending, changes nothing.
  pThread->iState.compare_exchange_strong(running, LCAPTURE_PAUSE_REQUESTED);
}

void LVideoRecorder::Resume() const {
  if (pThread) pThread->Resume();
}

void LVideoRecorder::SoundOn() const {
  if (pThread) pThread->SoundOn();
}

void LVideoRecorder::SoundOff() const {
  if (pThread) pThread->SoundOff();
}

int32_t LVideoRecorder::CurrentRecordTime(int32_t reported) const {
  // No thread and no position yet both give -1, and then the caller's value stands. With 5200
  // stored and 4800 reported the answer is 5200.
  const int32_t now = pThread ? pThread->iRecordTimeMs.load() : -1;
  return now >= 0 ? now : reported;
}

void LVideoRecorder::SetPreviewSeen(bool seen) {
  // The flag is stored first, so that whatever PreviewShown() sets going finds PreviewSeen() true.
  if (pDisplay) pDisplay->bSeen = seen;
  if (seen && pThread) pThread->PreviewShown();
}

void LVideoRecorder::PostRecordTimeFrom(int32_t ms) {
  // The limit lives in the thread object and begins at 0 in each new one, so it has to be set
  // again after a start.
  if (pThread) pThread->iRecordTimePostFromMs = ms;
}

bool LVideoRecorder::PreviewSeen() const { return !pDisplay || pDisplay->bSeen.load(std::memory_order_relaxed); }

void LVideoRecorder::DestroyDisplay() {
  // The sinks of a running thread may still use the control, so the thread ends first.
  Stop();
  if (pDisplay) pDisplay->ControlDestroy(*this);
}

LVideoSource LVideoRecorder::ModifySource(LVideoSource const& source) {
  return pHelper ? pHelper->ModifySource(source) : source;
}

// A recording gets the application's writers. A preview gets only the render sink, and soundSink
// stays as the caller passed it.
bool LVideoRecorder::OpenSinks(LProcessInterface& process, LVideoFormat const& format, int soundRate,
                               unsigned char soundChannels, LVideoSink& videoSink, LSoundSink& soundSink) {
  if (bRecording)
    return pHelper && pHelper->OpenSinks(process, format, soundRate, soundChannels, videoSink, soundSink);
  if (!pDisplay) return false;
  videoSink = pDisplay->OpenRenderSink(*this, iControlId, format, callback, colorBackground);
  if (pHelper) videoSink = pHelper->ModifyDisplaySink(videoSink);
  return !videoSink->Error();
}

LVideoSinkBase* LVideoRecorder::OpenDisplaySink(LVideoSink const& fileSink) {
  // Only a recording needs the split; a plain preview already draws through the sink from
  // OpenSinks().
  if (!bRecording || !bPreview || !pDisplay) return nullptr;
  // Without a helper the recorder stands in for it: its inherited ModifyDisplaySink() returns the
  // sink unchanged.
  return pDisplay->NewDisplayFileSplit(fileSink, *this, iControlId, pHelper ? *pHelper : *this, callback);
}

void LVideoRecorder::EvControlCreate(LVideoDisplaySinkCallbackInterWins const& ids, LVideoFormat const& format) {
  if (pDisplay) pDisplay->ControlCreate(*this, iControlId, ids, format);
}

// ---- sessions

uint32_t LRecorderSessionManager::CreateNewSession(char const* name) {
  auto* item = new LRecorderSessionItem;
  LVideoCaptureMonikerWithoutPassword(item->szName, name ? name : "");
  // Counting from 1 keeps 0 free for notifications that carry 0 in place of a session id.
  item->nID = nNextID++;
  list.AddAfter(item, LListIterator<LRecorderSessionItem>());
  return item->nID;
}

void LRecorderSessionManager::RemoveSession(uint32_t id) {
  // The walk goes on after a match and covers the whole list; an unknown id changes nothing.
  LListIterator<LRecorderSessionItem> it(list.pFirst);
  while (!it.IsEnd()) {
    if (it.Get()->nID == id)
      list.Delete(it);  // moves the iterator on
    else
      it.Next();
  }
}
