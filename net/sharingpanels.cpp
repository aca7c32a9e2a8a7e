/*
 * Runs the upload dialog's panels for YouTube, Facebook and Flickr. Each fills its controls from
 * its own copy of the settings in InitDialog, and SaveSettings reads them back, refuses bad input
 * with a message at the control, and assigns the caller's struct as its last step. Authorization
 * is part of saving: YouTube refreshes or signs in, Facebook asks when it has no token, and Flickr
 * requires that its button was used before. The YouTube panel also loads its categories on a
 * thread, started by EvShow and collected in EvQueuedNotifyData, into two lists matched by
 * position.
 */
#include "net/sharingpanels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/gen/utf8cut.h"
#include "gui/alert.h"
#include "gui/widgets/progressdialog.h"
#include "net/flickr.h"
#include "net/openssl/sslbinding.h"
#include "net/sharingconfig.h"

const char* const kLFacebookPrivacyNames[4] = {"Everyone", "Friends of Friends", "Friends Only", "Only Me"};

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Narrows the half-open range [a, b) from both ends. Text of blanks alone ends with a == b and
// gives an empty string.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// Inner runs of white space become one blank.
std::string Condense(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (IsBlank(c)) {
      // A blank is added only after a non-blank, so a leading run vanishes, while a trailing run
      // would leave one blank. LYouTubePrepareKeywords therefore trims each keyword first.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// N is deduced from the destination array, so the limit follows the field's declared size. A plain
// char pointer does not compile here.
template <size_t N>
void CopyCut(char (&out)[N], const char* text) {
  LStringCopyCut(out, text, N);
}

}  // namespace

void LYouTubeCondenseDescription(const char* text, LStringLongTemplate<char>& out) {
  std::string s(text ? text : "");
  size_t a = 0;
  while (a < s.size() && s[a] == ' ') ++a;
  s.erase(0, a);
  std::string once;
  for (size_t i = 0; i < s.size(); ++i) {
    once += s[i];
    // Skips the second blank of a pair and does not look back, so longer runs shrink without
    // vanishing: three blanks become two, and four also become two. Tabs and line breaks are kept.
    if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == ' ') ++i;
  }
  while (!once.empty() && once.back() == ' ') once.pop_back();
  out = once.c_str();
}

// Splits at commas, tidies each keyword and joins the rest with plain commas, so "a1 , ,b  2"
// gives "a1,b 2". Duplicates are kept. The first bad keyword ends the work, and out is written
// only on success.
bool LYouTubePrepareKeywords(const char* text, LStringLongTemplate<char>& out, LStringLongTemplate<char>& message) {
  const std::string all = Trim(text ? text : "");
  std::string joined;
  size_t at = 0;
  // The <= lets the piece after the last comma be handled, even an empty one. With no comma left,
  // at becomes all.size() + 1 and the loop ends.
  while (at <= all.size()) {
    size_t comma = all.find(',', at);
    if (comma == std::string::npos) comma = all.size();
    const std::string keyword = Condense(Trim(all.substr(at, comma - at)));
    at = comma + 1;
    if (keyword.empty()) continue;
    // The limits apply to the prepared length, not to the byte count of the keyword: 2 to 30 pass.
    const uint32_t length = LYouTubeTagGetPreparedLength(keyword.c_str());
    if (length <= 1) {
      message.sprintf("Keyword is too short: %s", keyword.c_str());
      return false;
    }
    if (length >= 31) {
      message.sprintf("Keyword is too long: '%s'\nAll keywords should be ',' separated", keyword.c_str());
      return false;
    }
    if (!joined.empty()) joined += ',';
    joined += keyword;
  }
  // The total is measured on the joined text, not added up from the single keywords. Exactly 500
  // still passes.
  if (LYouTubeTagGetPreparedLength(joined.c_str()) > 500) {
    message = "Total length of keywords is too long";
    return false;
  }
  out = joined.c_str();
  return true;
}

// ---- the video-sharing service

LVideoExportPanelYoutube::LVideoExportPanelYoutube(const LVideoExportSettings::tagUpload::tagYoutube& settings)
    : LEmbeddedWindow(false, true, false), youtube(settings) {}

