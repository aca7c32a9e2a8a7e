#pragma once
// Texts written with mnemonic ampersands made ready for display, and showing
// a file or folder in the file manager.
#include "base/gen/licenseterms.h"

// dst (as large as src) gets src without its single '&'; "&&" gives one '&'.
// A null src gives an empty dst.
void LStripAmpersand(char* dst, char const* src);
void LPrepareForDisplay(char* dst, char const* src);
// LStripAmpersand, then cut at the first tab (the key text after it goes);
// at most 259 characters, so dst may be a 260-byte buffer.
void LPrepareForMenuItem(char* dst, char const* src);

// A folder shows its first plain file selected; a file, an empty folder or a
// folder of folders and links is itself shown selected in its parent.
void LRevealInFinder(char const* path);
