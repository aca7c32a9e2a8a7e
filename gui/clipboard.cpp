#include "gui/clipboard.h"

#include "gui/qt/controls.h"

bool LClipboard::StartCopyOperation() {
  // Setting the text replaces whatever the clipboard held.
  bStarted = true;
  return true;
}

bool LClipboard::CopyText(char const* text) {
  StartCopyOperation();
  return LQtClipboardSetText(text ? text : "");
}

bool LClipboard::PasteText(LStringLongTemplate<char>& text) {
  text = "";
  return LQtClipboardGetText(text);
}

bool LClipboard::HasText() { return LQtClipboardHasText(); }

bool LClipboard::HasRTF() { return LQtClipboardHasRTF(); }

bool LClipboardCopyText(char const* text) { return LClipboard().CopyText(text); }

bool LClipboardPasteText(LStringLongTemplate<char>& text) {
  LClipboard().PasteText(text);
  return text.length > 0;
}

bool LClipboardHasText() { return LClipboard::HasText(); }

bool LClipboardHasRTF() { return LClipboard::HasRTF(); }
