/*
 * Collects the installed font families through a callback into a list to walk, and asks the Qt
 * layer which family is really drawn for a name.
 */
#include "gui/widgets/fonts.h"

#include <cstring>

#include "gui/qt/paint.h"

namespace {

void AddFamily(const char* name, void* context) {
  if (!name || name[0] == 0 || name[0] == '.') return;
  static_cast<LFontsInstalledIterator*>(context)->AddFontToList(name);
}

}  // namespace

LFontsInstalledIterator::LFontsInstalledIterator() {
  LQtEnumerateFontFamilies(&AddFamily, this);
  // Names were added at the head in the order they came, so the first node is known only after
  // sorting.
  fonts.Sort();
  pCurrent = fonts.pFirst;
}

void LFontsInstalledIterator::AddFontToList(const char* name) {
  // Compared as stored: a long name is kept cut to the node's size.
  const LStringListable candidate(name);
  for (LStringListable* e = fonts.pFirst; e; e = e->pNext)
    if (strcmp(e->sz, candidate.sz) == 0) return;
  auto* node = new LStringListable(name);
  node->pNext = fonts.pFirst;
  fonts.pFirst = node;
}

bool LFontsGetDrawnFamily(const char* name, char* out) { return LQtGetDrawnFontFamily(name, out, 260); }
