#include "gui/paintcontrol.h"

#include "gui/qt/events.h"
#include "gui/qt/property.h"
#include "gui/qt/view.h"
#include "gui/window.h"

namespace {

constexpr uint32_t kPaintControlProperty = LFourCC("PaiN");
constexpr uint32_t kEventClassPaintUpdate = LFourCC("PaiU");
constexpr uint32_t kEventPaintUpdate = 1;

bool PaintControlEventHandler(LQtEvent& e, void* user) {
  auto* pc = static_cast<LPaintControl*>(user);
  if (e.GetClass() == kEventClassPaintUpdate) {
    if (pc->hControl) LQtRedrawControl(pc->hControl);
    return true;
  }
  switch (e.GetKind()) {
    case kEventControlDraw: {
      // A subview's draw passes along the chain; it is not this control's to paint.
      ControlRef drawn = nullptr;
      if (e.Get(kEventParamDirectObject, drawn) && drawn != pc->hControl) return false;
      LQtRect area;
      if (!e.Get(kEventParamDrawArea, area)) return false;
      PainterRef p = LQtPainterBeginView();
      if (!p) return false;
      {
        LPaintContext ctx(p, static_cast<float>(area.x), static_cast<float>(area.y), static_cast<float>(area.w),
                          static_cast<float>(area.h), LGuiFont(14, false, false, false, nullptr, false));
        ctx.view = pc->hControl;
        pc->Paint(ctx);
      }
      LQtPainterEnd(p);
      return true;
    }
    case kEventControlBoundsChanged: {
      LQtRect frame;
      if (e.Get(kEventParamCurrentBounds, frame)) {
        pc->iWidth = frame.w;
        pc->iHeight = frame.h;
        pc->EvSize();
      }
      return false;
    }
    case kEventControlDispose:
      pc->DestroyPaintControl();
      return false;
    default:
      return false;
  }
}

}  // namespace

LPaintControl::~LPaintControl() { DestroyPaintControl(); }

bool LPaintControl::Init(LWindow& window, int id) {
  DestroyPaintControl();
  ControlRef c = LWindow::FindControlHandle(window.hRootControl, id);
  if (!c) return false;
  static const LQtEventTypeSpec kTypes[] = {
      {kEventClassControl, kEventControlDraw},
      {kEventClassControl, kEventControlBoundsChanged},
      {kEventClassControl, kEventControlDispose},
      {kEventClassPaintUpdate, kEventPaintUpdate},
  };
  EventTargetRef target = LQtGetControlEventTarget(c);
  hHandler = LQtInstallEventHandler(target, PaintControlEventHandler, 4, kTypes, this);
  if (!hHandler) return false;
  LPaintControl* self = this;
  LQtSetPropertyValue(c, kPaintControlProperty, self);
  pParent = &window;
  hControl = c;
  uPostGuard = LQtGetPostGuard(target);
  LQtRect frame;
  if (LQtGetControlFrame(c, frame)) {
    iWidth = frame.w;
    iHeight = frame.h;
  }
  return true;
}

void LPaintControl::DestroyPaintControl() {
  uPostGuard = 0;
  if (hHandler) LQtRemoveEventHandler(hHandler);
  hHandler = nullptr;
  if (hControl) LQtRemoveProperty(hControl, kPaintControlProperty);
  hControl = nullptr;
  pParent = nullptr;
}

void LPaintControl::Update() {
  if (LQtIsMainThread()) {
    if (hControl) LQtRedrawControl(hControl);
    return;
  }
  const uint64_t guard = uPostGuard;
  if (guard) LQtPostEvent(guard, LQtEvent(kEventClassPaintUpdate, kEventPaintUpdate));
}

void LMouseGetRect(LRectangle& rect, ControlRef control) {
  int32_t x = 0, y = 0;
  LQtGetMousePosition(control, x, y);
  rect.left = x;
  rect.top = y;
  rect.right = x + 11;
  rect.bottom = y + 17;
}

LPaintControl* LPaintControlOfView(ControlRef view) {
  LPaintControl* pc = nullptr;
  return LQtGetPropertyValue(view, kPaintControlProperty, pc) ? pc : nullptr;
}
