/*
 * Keeps the state behind a decibel meter: the channel levels, the label flags and a mark that the
 * layout is out of date. Init stores window and id for tool tips, then returns what
 * LPaintControl::Init reports.
 */
#include "gui/levelmeter.h"

void LToolTipHandler::InitToolTipHandler(LWindow& window, int id) {
  pToolTipWindow = &window;
  iToolTipId = id;
}
void LToolTipHandler::SetToolTip(char const*) {}
void LToolTipHandler::RemoveToolTip() {}

LDBDisplayBase::LDBDisplayBase() {
  // A single channel at -127 gives Clear a defined entry before the first SetLevel.
  levels.nChannels = 1;
  levels.db[0] = LdB<signed char>(-127);
}
bool LDBDisplayBase::Init(LWindow& window, int id) {
  InitToolTipHandler(window, id);
  return LPaintControl::Init(window, id);
}
// Replaces the channel count along with the values; unlike Clear, it does not call Update.
void LDBDisplayBase::SetLevel(Levels const& level) { levels = level; }
void LDBDisplayBase::Clear() {
  // Resets just the first nChannels entries and keeps the count.
  for (int i = 0; i < levels.nChannels; ++i) levels.db[i] = LdB<signed char>(-127);
  Update();
}
void LDBDisplayBase::SetLabels(bool shown, bool below) {
  bLabels = shown;
  bLabelsBelow = below;
}
void LDBDisplayBase::SetLabelFontSize(int) {}
int LDBDisplayBase::MapDBToPixel(LdB<signed char> const&, int) { return 0; }
LGuiColorRef LDBDisplayBase::MapPixelToColour(int, int) { return LGuiColorRef(); }
void LDBDisplayBase::CalculateColours(int) {}
int LDBDisplayBase::GetMeterWidth() const { return 0; }
int LDBDisplayBase::GetMeterTop() const { return 0; }
int LDBDisplayBase::LabelStep(int) { return 3; }
void LDBDisplayBase::EvSize() { bLayoutStale = true; }
void LDBDisplayBase::RebuildLayout(int, int) {}
void LDBDisplayBase::CreateLevelBitmap(int, int) {}
void LDBDisplayHorizontal::Paint(LPaintContext&) {}
void LDBDisplayHorizontal::EvMouseHover(int, int) {}
void LDBDisplayHorizontal::DrawLevelBar(LPaintContext&, int, int) {}
void LDBDisplayHorizontal::DrawNumbersAndMarkings(LPaintContext&, int, int) {}
