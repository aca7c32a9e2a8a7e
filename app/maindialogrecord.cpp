// Starting a recording, its processing chain and sinks, stopping it and the
// recordings log.
#include "app/maindialog.h"

bool MainDialog::StartRecording() { return false; }
void MainDialog::SetCaptureDevices() {}
void MainDialog::StoreSourceName() {}
bool MainDialog::AnyAudioSourceEnabled() const { return false; }
LVideoSource MainDialog::ModifySource(LVideoSource const& source) { return source; }
bool MainDialog::OpenSinks(LProcessInterface&, LVideoFormat const&, int, unsigned char, LVideoSink&, LSoundSink&) {
  return false;
}
LVideoSink MainDialog::ModifyDisplaySink(LVideoSink const& sink) { return sink; }
void MainDialog::StopRecording() {}
void MainDialog::_StopRecording() {}
void MainDialog::StopRecordingFinalize() {}
void MainDialog::SaveRecordingTime(char const*, int, char const*) const {}
bool MainDialog::MirrorFile(char const*) const { return false; }
