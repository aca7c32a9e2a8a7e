#pragma once
// Flags records passed to the Add operations of windows.
#include <cstdint>

struct LButtonFlags {
  int32_t iStyle = 0;  // 0 push button, 1 bevel button with icon, 2 bevel button with bitmap
  uint8_t reserved1 = 0;
  uint8_t reserved2 = 0;
  uint8_t bToggle = 0;
  uint8_t bRounded = 0;
  int32_t bSetContentAlignment = 0;
  int32_t iContentPlacement = 0;  // 2: text below the graphic
};

struct LStaticFlags {
  int32_t iTruncation = 0;  // 1 middle, 2 end (one line), 0 none
  int32_t iAlignment = 0;   // 0 left, 1 centre, 2 right
};

struct LGroupBoxFlags {
  int32_t reserved = 0;
};

struct LTrackBarFlags {
  uint8_t bLiveTip = 0;  // shows the value as a tip while dragging
  uint8_t reserved[3] = {};
};

// List styles: sortable header, no icon in column 0, editable cells, single selection.
struct LListFlags {
  uint8_t bSortableHeader = 0;
  uint8_t reserved1 = 0;
  uint8_t bNoIcon = 0;
  uint8_t bEditable = 0;
  uint8_t bSingleSelection = 0;
  uint8_t reserved[3] = {};
};

struct LInputFlags {
  uint8_t reserved0 = 0;
  uint8_t bPassword = 0;
  uint8_t bLowerCaseOnly = 0;
  uint8_t bUpperCaseOnly = 0;
  uint8_t bNumbersOnly = 0;
  uint8_t bReadOnly = 0;
  uint8_t reserved[10] = {};
};
static_assert(sizeof(LInputFlags) == 16);

struct LEditFlags {
  uint8_t reserved0 = 0;
  uint8_t bLowerCaseOnly = 0;
  uint8_t bUpperCaseOnly = 0;
  uint8_t bNumbersOnly = 0;
  uint8_t bReadOnly = 0;
  uint8_t reserved5 = 0;
  uint8_t bHScrollBar = 0;
  uint8_t bVScrollBar = 0;
  uint8_t bSingleLine = 0;
  uint8_t bRichText = 0;
  uint8_t reserved10 = 0;
  uint8_t reserved11 = 0;
  int32_t iAlignment = 0;  // 0 left, 1 centre, other right
};

// The same type as the paint surface's alignment.
typedef int LAlignmentX;
enum : int32_t { kLAlignLeft = 0, kLAlignCenter = 1, kLAlignRight = 2 };

// An edit field's character filter: true accepts the proposed whole text.
typedef bool (*LEditFilterProc)(class LWindow&, char const*);
