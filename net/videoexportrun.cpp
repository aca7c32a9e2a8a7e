// The whole export under its progress dialogs, with retry and, for the social
// network, a new authorisation.
#include <cstdio>

#include "base/gen/settingcrypt.h"
#include "gui/alert.h"
#include "gui/widgets/progressdialog.h"
#include "net/videoexport.h"

namespace {

constexpr const char* kCancelQuestion = "Are you sure you want to cancel the operation?";

LProcessResult RunUpload(WindowRef parent, LVideoExportProcessUploadData& upload) {
  return ProcessRunAsDialogWithETA(parent, "Uploading...", kCancelQuestion, upload);
}

// Reauthorize's answer when the first question is declined: stop without the closing alert.
constexpr LProcessResult kReauthorizeDeclined = -1;

// 0 a new token stored and uploaded, 1 declined, or the upload's result.
LProcessResult Reauthorize(WindowRef parent, LVideoExportProcessUploadData& upload) {
  // Declining here changes nothing: the current token is dropped only after the user agrees.
  if (!LAlertWithButtonText::DisplayOkCancel(
          parent,
          "Uploading to Facebook failed. Please try reauthorizing this application to access your Facebook "
          "account.",
          "Error", "Reauthorize", "Cancel"))
    return kReauthorizeDeclined;
  auto& facebook = upload.settings.upload.facebook;
  // The rejected token goes first, so giving up in the loop below leaves none in these settings.
  // The stored one is overwritten only after a successful sign-in.
  facebook.strAccessToken = "";
  char token[260];
  for (;;) {
    // The order of the tests matters: token is uninitialised until the sign-in answers true. A
    // true answer with empty text counts as no token and leads to the question again.
    if (LSignInFacebook(LWindow::GetThisProperty(parent), token) && token[0]) break;
    if (!LAlertWithButtonText::DisplayOkCancel(
            parent,
            "Are you sure you don't want to authorize video uploading? If you don't authorize it, the uploading "
            "process will be stopped.",
            "Uploading", "Try authorizing again", "Do not authorize"))
      return kLProcessStopped;
  }
  // The copy in the settings serves the upload started below; the stored password serves later
  // runs.
  facebook.strAccessToken = token;
  LUserSettingSetPassword(kLExportSection, "Facebook_AccessToken", token);
  LAlert::DisplayOkInfo(parent, "Reauthorized successfully.", "Success");
  return RunUpload(parent, upload);
}

}  // namespace

// Converts first, then uploads until the upload is done, stopped or given up. A conversion that
// did not finish returns at once, with no alert from here.
LProcessResult LVideoExport(LVideoExportProcessData& job, WindowRef parent) {
  LProcessResult r = ProcessRunAsDialogWithETA(parent, "Creating your movie...", kCancelQuestion, job);
  if (r != kLProcessDone) return r;
  LVideoExportProcessUploadData upload(job.settings);
  upload.bConvertedFile = true;
  for (;;) {
    r = RunUpload(parent, upload);
    if (r != kLProcessFailed) break;
    if (job.settings.iType == kLExportFacebook && upload.bReauthorize) {
      r = Reauthorize(parent, upload);
      if (r == kReauthorizeDeclined) return kLProcessStopped;
      // The second upload's result is final: a failure after a new authorisation goes to the
      // closing alert, not back to the retry question.
      break;
    }
    if (!LAlertWithButtonText::DisplayOkCancel(parent, "Failed to upload.", "Error", "Retry", "Cancel")) break;
  }
  char text[1024];
  // Giving up inside Reauthorize's loop also arrives here as stopped, while declining its first
  // question has already returned above. The conversion's output is named in both texts so that
  // the user can find the movie.
  if (r == kLProcessStopped) {
    snprintf(text, sizeof text, "Uploading canceled. A copy of your movie was saved here: \n%s", job.szOutputPath);
    LAlert::DisplayOkInfo(parent, text, "Upload Canceled");
  } else if (r == kLProcessFailed) {
    snprintf(text, sizeof text, "Failed to upload your video file. A copy of your movie was saved here: \n%s",
             job.szOutputPath);
    LAlert::DisplayOkError(parent, text, "Error");
  }
  return r;
}
