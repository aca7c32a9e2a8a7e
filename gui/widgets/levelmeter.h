#pragma once
// Sound levels as horizontal bars, one per channel, on a scale from -48 dB to
// +12 dB: a colour ramp up to 0 dB, a black mark at 0 dB, red above it,
// optional dB numbers with tick marks, and a tooltip with the current level.
#include <cstdint>
#include <vector>

#include "gui/guiresources.h"
#include "gui/paintcontrol.h"
#include "sound/decibel.h"

class LWindow;

// A changeable tooltip on one control.
class LToolTipHandler {
 public:
  LWindow* pToolTipWindow = nullptr;
  int32_t iToolTipId = 0;

  void InitToolTipHandler(LWindow& window, int id);
  // The text in an 11 by 17 area at the mouse position.
  void SetToolTip(char const* text);
  void RemoveToolTip();
};

class LDBDisplayBase : public LPaintControl, public LToolTipHandler {
 public:
  using Levels = LDBMultiChannel<LdB<signed char> >;

  Levels levels;
  signed char dbLow = -48;
  signed char dbHigh = 12;
  signed char dbLabelStep = 3;
  uint8_t rgbStart[3] = {7, 103, 0};
  uint8_t rgbMiddle[3] = {234, 255, 0};
  uint8_t rgbEnd[3] = {240, 120, 0};
  double rampFirst[3] = {227, 152, 0};
  double rampSecond[3] = {6, -135, 0};
  bool bLabels = false;
  bool bLabelsBelow = false;
  LGuiFontEx labelFont;
  std::vector<int> dbToPixel;
  std::vector<LGuiColorRef> pixelColours;
  bool bLayoutStale = true;
  // The whole ramp, one column per pixel.
  LGuiImage levelPicture;
  // Width and height the scale and picture were last made for.
  int iLength = 0;
  int iHeight = 0;
  // The repaint requests SetLevel and Clear made, and the last one's area.
  uint32_t uRepaints = 0;
  int rcRepaint[4] = {0, 0, 0, 0};

  LDBDisplayBase();

  bool Init(LWindow& window, int id);
  // Repaints only the stretch between the old and new extremes.
  void SetLevel(Levels const& level);
  // Every channel back to silence.
  void Clear();
  void SetLabels(bool shown, bool below);
  void SetLabelFontSize(int points);

  static int MapDBToPixel(LdB<signed char> const& db, int length);
  static LGuiColorRef MapPixelToColour(int pixel, int length);
  void CalculateColours(int length);
  int GetMeterWidth() const;
  // Top of the bar area.
  int GetMeterTop() const;
  // The control's size; the last painted size while unbound.
  void GetMeterSize(int& w, int& h) const;
  bool IsMeterEnabled() const;
  static int LabelStep(int length);

  void EvSize() override;

 protected:
  void RebuildLayout(int length, int thickness);
  void RequestRepaint(int x, int y, int w, int h);
  void CreateLevelBitmap(int length, int thickness);
};

class LDBDisplayHorizontal : public LDBDisplayBase {
 public:
  void Paint(LPaintContext& ctx) override;
  void EvMouseHover(int x, int y) override;

  void DrawLevelBar(LPaintContext& ctx, int width, int height);
  void DrawNumbersAndMarkings(LPaintContext& ctx, int width, int height);
};
