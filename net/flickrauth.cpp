/*
 * Leads the user through Flickr's authorisation and ends with a token in the client. Authorize
 * runs a progress dialog that fetches the frob, asks for consent, opens the web page, waits for
 * the user to confirm, and runs a second progress dialog that fetches the token. The two job
 * structs only carry the client into those dialogs.
 */
#include "net/flickrauth.h"

#include "gui/widgets/progressdialog.h"
#include "gui/webpages.h"
#include "net/flickr.h"

namespace {

// Shared by both dialogs. Texts, line and buttons stay within a margin of 18 in the 540-wide
// window: 18 + 504 and 422 + 100 both end at 522.
void Layout(LDialog& d, const char* text, const char* okText) {
  d.AddStatic(101, text, 18, 14, 504, 80);
  d.AddHLine(102, 18, 106, 504);
  d.AddHelpButton(18, 116);
  d.AddOkButton(okText, 422, 116, 100);
  d.AddCancelButton(308, 116, 100);
}

void LayoutAuth(LDialog& d, int, int, bool) {
  Layout(d,
         "This program requires your authorization before it can read or upload your photos or videos to Flickr. The "
         "Flickr webpage must be accessed in order to authorize this program.",
         "Authorize...");
}

void LayoutConfirm(LDialog& d, int, int, bool) {
  Layout(d,
         "Please click the button (Ready) to execute some related operations (e.g. upload photos or videos) after you "
         "have finished the authorization process on Flickr.",
         "Ready");
}

// Holds the client by reference, so the frob lands in the very object Authorize was called on.
// TokenJob does the same for the token.
struct FrobJob {
  LFlickrClient& client;
};
LProcessResult Process(LProcessInterface& pi, FrobJob& job) {
  pi.SetStatus("Get Permission from Flickr server", 0);
  return job.client.FlickrAuthGetFrob(pi);
}

struct TokenJob {
  LFlickrClient& client;
};
LProcessResult Process(LProcessInterface& pi, TokenJob& job) {
  pi.SetStatus("Get token from Flickr server", 0);
  return job.client.FlickrAuthGetToken(pi);
}

}  // namespace

void LFlickrAuthDlg::CmHelp() { LOpenHelpPage(hwndDlg, "flickrauth"); }

bool LFlickrAuthDlg::Run(WindowRef parent) {
  LDialog::OpenGenData data{540, 152, "Authorization", true, LayoutAuth};
  return Open(parent, data);
}

void LFlickrAuthConfirmDlg::CmHelp() { LOpenHelpPage(hwndDlg, "flickrauth"); }

bool LFlickrAuthConfirmDlg::Run(WindowRef parent) {
  LDialog::OpenGenData data{540, 152, "Authorization confirm", true, LayoutConfirm};
  return Open(parent, data);
}

// The frob must come before the page, whose address contains it, and the token after the user's
// confirmation, since Flickr grants it only for an approved frob. Declining either dialog returns
// kLProcessStopped and no token is requested.
LProcessResult LFlickrClient::Authorize(LWindow* parent) {
  WindowRef parentRef = parent ? parent->hwndDlg : nullptr;
  FrobJob frob{*this};
  LProcessResult r = ProcessRunAsDialog(parentRef, "Connect to Flickr", frob);
  if (r != kLProcessDone) return r;
  {
    // The braces destroy this dialog before the browser opens; the next pair does the same before
    // the token request.
    LFlickrAuthDlg dialog;
    if (!dialog.Run(parentRef)) return kLProcessStopped;
  }
  OpenFlickrAuthWebPage();
  {
    LFlickrAuthConfirmDlg dialog;
    if (!dialog.Run(parentRef)) return kLProcessStopped;
  }
  TokenJob token{*this};
  return ProcessRunAsDialog(parentRef, "Get a token from Flickr", token) == kLProcessDone ? kLProcessDone
                                                                                          : kLProcessFailed;
}
