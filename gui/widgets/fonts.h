#pragma once
// The installed font families, for font pickers: sorted by bytes, each once,
// without the hidden families whose names begin with ".".
#include "base/gen/list.h"
#include "base/gen/stringlong.h"

class LFontsInstalledIterator {
 public:
  LList<LStringListable> fonts;
  LStringListable* pCurrent = nullptr;

  LFontsInstalledIterator();
  bool IsValid() const { return pCurrent != nullptr; }
  void Next() {
    if (pCurrent) pCurrent = pCurrent->pNext;
  }
  const char* GetFontName() const { return pCurrent ? pCurrent->sz : ""; }
  // At the head, unless an equal name (byte for byte) is listed already.
  void AddFontToList(const char* name);
};

// The installed family drawn for name: name itself when installed, else the
// one the font system substitutes; out holds 260 bytes. False when none.
bool LFontsGetDrawnFamily(const char* name, char* out);
