/*
 * Paints sound levels as horizontal bars with optional numbers and a tooltip. SetLevel stores new
 * levels and asks for a repaint of the stretch that changed; Paint draws the numbers and then the
 * bars, each cut to its length from a ready-made picture of the colour ramp. RebuildLayout makes
 * the dB-to-pixel table, the column colours and that picture together for one size. Paint calls it
 * when the size differs or bLayoutStale is set, and the drawing methods rely on that having
 * happened.
 */
#include "gui/widgets/levelmeter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gui/qt/view.h"
#include "gui/window.h"
#include "image/image.h"
#include "image/imagebuffer.h"

namespace {
// Lies below the scale, so it maps to pixel 0 and no bar is drawn.
constexpr signed char kSilence = -127;
constexpr int kLowDB = -48;
constexpr int kRangeDB = 60;
const LGuiColorRef kRed = LGuiColorRef::FromRGB8(255, 20, 37);
const LGuiColorRef kBlack = LGuiColorRef::FromRGB8(0, 0, 0);
const LGuiColorRef kGrey = LGuiColorRef::FromRGB8(128, 128, 128);
const LGuiColorRef kLabelGrey = LGuiColorRef::FromRGB8(80, 80, 80);

// Clamped as an int before it is narrowed, so a value outside 0 to 255 cannot wrap round.
uint8_t Truncate(double v) { return static_cast<uint8_t>(std::clamp(static_cast<int>(v), 0, 255)); }
}  // namespace

// ---- LToolTipHandler

void LToolTipHandler::InitToolTipHandler(LWindow& window, int id) {
  pToolTipWindow = &window;
  iToolTipId = id;
  if (ControlRef c = window.FindControlHandle(id)) window.AddTool(c, "", nullptr, nullptr, 0);
}

void LToolTipHandler::SetToolTip(char const* text) {
  if (!pToolTipWindow) return;
  // Looked up by id at each call, so a control that is gone simply gets no text.
  ControlRef c = pToolTipWindow->FindControlHandle(iToolTipId);
  if (!c) return;
  LRectangle r{0, 0, 0, 0};
  LMouseGetRect(r, c);
  const RECT rect{r.left, r.top, r.right, r.bottom};
  pToolTipWindow->UpdateTool(c, text, &rect, nullptr, 0);
}

void LToolTipHandler::RemoveToolTip() {
  if (!pToolTipWindow) return;
  if (ControlRef c = pToolTipWindow->FindControlHandle(iToolTipId)) LWindow::RemoveTool(c);
}

// ---- LDBDisplayBase

LDBDisplayBase::LDBDisplayBase() : labelFont(LGuiFont(12, false, false, false, nullptr, false)) {
  levels.nChannels = 1;
  levels.db[0] = LdB<signed char>(kSilence);
}

bool LDBDisplayBase::Init(LWindow& window, int id) {
  if (!LPaintControl::Init(window, id)) return false;
  InitToolTipHandler(window, id);
  return true;
}

void LDBDisplayBase::SetLabels(bool shown, bool below) {
  bLabels = shown;
  bLabelsBelow = below;
  // Labels take half the height from the bars, so the picture needs another thickness; the next
  // Paint makes it.
  bLayoutStale = true;
}

void LDBDisplayBase::SetLabelFontSize(int points) { labelFont.SetSize(points); }

int LDBDisplayBase::MapDBToPixel(LdB<signed char> const& db, int length) {
  // Levels outside the scale stick to its ends. At a length of 300, 0 dB is 48 of 60 steps and
  // gives 240, while +12 dB gives 300.
  const int steps = std::clamp(static_cast<int>(db.v) - kLowDB, 0, kRangeDB);
  return static_cast<int>(static_cast<double>(length) * steps / kRangeDB);
}

LGuiColorRef LDBDisplayBase::MapPixelToColour(int pixel, int length) {
  const int z = MapDBToPixel(LdB<signed char>(0), length);
  if (pixel > z) return kRed;
  if (pixel == z) return kBlack;
  // The ramp up to 0 dB has two halves. With a length of 300, z is 240 and h is 120: green turns
  // to yellow up to pixel 120, then to orange before the black mark at 240.
  const int h = z / 2;
  // Meters of 2 pixels or less have no ramp to spread: its start colour.
  if (h <= 0) return LGuiColorRef::FromRGB8(7, 103, 0);
  if (pixel <= h) {
    const double t = static_cast<double>(pixel) / h;
    return LGuiColorRef::FromRGB8(Truncate(7 + t * 227), Truncate(103 + t * 152), 0);
  }
  const double u = static_cast<double>(pixel - h) / h;
  return LGuiColorRef::FromRGB8(Truncate(234 + u * 6), Truncate(255 - u * 135), 0);
}

