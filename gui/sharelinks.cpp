/*
 * Opens the web pages on which a user can recommend the program. HandleCommand sends a menu
 * command to the window, whose method fetches the network's host from GetHost and hands it with a
 * path format to OpenShare. An empty host means that the network is not offered: IsAvailable
 * reports it, and OpenShare then does nothing.
 */
#include "gui/sharelinks.h"

#include <cstdio>
#include <cstring>

#include "base/gen/charsets.h"
#include "base/gen/stringlong.h"
#include "base/linux/cfwrap.h"
#include "gui/mainwindow.h"
#include "gui/webpages.h"

namespace {

// Opens host + the formatted path; an address that does not fit is not
// opened, as a cut one would name a wrong page.
template <size_t N>
void OpenShare(char const* host, char const* pathFormat, char const* a, char const* b = "") {
  if (!host[0]) return;
  char url[N];
  char path[N];
  // A format with a single %s leaves b unused, which printf functions permit.
  const int n = snprintf(path, sizeof path, pathFormat, a, b);
  // snprintf returns the length it needed without the NUL, so with 260 bytes a result of 260 has
  // already lost a character.
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return;
  const int m = snprintf(url, sizeof url, "%s%s", host, path);
  if (m < 0 || static_cast<size_t>(m) >= sizeof url) return;
  LCFURL::GotoURL(url);
}

}  // namespace

// Unknown commands give "" rather than null, so callers can read the first character without a
// null test.
char const* LToolBarShareLinkBarOrButton::GetHost(int command) {
  switch (command) {
    case kFacebook:
      return TAVIO_SHARE_FACEBOOK_HOST;
    case kTwitter:
      return TAVIO_SHARE_TWITTER_HOST;
    case kGooglePlus:
      return TAVIO_SHARE_GOOGLEPLUS_HOST;
    case kStumbleUpon:
      return TAVIO_SHARE_STUMBLEUPON_HOST;
    case kLinkedIn:
      return TAVIO_SHARE_LINKEDIN_HOST;
    default:
      return "";
  }
}

bool LToolBarShareLinkBarOrButton::IsAvailable(int command) { return GetHost(command)[0] != 0; }

// True says that the command belongs here, not that a page was opened.
bool LToolBarShareLinkBarOrButton::HandleCommand(LMainWindow& window, int command) {
  switch (command) {
    case kShowMenu:
      window.ShowShareLinkButtonMenu();
      return true;
    case kFacebook:
      window.CmShareFacebook();
      return true;
    case kTwitter:
      window.CmShareTwitter();
      return true;
    case kGooglePlus:
      window.CmShareGooglePlus();
      return true;
    case kStumbleUpon:
      window.CmShareStumbleUpon();
      return true;
    case kLinkedIn:
      window.CmShareLinkedIn();
      return true;
    default:
      return false;
  }
}

// ---- the addresses

void LMainWindowUtilBase::CmShareFacebook() {
  // The home page goes in unchanged, so it must already be encoded for use in a query.
  OpenShare<260>(LToolBarShareLinkBarOrButton::GetHost(LToolBarShareLinkBarOrButton::kFacebook),
                 "/sharer/sharer.php?u=%s", szProductHomePageEncoded);
}

void LMainWindowUtilBase::CmShareLinkedIn() {
  // The spaces are written as '+', since a "%20" in this string would be read by snprintf as a
  // conversion.
  OpenShare<260>(LToolBarShareLinkBarOrButton::GetHost(LToolBarShareLinkBarOrButton::kLinkedIn),
                 "/shareArticle?url=%s&title=QOR+Software&mini=true", szProductHomePageEncoded);
}

void LMainWindowUtilBase::CmShareStumbleUpon() {
  OpenShare<260>(LToolBarShareLinkBarOrButton::GetHost(LToolBarShareLinkBarOrButton::kStumbleUpon),
                 "/submit?url=%s&title=QOR+Software", szProductHomePageEncoded);
}

void LMainWindowUtilBase::CmShareGooglePlus() {
  OpenShare<260>(LToolBarShareLinkBarOrButton::GetHost(LToolBarShareLinkBarOrButton::kGooglePlus),
                 "/_/+1/confirm?hl=en&url=%s", szProductHomePageEncoded);
}

void LMainWindowUtilBase::CmShareTwitter() {
  LStringLongTemplate<char> status;
  // The encoded text is passed as an argument and not as part of the format, so its percent signs
  // stay as they are. Encoding can triple a character's length, hence the larger buffer below.
  LURIEncode(status, "I just downloaded " TAVIO_PRODUCT_NAME ". Try it here: ");
  OpenShare<2048>(LToolBarShareLinkBarOrButton::GetHost(LToolBarShareLinkBarOrButton::kTwitter), "/?status=%s%s",
                  status.sz ? status.sz : "", szProductHomePageEncoded);
}