// Covers a panel that goes away without DestroyDialog. After DestroyDialog the call does nothing,
// because bThreadStarted is already false.
LVideoExportPanelYoutube::~LVideoExportPanelYoutube() { StopThread(); }

void LVideoExportPanelYoutube::InitDialog() {
  LStringLongTemplate<char> token;
  AddButton(kLogOut, "Log Out of YouTube");
  // Logging out is offered only when the cache yields a token that is not empty.
  ShowControl(kLogOut, LGoogleAuthCacheAccessTokenGet(token) && token.length > 0);
  AddStatic(kTitleLabel, "Video Title:");
  AddInput(kTitle, LInputFlags{});
  AddStatic(kDescriptionLabel, "Video Description:");
  AddEdit(kDescription);
  AddStatic(kCategoryLabel, "Category:");
  AddPullDownList(kCategory);
  PDLAddString(kCategory, "Loading category list...");
  PDLSetCurSel(kCategory, 0);
  // The placeholder must not be chosen as a category, so the list stays disabled until
  // EvQueuedNotifyData has filled it.
  EnableControl(kCategory, false);
  AddStatic(kKeywordsLabel, "(Optional) Keywords:");
  AddInput(kKeywords, LInputFlags{});
  AddCheckBox(kPrivate, "Private (hidden from public)");
  SetText(kTitle, youtube.szTitle);
  SetText(kDescription, youtube.szDescription);
  SetText(kKeywords, youtube.szKeywords);
  SetCheck(kPrivate, youtube.bPrivate);
  // Said at once when the service cannot be used.
  AddStatic(kNotConfigured, LSharingNotConfiguredText(kLYouTubeServiceName).c_str());
  LYouTubeConfig config;
  // The control is created in either case and only its visibility depends on the configuration.
  // LayoutControls uses that visibility to decide whether the message gets a row.
  ShowControl(kNotConfigured, !LYouTubeGetConfig(config));
}

// listTitles stays empty on this path, so SaveSettings stores no category and the next EvShow
// tries the load again.
void LVideoExportPanelYoutube::NoCategories() {
  PDLClear(kCategory);
  EnableControl(kCategoryLabel, false);
  EnableControl(kCategory, false);
}

// May be called at any time and repeatedly, since the flag makes it do nothing when no thread was
// started. The handler is cleared after the stop so that the thread object no longer points at the
// panel, and EvShow must set it again before each start.
void LVideoExportPanelYoutube::StopThread() {
  if (!bThreadStarted) return;
  thread.StopThreadNow();
  thread.pQueuedNotifyDataHandler = nullptr;
  bThreadStarted = false;
}

void LVideoExportPanelYoutube::DestroyDialog() {
  // The thread goes first, while the handler it notifies is still in place.
  StopThread();
  QueuedNotifyDataHandlerDestroy();
}

// Can run each time the panel is shown. Loaded titles end it at once; a load still under way is
// stopped and started afresh.
void LVideoExportPanelYoutube::EvShow(LWindow&) {
  if (listTitles.pFirst) return;
  StopThread();
  LYouTubeConfig config;
  if (!LYouTubeGetConfig(config) || !LSSLLib::GetSSLLibInstance()) {
    NoCategories();
    return;
  }
  // The same thread object serves every load, so results of an earlier run are removed before it
  // starts again.
  thread.listIDs.Clear();
  thread.listTitles.Clear();
  thread.pQueuedNotifyDataHandler = this;
  bThreadStarted = true;
  thread.StartSame();
}

