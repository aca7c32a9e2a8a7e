/*
 * Pairs a list control of readable names with a vector of monikers in the same order, so that the
 * selected index finds the moniker. Init comes first and disables the control until AddMoniker has
 * put in an entry.
 */
#include "gui/widgets/monikercontrol.h"

#include <cstring>

#include "gui/window.h"

void LMonikerControl::Init(LWindow& window, int id) {
  pWindow = &window;
  iID = id;
  window.PDLInit(id);
  window.EnableControl(id, false);
}

void LMonikerControl::AddMoniker(char const* name, char const* moniker) {
  if (!pWindow) return;
  // A name the list refuses must not add a moniker, or the two orders would drift apart.
  if (pWindow->PDLAddString(iID, name ? name : "") < 0) return;
  monikers.emplace_back(moniker ? moniker : "");
  pWindow->EnableControl(iID, true);
  if (monikers.size() == 1) pWindow->PDLSetCurSel(iID, 0);
}

void LMonikerControl::Clear() {
  monikers.clear();
  if (pWindow) pWindow->PDLClear(iID);
}

void LMonikerControl::SelectMoniker(char const* text) {
  if (!pWindow || pWindow->PDLGetCount(iID) <= 0) return;
  // An equal moniker wins; else the longest one inside the text, so a device
  // behind a hub is not taken for the hub's port that prefixes it.
  int index = 0;
  // With "a/b" and "a/b/c" listed, the text "a/b/c/d" picks the second. When nothing matches,
  // index 0 stays selected.
  size_t best = 0;
  if (text && *text)
    for (size_t i = 0; i < monikers.size(); ++i) {
      const std::string& m = monikers[i];
      if (m.empty()) continue;
      if (m == text) {
        index = static_cast<int>(i);
        break;
      }
      if (m.size() > best && strstr(text, m.c_str())) {
        index = static_cast<int>(i);
        best = m.size();
      }
    }
  pWindow->PDLSetCurSel(iID, index);
}

char const* LMonikerControl::GetSelectedMoniker() const {
  if (!pWindow) return nullptr;
  char const* m = GetMoniker(pWindow->PDLGetCurSel(iID));
  // An entry without a moniker answers null, just as no selection does.
  return m && *m ? m : nullptr;
}

char const* LMonikerControl::GetMoniker(int index) const {
  if (index < 0 || index >= static_cast<int>(monikers.size())) return nullptr;
  return monikers[static_cast<size_t>(index)].c_str();
}
