#pragma once
// Handles and constants of the window-system layer. The framework above sees
// only these opaque handles; what stands behind them is Qt, known to gui/qt/.
// A handle is a serial number never given out twice in the process: once its
// object is gone, every call with it does nothing and answers failure.
// Every entry point of the layer runs on the main thread, posting excepted.
#include <cstdint>

struct OpaqueWindowPtr;
typedef OpaqueWindowPtr* WindowRef;
struct OpaqueControlRef;
typedef OpaqueControlRef* ControlRef;
struct OpaqueMenuRef;
typedef OpaqueMenuRef* MenuRef;
struct OpaqueEventTargetRef;
typedef OpaqueEventTargetRef* EventTargetRef;
struct OpaqueEventHandlerRef;
typedef OpaqueEventHandlerRef* EventHandlerRef;

typedef uint32_t WindowClass;
typedef uint32_t WindowAttributes;
typedef uint32_t WindowModality;
typedef int32_t ThemeBrush;

// Four-character codes, most significant byte first: LFourCC("ok  ").
constexpr uint32_t LFourCC(const char (&s)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[3]));
}

// Rectangle in pixels: top-left and size; y grows downwards.
struct LQtRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
};

struct LQtPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// Window classes (the values the framework stores).
enum : WindowClass {
  kAlertWindowClass = 1,
  kMovableAlertWindowClass = 2,
  kModalWindowClass = 3,
  kMovableModalWindowClass = 4,
  kFloatingWindowClass = 5,
  kDocumentWindowClass = 6,
  kUtilityWindowClass = 8,
  kPlainWindowClass = 13,
};

// Window attributes.
enum : WindowAttributes {
  kWindowNoAttributes = 0,
  kWindowCloseBoxAttribute = 1u << 0,
  kWindowHorizontalZoomAttribute = 1u << 1,
  kWindowVerticalZoomAttribute = 1u << 2,
  kWindowFullZoomAttribute = kWindowHorizontalZoomAttribute | kWindowVerticalZoomAttribute,
  kWindowCollapseBoxAttribute = 1u << 3,
  kWindowResizableAttribute = 1u << 4,
  kWindowMetalAttribute = 1u << 8,
  kWindowNoTitleBarAttribute = 1u << 9,
  kWindowCompositingAttribute = 1u << 19,
  kWindowStandardHandlerAttribute = 1u << 25,
  kWindowLiveResizeAttribute = 1u << 28,
  kWindowStandardDocumentAttributes =
      kWindowCloseBoxAttribute | kWindowFullZoomAttribute | kWindowCollapseBoxAttribute | kWindowResizableAttribute,
};

enum : WindowModality {
  kWindowModalityNone = 0,
  kWindowModalityAppModal = 2,
  kWindowModalityWindowModal = 3,
};
