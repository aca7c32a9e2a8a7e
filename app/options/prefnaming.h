#pragma once
// The destination folder, file name format and auto number controls that the
// Output and Snapshots pages both show.
#include "gui/window.h"

// Chooses a folder into the box: again while the chosen one has no free space.
bool LPrefsBrowseOutputFolder(LWindow& page, int boxId, const char* title);

struct LPrefsNamingIds {
  int folderGroup;
  int folder;
  int folderButton;
  int nameGroup;
  int prompt;
  int useFormat;
  int formatLabel;
  int format;
  int formatReset;
  int exampleLabel;
  int examples;
  int counter;
  int counterReset;
  // Sent to show the examples again.
  int examplesCommand;
};

template <class Page>
constexpr LPrefsNamingIds LPrefsNamingIdsOf() {
  return {Page::kIdFolderGroup,  Page::kIdFolder,       Page::kIdFolderButton, Page::kIdNameGroup,
          Page::kIdPrompt,       Page::kIdUseFormat,    Page::kIdFormatLabel,  Page::kIdFormat,
          Page::kIdFormatReset,  Page::kIdExampleLabel, Page::kIdExamples,     Page::kIdCounter,
          Page::kIdCounterReset, Page::kCmdExamples};
}

class LPrefsNaming {
 public:
  struct Setup {
    const char* promptText;
    // Shown until the page puts in the counter.
    const char* counterText;
    const char* promptKey;
    const char* formatKey;
    const char* counterKey;
    // The examples are named as snapshots, not as recordings.
    bool bSnapshot;
    // A missing folder whose parent is missing too is asked about before
    // being refused.
    bool bAskFirst;
  };

  constexpr LPrefsNaming(const LPrefsNamingIds& i, const Setup& s) : ids(i), setup(s) {}

  // The two groups, the first one's top at y.
  void AddControls(LDialog& d, int x0, int y) const;
  // The prompt switch and the format from the settings.
  void Show(LWindow& page) const;
  // The examples carry extension; false when the format is refused.
  bool ShowExamples(LWindow& page, const char* extension) const;
  void ShowCounter(LWindow& page) const;
  void Enable(LWindow& page) const;
  // Handles the group's buttons; true when the examples are to be shown again.
  bool Command(LWindow& page, int id) const;
  bool UsesFormat(const LWindow& page) const { return page.GetCheck(ids.useFormat); }
  // The format (when chosen) and the prompt switch into the settings.
  void Store(LWindow& page) const;
  // The folder box's text, checked and created after asking; false refuses
  // OK, and current is put back into the box when the user declines.
  bool TakeFolder(LWindow& page, const char* current, char (&folder)[260]) const;

  const LPrefsNamingIds ids;
  const Setup setup;
};