// Longer meters have room for closer numbers: 300 pixels get one every 6 dB, which is 30 pixels
// apart.
int LDBDisplayBase::LabelStep(int length) { return length < 141 ? 12 : length < 401 ? 6 : 3; }

void LDBDisplayBase::CalculateColours(int length) {
  pixelColours.resize(static_cast<size_t>(std::max(length, 0)));
  for (int p = 0; p < length; ++p) pixelColours[static_cast<size_t>(p)] = MapPixelToColour(p, length);
}

void LDBDisplayBase::GetMeterSize(int& w, int& h) const {
  w = iLength;
  h = iHeight;
  if (hControl && pParent) pParent->_GetControlSizePixels(hControl, w, h);
}

bool LDBDisplayBase::IsMeterEnabled() const { return !hControl || LQtIsControlEnabled(hControl); }

int LDBDisplayBase::GetMeterWidth() const {
  int w = 0, h = 0;
  GetMeterSize(w, h);
  // An odd height gives its spare pixel to the bars: 25 splits into 12 for the labels and 13 for
  // the bars.
  return bLabels ? h - h / 2 : h;
}

int LDBDisplayBase::GetMeterTop() const {
  int w = 0, h = 0;
  GetMeterSize(w, h);
  return bLabels && !bLabelsBelow ? h / 2 : 0;
}

void LDBDisplayBase::EvSize() { bLayoutStale = true; }

void LDBDisplayBase::RebuildLayout(int length, int thickness) {
  dbLabelStep = static_cast<signed char>(LabelStep(length));
  dbToPixel.resize(kRangeDB + 1);
  for (int d = kLowDB; d <= kLowDB + kRangeDB; ++d)
    dbToPixel[static_cast<size_t>(d - kLowDB)] = MapDBToPixel(LdB<signed char>(static_cast<signed char>(d)), length);
  // The formula gives length for +12 dB, one past the last column, so the top entry is pulled back
  // to keep its tick inside.
  dbToPixel.back() = length - 1;
  // Must come before the bitmap, which reads its columns from pixelColours.
  CalculateColours(length);
  CreateLevelBitmap(length, thickness);
}

void LDBDisplayBase::CreateLevelBitmap(int length, int thickness) {
  levelPicture.Release();
  if (length <= 0 || thickness <= 0) return;
  LImageBuffer picture;
  LImage::New(picture, length, thickness, PF_B8G8R8A8);
  unsigned char* rows = picture.GetData();
  if (!rows) return;
  // Rows may be wider than their pixels; a width of 0 in the format means 4 bytes per pixel with
  // no padding.
  const size_t stride = picture.imf.nWidthBytes ? picture.imf.nWidthBytes : static_cast<size_t>(length) * 4;
  for (int y = 0; y < thickness; ++y) {
    unsigned char* px = rows + stride * static_cast<size_t>(y);
    for (int x = 0; x < length; ++x, px += 4) {
      const LGuiColorRef& c = pixelColours[static_cast<size_t>(x)];
      // The format stores blue first, and the high byte of each 16-bit channel is taken.
      px[0] = static_cast<unsigned char>(c.blue >> 8);
      px[1] = static_cast<unsigned char>(c.green >> 8);
      px[2] = static_cast<unsigned char>(c.red >> 8);
      px[3] = 255;
    }
  }
  levelPicture.SetFromImageBuffer(picture, true);
}

void LDBDisplayBase::RequestRepaint(int x, int y, int w, int h) {
  ++uRepaints;
  rcRepaint[0] = x;
  rcRepaint[1] = y;
  rcRepaint[2] = w;
  rcRepaint[3] = h;
  Update(x, y, w, h);
}

void LDBDisplayBase::SetLevel(Levels const& level) {
  if (level == levels) return;
  int length = 0, height = 0;
  GetMeterSize(length, height);
  // Old and new levels both count, so a falling bar is erased as well; this has to run before
  // levels is overwritten. From -30 to -12 dB at a length of 300 the pixels are 90 and 180, so 91
  // columns from 90 are repainted.
  const int hi = std::max(MapDBToPixel(level.GetMaxDBFromChannels(), length),
                          MapDBToPixel(levels.GetMaxDBFromChannels(), length));
  const int lo = std::min(MapDBToPixel(level.GetMinDBFromChannels(), length),
                          MapDBToPixel(levels.GetMinDBFromChannels(), length));
  levels = level;
  RequestRepaint(lo, GetMeterTop(), hi - lo + 1, GetMeterWidth());
}