// The notification only says that the load is over and its arguments are not used. The thread is
// stopped before its lists are taken over, and an empty title list counts as a failed load.
void LVideoExportPanelYoutube::EvQueuedNotifyData(uint32_t, const void*, size_t) {
  StopThread();
  listIDs.Assign(thread.listIDs);
  listTitles.Assign(thread.listTitles);
  if (!listTitles.pFirst) {
    NoCategories();
    return;
  }
  PDLClear(kCategory);
  // Position 0 stays selected when the saved category is not in the list.
  int selected = 0, index = 0;
  const LStringListable* id = listIDs.pFirst;
  // Titles and IDs are walked in step, because an entry's position in the pull-down is what ties
  // it to its ID. If the IDs run out first, the remaining titles are still added but cannot match
  // the saved category.
  for (LStringListable* t = listTitles.pFirst; t; t = t->pNext, ++index) {
    PDLAddString(kCategory, t->sz);
    if (id) {
      if (strcmp(id->sz, youtube.szCategoryID) == 0) selected = index;
      id = id->pNext;
    }
  }
  PDLSetCurSel(kCategory, selected);
  EnableControl(kCategory, true);
}

void LVideoExportPanelYoutube::Command(int id, int) {
  if (id == kLogOut) {
    // Only the cached authorization is dropped; the fields stay as they are. SaveSettings signs in
    // again when the refresh does not succeed.
    LGoogleAuthCacheDelete();
    ShowControl(kLogOut, false);
  }
}

void LVideoExportPanelYoutube::LayoutControls(int x, int y, int width, int) {
  // The inputs end 16 pixels before the right edge: at width 500 they start at 196 and are 288
  // wide, ending at 484.
  const int inputX = x + 196, inputW = width - 212;
  MoveControlPixels(kTitleLabel, x + 10, y + 12, 176, 18);
  MoveControlPixels(kTitle, inputX, y + 10, inputW, 28);
  MoveControlPixels(kDescriptionLabel, x + 10, y + 50, 176, 18);
  MoveControlPixels(kDescription, inputX, y + 48, inputW, 84);
  // Everything below the description hangs on b, its bottom edge plus a gap of 10. With y = 0, b
  // is 142 and the content height 280, or 310 when the not-configured message needs its row.
  const int b = y + 48 + 84 + 10;
  MoveControlPixels(kCategoryLabel, x + 10, b + 2, 176, 18);
  MoveControlPixels(kCategory, inputX, b, inputW, 24);
  MoveControlPixels(kKeywordsLabel, x + 10, b + 36, 176, 18);
  MoveControlPixels(kKeywords, inputX, b + 34, inputW, 28);
  MoveControlPixels(kPrivate, x + 10, b + 74, width - 20, 18);
  const int logOutWidth = MeasureButtonWidthPixels(kLogOut);
  MoveControlPixels(kLogOut, x + (width - logOutWidth) / 2, b + 110, logOutWidth, 20);
  iContentHeight = b + 138;
  if (IsControlVisible(kNotConfigured)) {
    MoveControlPixels(kNotConfigured, x + 10, b + 140, width - 20, 18);
    iContentHeight = b + 168;
  }
  SetContentSize(width, iContentHeight);
}

