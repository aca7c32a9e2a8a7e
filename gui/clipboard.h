#pragma once
// Plain text to and from the system clipboard.
#include "base/gen/stringlong.h"

class LClipboard {
 public:
  bool bStarted = false;

  // Once per object: the clipboard is taken for this copy.
  bool StartCopyOperation();
  bool CopyText(char const* text);
  // Empties text first; true when some was read.
  bool PasteText(LStringLongTemplate<char>& text);
  static bool HasText();
  static bool HasRTF();
};

bool LClipboardCopyText(char const* text);
// True when the text read is not empty.
bool LClipboardPasteText(LStringLongTemplate<char>& text);
bool LClipboardHasText();
bool LClipboardHasRTF();
