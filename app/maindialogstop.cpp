// Stopping a recording, the mirror copy, the program run on the new file and
// the recordings log.
#include "app/maindialog.h"

void MainDialog::CmRecordStop(bool) {}
bool MainDialog::StopRecording() { return false; }
void MainDialog::_StopRecording() {}
LProcessResult Process(LProcessInterface&, TavioStopRecording&) { return 0; }
void MainDialog::StopRecordingFinalize() {}
bool MainDialog::MirrorFile(char const*) const { return false; }
bool LRunExternalApplicationWithFilePathParameter(WindowRef, char const*) { return false; }
bool MainDialog::SaveRecordingTime(char const*, int, char const*) const { return false; }
