#pragma once
// Text and typed data to and from the system clipboard (X11's CLIPBOARD).
// Types are MIME types; text goes out once and comes back from whichever
// text form another program offers.
#include "base/gen/array.h"
#include "base/gen/stringlong.h"
#include "base/linux/cfwrap.h"

// The text flavours and RTF by MIME type.
extern char const* const kUTTypeUTF8PlainText;   // "text/plain;charset=utf-8"
extern char const* const kUTTypeUTF16PlainText;  // "text/plain;charset=utf-16"
extern char const* const kLClipboardTypePlainText;  // "text/plain"
extern char const* const kUTTypeRTF;             // "text/rtf"

class LMacPasteBoard {
 public:
  bool bValid = false;
  // All data goes to this one item.
  uint32_t uItem = 0;

  bool CreateClipboardPasteBoard();
  bool IsValid() const { return bValid; }
  // This program takes the clipboard, empty.
  bool ClearPasteBoard();
  // size on success, 0 on failure or without a type.
  unsigned long CopyAppleFormat(LCFString const& type, unsigned char const* data, unsigned long size);
  unsigned long CopyAppleFormat(LCFString const& type, LSizedArray<unsigned char> const& data);
  // Without data: whether the type is there. With it: the bytes copied.
  bool PasteAppleFormat(LCFString const& type, LSizedArray<unsigned char>* data);
  bool HasAppleFormat(LCFString const& type) { return PasteAppleFormat(type, nullptr); }
};

// The process's clipboard, made on first use; null when there is none.
LMacPasteBoard* LClipboardGetOrCreatePasteboard();

class LClipboard {
 public:
  bool bStarted = false;

  // Once per object: the clipboard is taken for this copy.
  bool StartCopyOperation();
  bool CopyText(char const* text);
  // Empties text first; a NUL inside the text read ends it. True when some was read.
  bool PasteText(LStringLongTemplate<char>& text);
  static bool HasText();
  static bool HasRTF();
  static bool HasAppleFormat(LCFString const& type);
};

// The text offered as UTF-8 and Latin-1 text, without a terminating NUL.
bool LClipboardRenderText(char const* text);
bool LClipboardCopyText(char const* text);
// True when the text read is not empty.
bool LClipboardPasteText(LStringLongTemplate<char>& text);
bool LClipboardHasText();
bool LClipboardHasRTF();
