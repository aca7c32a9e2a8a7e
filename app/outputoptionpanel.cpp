#include "app/outputoptionpanel.h"

OutputOptionPanel::OutputOptionPanel() : LEmbeddedWindow(false, false, false) {}
OutputOptionPanel::~OutputOptionPanel() = default;
bool OutputOptionPanel::Init(LWindow& parent, EffectPanel* effects, MainDialog* main) {
  pEffects = effects;
  pMain = main;
  return LEmbeddedWindow::Init(parent);
}
void OutputOptionPanel::InitDialog() {}
void OutputOptionPanel::LayoutControls(int, int, int, int) {}
void OutputOptionPanel::Command(int, int) {}
void OutputOptionPanel::SelectFormat(const char*) {}
void OutputOptionPanel::EnableVideoControls(bool) {}
void OutputOptionPanel::EnableScreenControls(bool) {}
void OutputOptionPanel::CmSelectLastRect() {}
void OutputOptionPanel::InitCodecList() {}
void OutputOptionPanel::CmChangeExtension() {}
void OutputOptionPanel::CmEncoderOptions() {}
void OutputOptionPanel::CmEditOutput() {}
void OutputOptionPanel::CmSelectRect(bool, int) {}
void OutputOptionPanel::CmSelectWindow() {}
void OutputOptionPanel::CmWatermark() {}
char const* OutputOptionPanel::LabelForMode(int) { return "Record as:"; }