void LDBDisplayBase::Clear() {
  for (int i = 0; i < levels.nChannels; ++i) levels.db[i] = LdB<signed char>(kSilence);
  ++uRepaints;
  Update();
}

// ---- LDBDisplayHorizontal

void LDBDisplayHorizontal::Paint(LPaintContext& ctx) {
  int w = 0, h = 0;
  ctx.GetClientAreaDimensions(w, h);
  if (bLayoutStale || w != iLength || h != iHeight) {
    // Stored before the rebuild, because GetMeterWidth falls back on these fields when no control
    // is bound.
    iLength = w;
    iHeight = h;
    RebuildLayout(w, GetMeterWidth());
    bLayoutStale = false;
  }
  LPaintSurface::Clear(ctx, LGuiColorRef::GetSysWindowBackgroundColor());
  if (bLabels) DrawNumbersAndMarkings(ctx, w, h);
  DrawLevelBar(ctx, w, h);
}

void LDBDisplayHorizontal::DrawLevelBar(LPaintContext& ctx, int width, int height) {
  const int y0 = bLabels && !bLabelsBelow ? height / 2 : 0;
  const int t = bLabels ? height - height / 2 : height;
  // A disabled meter is one grey block without levels.
  if (!IsMeterEnabled()) {
    FillRect(ctx, kGrey, 0, y0, width, t);
    return;
  }
  FillRect(ctx, kBlack, 0, y0, width, t);
  const int n = levels.nChannels;
  // One or two channels leave a black line of 1 pixel between bars: 13 pixels for two channels
  // give 6 and 6. More channels touch each other.
  int remaining = n <= 2 ? t - (n - 1) : t;
  int y = y0;
  for (int i = 0; i < n; ++i) {
    // Dividing what is left by the channels still to come uses up every pixel: 20 for three
    // channels gives 6, 7 and 7.
    const int thick = remaining / (n - i);
    remaining -= thick;
    // Limits the index to 0 to 60, the bounds of the table.
    const int level = std::min(static_cast<int>(levels.db[i].v), 12);
    const int index = std::max(level - kLowDB, 0);
    const int len = dbToPixel.empty() ? 0 : dbToPixel[static_cast<size_t>(index)];
    // Source and target have the same size, so a longer bar uncovers more of the ramp and does not
    // stretch it.
    if (len > 0 && thick > 0) levelPicture.DrawSubImage(ctx.painter, 0, y, len, thick, 0, 0, len, thick);
    y += thick + (n <= 2 ? 1 : 0);
  }
}

void LDBDisplayHorizontal::DrawNumbersAndMarkings(LPaintContext& ctx, int, int height) {
  // Font and colour are put back at the end, since the caller goes on drawing with the same
  // context.
  const LGuiFont savedFont(ctx.font);
  const LGuiColorAlpha savedColour = ctx.colText;
  ctx.SetFont(labelFont);
  ctx.SetTextColor(kLabelGrey);
  const int t = height - height / 2;
  const int labelsTop = bLabelsBelow ? height / 2 : 0;
  const int markY = bLabelsBelow ? t : height / 2 - 2;
  // A step of 0 would never end the loop below.
  const int step = dbLabelStep > 0 ? dbLabelStep : 3;
  // The low end itself gets no number: a step of 12 gives -36, -24, -12, 0 and 12.
  for (int d = kLowDB + step; d <= dbHigh; d += step) {
    const int x = dbToPixel[static_cast<size_t>(d - kLowDB)];
    DrawLine(ctx, x, markY, x, markY + 2);
    char text[16];
    snprintf(text, sizeof text, "%d", d);
    int w = 0, h = 0;
    _MeasureText(ctx, text, 0, w, h);
    // The top number ends at its tick so that it is not cut off at the edge. The others start two
    // thirds of their width before it, 12 pixels for a width of 18.
    const int left = d == dbHigh ? x - w : x - (2 * w) / 3;
    DrawText(ctx, text, left, labelsTop, w, h, 0, 0, 0, 0);
  }
  ctx.SetFont(savedFont);
  ctx.colText = savedColour;
}

void LDBDisplayHorizontal::EvMouseHover(int, int y) {
  const int top = GetMeterTop();
  // Only the bar area shows the level; over the labels the tooltip is taken away.
  if (y >= top && y <= top + GetMeterWidth()) {
    char level[32], text[64];
    levels.GetMonoDB().GetText(level);
    snprintf(text, sizeof text, "Current level: %s", level);
    SetToolTip(text);
  } else {
    RemoveToolTip();
  }
}
