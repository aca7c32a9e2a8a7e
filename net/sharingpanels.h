#pragma once
// The sharing services' panels of the upload dialog: each edits its own copy
// of its part of the export settings and writes it back only when accepted.
#include "base/gen/list.h"
#include "base/linux/mainthread.h"
#include "gui/embeddedwindow.h"
#include "net/videoexport.h"
#include "net/youtube.h"

class LVideoExportPanelYoutube : public LEmbeddedWindow, public LQueuedNotifyDataHandler {
 public:
  enum {
    kTitleLabel = 11707,
    kTitle = 11708,
    kDescriptionLabel = 11709,
    kDescription = 11710,
    kCategoryLabel = 11711,
    kCategory = 11712,
    kKeywordsLabel = 11713,
    kKeywords = 11714,
    kPrivate = 11717,
    kLogOut = 11722,
    kNotConfigured = 11723,
  };
  LVideoExportSettings::tagUpload::tagYoutube youtube;
  LList<LStringListable> listIDs;
  LList<LStringListable> listTitles;
  LYouTubeGetCategoriesThread thread;
  int iContentHeight = 290;

  explicit LVideoExportPanelYoutube(const LVideoExportSettings::tagUpload::tagYoutube& settings);
  ~LVideoExportPanelYoutube() override;
  void InitDialog() override;
  void DestroyDialog() override;
  void Command(int id, int) override;
  void LayoutControls(int x, int y, int width, int height) override;
  void EvQueuedNotifyData(uint32_t id, const void* data, size_t size) override;
  void EvShow(LWindow& parent);
  bool SaveSettings(LVideoExportSettings::tagUpload::tagYoutube& out);

 private:
  bool bThreadStarted = false;
  void StopThread();
  // No categories to wait for: the list is emptied and disabled.
  void NoCategories();
};

class LVideoExportPanelFacebook : public LEmbeddedWindow {
 public:
  enum {
    kTitleLabel = 2001,
    kTitle = 2002,
    kDescriptionLabel = 2003,
    kDescription = 2004,
    kPrivacyLabel = 2005,
    kPrivacy = 2006,
    kAuthorize = 2007,
  };
  LVideoExportSettings::tagUpload::tagFacebook facebook;
  int iContentHeight = 130;

  explicit LVideoExportPanelFacebook(const LVideoExportSettings::tagUpload::tagFacebook& settings);
  void InitDialog() override;
  void Command(int id, int) override;
  void LayoutControls(int x, int y, int width, int height) override;
  void CmAuthorize();
  bool SaveSettings(LVideoExportSettings::tagUpload::tagFacebook& out);
};

class LVideoExportPanelFlickr : public LEmbeddedWindow {
 public:
  enum {
    kAuthorize = 11616,
    kTitleLabel = 11601,
    kTitle = 11602,
    kDescriptionLabel = 11603,
    kDescription = 11604,
    kTagsLabel = 11605,
    kTags = 11606,
    kSafetyLabel = 11607,
    kSafety = 11608,
    kVisibleLabel = 11609,
    kEveryone = 11610,
    kSelected = 11611,
    kSelf = 11612,
    kFriends = 11613,
    kFamily = 11614,
    kHidden = 11615,
  };
  LVideoExportSettings::tagUpload::tagFlickr flickr;
  int iContentHeight = 275;

  explicit LVideoExportPanelFlickr(const LVideoExportSettings::tagUpload::tagFlickr& settings);
  void InitDialog() override;
  void Command(int id, int) override;
  void LayoutControls(int x, int y, int width, int height) override;
  bool SaveSettings(LVideoExportSettings::tagUpload::tagFlickr& out);
};

// The social network's privacy choices, in order; the stored privacy is the
// position + 1.
extern const char* const kLFacebookPrivacyNames[4];
// The description as stored: leading blanks dropped, each two consecutive
// blanks made one (a single pass), trailing blanks dropped.
void LYouTubeCondenseDescription(const char* text, LStringLongTemplate<char>& out);
// Checks and joins the keywords: true with them joined into out, else false
// with the message (naming the offending keyword).
bool LYouTubePrepareKeywords(const char* text, LStringLongTemplate<char>& out, LStringLongTemplate<char>& message);
