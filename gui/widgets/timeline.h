#pragma once
// The player's timeline (a time ruler with a play cursor that can be clicked,
// dragged, zoomed with the wheel and scrolled sideways) and its position
// readout. Both work in milliseconds.
#include <cstdint>

#include "base/gen/list.h"
#include "gui/guiresources.h"
#include "gui/paintcontrol.h"

class LWindow;

enum TimeDisplayModeType : int32_t { kTimeDisplayTime = 0 };

class LTimeLineBookmark : public LListable<LTimeLineBookmark> {
 public:
  char szName[260] = {};
  int32_t iPosition = 0;
};

// What the timeline reports to its owner; every report does nothing by default.
class LTimeLineNotify {
 public:
  virtual ~LTimeLineNotify() = default;
  virtual void tlnViewRegionChanged(unsigned) {}
  virtual void tlnScrolled(unsigned) {}
  virtual void tlnPositionChanged(unsigned) {}
  virtual void tlnTimeDisplayModeChanged(TimeDisplayModeType) {}
  virtual void tlnCursorDrag() {}
  virtual void tlnCursorDrop() {}
  virtual void tlnNewBookmark(LTimeLineBookmark const&) {}
  virtual void tlnBookmarkChanged(LTimeLineBookmark const&, int) {}
  virtual void tlnBookmarkRemoved(LTimeLineBookmark const&) {}
  virtual void tlnBookmarkLButtonDown(LTimeLineBookmark const&) {}
  virtual void tlnBookmarkLButtonUp(LTimeLineBookmark const&) {}
};

// "[-]h:mm:ss.mmm", or with tenths "[-]h:mm:ss.t"; out holds 32 bytes.
void LVideoPositionToText(int ms, char* out, bool withMs);

class LVideoTimeLineControl : public LPaintControl, public LTimeLineNotify {
 public:
  enum { kFlagClickMoves = 2, kFlagZoom = 4 };
  enum { kCmdZoomIn = 20, kCmdZoomOut = 30, kCmdZoomFull = 40 };

  explicit LVideoTimeLineControl(bool noKnob = false);
  ~LVideoTimeLineControl() override;

  bool Init(LWindow& parent, int id);
  void EvSize() override;
  int GetTimeLinePartHeight() const { return iHeight * 65 / 100; }
  void SetEnd(int end);
  int GetEnd() const { return iEnd; }
  void SetViewRegion(int a, int b);
  virtual void GetViewRegion(int& start, int& end) const;
  virtual void SetPosition(int pos, bool scroll);
  int GetPosition() const { return iPosition; }
  void SetTimeDisplayMode(TimeDisplayModeType mode);
  virtual int GetPixelFromPosition(int pos) const;
  virtual double GetPixelFromPositionDouble(int pos) const;
  virtual int GetPositionFromPixel(int x) const;
  virtual void GetIntervals(int& major, int& minor) const;
  // Zoom by the context menu's commands: one wheel step about the cursor, or
  // the whole length.
  void Zoom(int command);

  void Paint(LPaintContext& ctx) override;
  void EvMouseWheel(int x, int y, int delta) override;
  void EvMouseHWheel(int x, int y, int delta) override;
  void EvMouseIn() override;
  void EvMouseOut() override;
  void EvLButtonDown(int x, int y) override;
  void EvLButtonUp(int x, int y) override;
  void EvMouseMove(int x, int y) override;
  void EvRButtonUp(int x, int y) override;

  // The horizontal wheel's shift of the view by delta / 120 view lengths.
  void ScrollHorizontal(int delta);
  // The wheel's zoom about an anchor position; false when nothing changed.
  bool ZoomAbout(int anchor, int steps);

  int32_t iFlags = 31;
  int32_t iEnd = 0;
  int32_t iViewStart = 0;
  int32_t iViewEnd = 0;
  int32_t iViewLength = 0;
  int32_t iPosition = 0;
  LRectangle rcKnob{0, 0, 0, 0};
  LTimeLineNotify* pNotify = this;
  unsigned uId = 0;
  bool bMinimalScroll = true;
  int32_t iRange = 0;
  TimeDisplayModeType displayMode = kTimeDisplayTime;
  bool bKnobShown;
  bool bDragging = false;
  bool bTipShown = false;
  int32_t iTipX = 0;
  char szTip[260] = {};
  int32_t iMajorTick, iMinorTick;
  bool bMsInLabels = true;
  int32_t iLabelWidth = 0;
  LList<LTimeLineBookmark> bookmarks;
  LGuiColor colCursor{0xED00, 0x3B00, 0x1F00};
  LGuiColor colBandTop{0xBB00, 0xC900, 0xE100};
  LGuiColor colBandBottom{0xA700, 0xBA00, 0xD900};

 private:
  void RecomputeViewLength();
  bool NearCursor(int x, int y) const;
  void ShowTip(int x, char const* text);
  void HideTip();
};

class LVideoPositionControlNotify {
 public:
  virtual ~LVideoPositionControlNotify() = default;
  virtual void vpcClicked(int) {}
};

class LVideoPositionControl : public LPaintControlPrePaint {
 public:
  bool Init(LWindow& parent, int id, LVideoPositionControlNotify* notify);
  void Prepaint(LPaintContext& ctx) override;
  void EvMouseIn() override;
  void EvMouseOut() override;
  void EvLButtonDown(int x, int y) override;

  LVideoPositionControlNotify* pNotify = nullptr;
  int32_t iId = 0;
  int32_t iValue = 0;
  bool bMs = true;
  LGuiFont font;
  bool bBackground = false;
  LGuiColor colBackground{0xFFFF, 0xFFFF, 0xFFFF};
  bool bHover = false;
};