// Checks title, description and keywords in that order and stops at the first fault, before
// youtube is changed. If the sign-in fails later, youtube already holds the new texts but out is
// still untouched.
bool LVideoExportPanelYoutube::SaveSettings(LVideoExportSettings::tagUpload::tagYoutube& out) {
  LStringLongTemplate<char> title;
  GetText(kTitle, title);
  if (!title.length) {
    PopupControlDataInvalid(kTitle, "Title required.");
    return false;
  }
  if (strpbrk(title.GetText(), "<>")) {
    PopupControlDataInvalid(kTitle, "Title cannot contain < or > characters");
    return false;
  }
  if (LYouTubeTagGetPreparedLength(title.GetText()) > 100) {
    PopupControlDataInvalid(kTitle, "Title is too long");
    return false;
  }
  LStringLongTemplate<char> raw, description;
  GetText(kDescription, raw);
  LYouTubeCondenseDescription(raw.GetText(), description);
  // Tested after condensing, so a description of blanks alone is refused as missing.
  if (!description.length) {
    PopupControlDataInvalid(kDescription, "Description required.");
    return false;
  }
  if (strpbrk(description.GetText(), "<>")) {
    PopupControlDataInvalid(kDescription, "Description cannot contain < or > characters");
    return false;
  }
  if (LYouTubeTagGetPreparedLength(description.GetText()) > 5000) {
    PopupControlDataInvalid(kDescription, "Description too long");
    return false;
  }
  LStringLongTemplate<char> keywordsText, keywords, message;
  GetText(kKeywords, keywordsText);
  if (strpbrk(keywordsText.GetText(), "\"<>")) {
    // The keywords lie low in the panel, so it is scrolled down before the message is attached to
    // the field.
    ScrollY(GetClientAreaHeight());
    PopupControlDataInvalid(kKeywords, "Keywords cannot contain \", <, or > characters");
    return false;
  }
  if (!LYouTubePrepareKeywords(keywordsText.GetText(), keywords, message)) {
    PopupControlDataInvalid(kKeywords, message.GetText());
    return false;
  }
  CopyCut(youtube.szTitle, title.GetText());
  CopyCut(youtube.szDescription, description.GetText());
  CopyCut(youtube.szKeywords, keywords.GetText());
  youtube.szCategoryID[0] = 0;
  // Without loaded titles the pull-down holds the placeholder or nothing, and its selection means
  // no category. The -1 then skips the loop and szCategoryID stays empty.
  const int selected = listTitles.pFirst ? PDLGetCurSel(kCategory) : -1;
  int index = 0;
  for (const LStringListable* id = listIDs.pFirst; id && selected >= 0; id = id->pNext, ++index)
    if (index == selected) CopyCut(youtube.szCategoryID, id->sz);
  youtube.bPrivate = GetCheck(kPrivate);
  youtube.szPreset[0] = 0;

  // The inner block destroys the progress object before a sign-in window may open. Signing in is
  // needed only when the refresh did not end with kLProcessDone.
  LProcessResult r;
  {
    LProcessDialogRunInterface check("Checking YouTube Authorization", pParent ? pParent->hwndDlg : hwndDlg);
    r = LYouTubeAuthRefresh(check);
  }
  if (r != kLProcessDone && LSignInYouTube(pParent ? pParent : this) != kLProcessDone) return false;
  // Read after the refresh or sign-in, so that out carries the token now in the cache.
  LGoogleAuthCacheAccessTokenGet(youtube.strAccessToken);
  out = youtube;
  return true;
}

// ---- the social network

LVideoExportPanelFacebook::LVideoExportPanelFacebook(const LVideoExportSettings::tagUpload::tagFacebook& settings)
    : LEmbeddedWindow(false, true, false), facebook(settings) {}

void LVideoExportPanelFacebook::InitDialog() {
  AddStatic(kTitleLabel, "Video Title:");
  AddInput(kTitle, LInputFlags{});
  AddStatic(kDescriptionLabel, "Video Description:");
  AddInput(kDescription, LInputFlags{});
  AddStatic(kPrivacyLabel, "Privacy:");
  AddPullDownList(kPrivacy);
  for (const char* name : kLFacebookPrivacyNames) PDLAddString(kPrivacy, name);
  AddButton(kAuthorize, "Authorize...");
  SetText(kTitle, facebook.szTitle);
  SetText(kDescription, facebook.szDescription);
  // Stored values run from 1 to 4 and positions from 0 to 3. The clamp catches the rest: a stored
  // 0 selects "Everyone" and a stored 9 "Only Me".
  PDLSetCurSel(kPrivacy, std::clamp(facebook.iPrivacy - 1, 0, 3));
}

void LVideoExportPanelFacebook::Command(int id, int) {
  if (id == kAuthorize) CmAuthorize();
}

// Used by the button and by SaveSettings. The stored token is replaced only after a success with a
// non-empty token, so a failed attempt leaves an earlier one in force.
void LVideoExportPanelFacebook::CmAuthorize() {
  char token[260];
  WindowRef parent = pParent ? pParent->hwndDlg : hwndDlg;
  if (LSignInFacebook(pParent ? pParent : this, token) && token[0]) {
    facebook.strAccessToken = token;
    LAlert::DisplayOkInfo(parent, "Authorization was successful.", "Authorize");
  } else {
    LAlert::DisplayOkError(parent, "Authorization failed.", "Authorization Failed");
  }
}

