#pragma once
// A pop-up list of devices whose items each carry a device's moniker.
#include <string>
#include <vector>

class LWindow;

class LMonikerControl {
 public:
  LWindow* pWindow = nullptr;
  int iID = 0;

  // Prepares the window's pop-up list and disables it until an item comes.
  void Init(LWindow& window, int id);
  void AddMoniker(char const* name, char const* moniker);
  // Empties the list; it stays enabled.
  void Clear();
  // The item whose moniker equals text, else the one with the longest
  // non-empty moniker inside text, else the first item.
  void SelectMoniker(char const* text);
  // Null without a window or selection, or for an empty moniker.
  char const* GetSelectedMoniker() const;
  // The moniker of the item, null when there is none.
  char const* GetMoniker(int index) const;

 private:
  // One per item, in item order.
  std::vector<std::string> monikers;
};