void LVideoExportPanelFacebook::LayoutControls(int x, int y, int width, int) {
  // The inputs start at 202, so this width leaves a margin of 16 at the right, equal to the one
  // left of the labels.
  const int inputW = width - 218;
  MoveControlPixels(kTitleLabel, x + 16, y + 18, 176, 18);
  MoveControlPixels(kDescriptionLabel, x + 16, y + 56, 176, 18);
  MoveControlPixels(kPrivacyLabel, x + 16, y + 94, 176, 18);
  MoveControlPixels(kTitle, x + 202, y + 16, inputW, 28);
  MoveControlPixels(kDescription, x + 202, y + 54, inputW, 28);
  MoveControlPixels(kPrivacy, x + 202, y + 92, inputW, 24);
  MoveControlPixels(kAuthorize, x + 16, y + 126, width - 32, 20);
  iContentHeight = y + 162;
  SetContentSize(width, iContentHeight);
}

bool LVideoExportPanelFacebook::SaveSettings(LVideoExportSettings::tagUpload::tagFacebook& out) {
  LStringLongTemplate<char> title, description;
  GetText(kTitle, title);
  GetText(kDescription, description);
  if (!title.length) {
    PopupControlDataInvalid(kTitle, "Title required.");
    return false;
  }
  if (!description.length) {
    PopupControlDataInvalid(kDescription, "Description required.");
    return false;
  }
  CopyCut(facebook.szTitle, title.GetText());
  CopyCut(facebook.szDescription, description.GetText());
  facebook.iPrivacy = PDLGetCurSel(kPrivacy) + 1;
  // Saving asks for a missing authorization itself and refuses only if there is still no token
  // afterwards. The texts have been copied into facebook by then, but not into out.
  if (!facebook.strAccessToken.length) CmAuthorize();
  if (!facebook.strAccessToken.length) {
    PopupControlDataInvalid(kAuthorize, "Authorization required.");
    return false;
  }
  out = facebook;
  return true;
}

// ---- the photo-sharing service

LVideoExportPanelFlickr::LVideoExportPanelFlickr(const LVideoExportSettings::tagUpload::tagFlickr& settings)
    : LEmbeddedWindow(false, true, false), flickr(settings) {}

void LVideoExportPanelFlickr::InitDialog() {
  AddButton(kAuthorize, "Authorize...");
  AddStatic(kTitleLabel, "(Optional) Title:");
  AddInput(kTitle, LInputFlags{});
  AddStatic(kDescriptionLabel, "(Optional) Description:");
  AddInput(kDescription, LInputFlags{});
  AddStatic(kTagsLabel, "(Optional) Tags:");
  AddInput(kTags, LInputFlags{});
  AddStatic(kSafetyLabel, "Safety Level:");
  AddPullDownList(kSafety);
  PDLAddString(kSafety, "Safe");
  PDLAddString(kSafety, "Moderate");
  AddStatic(kVisibleLabel, "Visible to:");
  AddRadioButton(kEveryone, "Everyone");
  AddRadioButton(kSelected, "Selected:");
  AddCheckBox(kSelf, "Self");
  AddCheckBox(kFriends, "Friends");
  AddCheckBox(kFamily, "Family");
  AddCheckBox(kHidden, "Hide from public search results");
  SetText(kTitle, flickr.szTitle);
  SetText(kDescription, flickr.szDescription);
  SetText(kTags, flickr.szTags);
  // The list has two entries, so a stored level above 2 is shown as "Moderate" and one below 1 as
  // "Safe".
  PDLSetCurSel(kSafety, std::clamp(flickr.iSafety - 1, 0, 1));
  SetRadioCheck(kEveryone, flickr.bPublic);
  SetRadioCheck(kSelected, !flickr.bPublic);
  // Self is a fixed tick for display: it is disabled here and SaveSettings does not read it.
  SetCheck(kSelf, true);
  EnableControl(kSelf, false);
  // Public includes friends and family, so both boxes are shown ticked and locked, the same state
  // that choosing Everyone sets in Command.
  SetCheck(kFriends, flickr.bFriend || flickr.bPublic);
  SetCheck(kFamily, flickr.bFamily || flickr.bPublic);
  EnableControl(kFriends, !flickr.bPublic);
  EnableControl(kFamily, !flickr.bPublic);
  SetCheck(kHidden, flickr.bHidden);
}

void LVideoExportPanelFlickr::Command(int id, int) {
  switch (id) {
    case kAuthorize: {
      LFlickrConfig config;
      LFlickrGetConfig(config);
      LFlickrClient client(config.strAPIKey.c_str(), config.strSharedSecret.c_str());
      (void)client.Authorize(pParent ? pParent : this);  // on any failure the token stays empty
      // Taken over whatever Authorize answered: a failed attempt also empties an earlier token,
      // and SaveSettings then refuses until a new one succeeds.
      flickr.strAuthToken = client.szToken;
      break;
    }
    case kEveryone:
      SetRadioCheck(kEveryone, true);
      SetRadioCheck(kSelected, false);
      SetCheck(kFriends, true);
      SetCheck(kFamily, true);
      EnableControl(kFriends, false);
      EnableControl(kFamily, false);
      break;
    // Only unlocks the two boxes. After a change from Everyone both are still ticked, and the user
    // clears what is not wanted.
    case kSelected:
      SetRadioCheck(kEveryone, false);
      SetRadioCheck(kSelected, true);
      EnableControl(kFriends, true);
      EnableControl(kFamily, true);
      break;
    default:
      break;
  }
}

void LVideoExportPanelFlickr::LayoutControls(int x, int y, int width, int) {
  const int inputW = width - 218;
  MoveControlPixels(kAuthorize, x + 16, y + 16, width - 32, 20);
  const int labels[] = {kTitleLabel, kDescriptionLabel, kTagsLabel, kSafetyLabel, kVisibleLabel};
  const int labelY[] = {48, 86, 124, 162, 194};
  // labels and labelY belong together by index, so a new label needs an entry in both and a higher
  // loop bound.
  for (int i = 0; i < 5; ++i) MoveControlPixels(labels[i], x + 16, y + labelY[i], 176, 18);
  MoveControlPixels(kTitle, x + 202, y + 46, inputW, 28);
  MoveControlPixels(kDescription, x + 202, y + 84, inputW, 28);
  MoveControlPixels(kTags, x + 202, y + 122, inputW, 28);
  MoveControlPixels(kSafety, x + 202, y + 160, inputW, 24);
  MoveControlPixels(kEveryone, x + 16, y + 222, width - 32, 18);
  // Selected, Self, Friends and Family share one row in equal columns: at width 432 each gets 100
  // pixels, starting at x + 16, 116, 216 and 316.
  const int column = (width - 32) / 4;
  const int row[] = {kSelected, kSelf, kFriends, kFamily};
  for (int i = 0; i < 4; ++i) MoveControlPixels(row[i], x + 16 + column * i, y + 250, column, 18);
  MoveControlPixels(kHidden, x + 16, y + 280, width - 32, 18);
  iContentHeight = y + 316;
  SetContentSize(width, iContentHeight);
}

bool LVideoExportPanelFlickr::SaveSettings(LVideoExportSettings::tagUpload::tagFlickr& out) {
  // Does not start the authorization itself. The button sits at the top of the panel, hence the
  // scroll to 0 before the message.
  if (!flickr.strAuthToken.length) {
    ScrollY(0);
    PopupControlDataInvalid(kAuthorize, "Authorization required.");
    return false;
  }
  LStringLongTemplate<char> text;
  GetText(kTitle, text);
  CopyCut(flickr.szTitle, text.GetText());
  GetText(kDescription, text);
  CopyCut(flickr.szDescription, text.GetText());
  GetText(kTags, text);
  CopyCut(flickr.szTags, text.GetText());
  flickr.iSafety = PDLGetCurSel(kSafety) + 1;
  flickr.bPublic = GetRadioCheck(kEveryone);
  // With Everyone chosen both boxes are ticked, so bFriend and bFamily are stored as true along
  // with bPublic.
  flickr.bFriend = GetCheck(kFriends);
  flickr.bFamily = GetCheck(kFamily);
  flickr.bHidden = GetCheck(kHidden);
  out = flickr;
  return true;
}
