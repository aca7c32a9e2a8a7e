#include "net/videoexport.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/gen/file.h"
#include "base/gen/settingcrypt.h"
#include "base/gen/settings.h"
#include "base/gen/stream.h"
#include "base/gen/utf8cut.h"
#include "base/linux/bookmarks.h"
#include "encode/codecpresets.h"
#include "encode/convertloop.h"
#include "encode/videoconvert.h"
#include "encode/videooutputformats.h"
#include "gui/webpages.h"
#include "net/facebook.h"
#include "net/flickr.h"
#include "net/youtube.h"

namespace {

void GetText(const char* name, const char* def, char* out, size_t size) {
  LStringLongTemplate<char> value;
  _LUserSettingGetString(kLExportSection, name, def, value);
  LStringCopyCut(out, value.GetText(), static_cast<uint32_t>(size));
}

template <size_t N>
void GetText(const char* name, const char* def, char (&out)[N]) {
  GetText(name, def, out, N);
}

void SetText(const char* name, const char* value) { LUserSettingSetString(kLExportSection, name, value); }

void SetFolderBookmark(const char* path, const char* key) {
  char folder[260];
  LFile::_GetFolderFromPath(folder, path);
  if (folder[0]) LSandboxBookmarkManager::AddFilePathToSettings(folder, false, key);
}

void SetError(LProcessInterface& pi, LVideoExportProcessData& job, const char* text) {
  LStringCopyCut(job.szError, text, sizeof job.szError);
  pi.SetError(text);
}

LSignInHooks gSignInHooks;

}  // namespace

void LVideoExportCutText(char* text, size_t n) {
  const size_t length = strlen(text);
  text[LUTF8CutLength(text, static_cast<uint32_t>(length), static_cast<uint32_t>(n))] = 0;
}

void LVideoExportGetFolder(char* out) {
  char videos[260], product[260];
  LFile::GetUserVideoFolderNonSandboxed(videos);
  LFile::_MakeFilePath(product, videos, TAVIO_PRODUCT_NAME);
  LFile::_MakeFilePath(out, product, "Video");
  if (!LFile::TestFolderExists(out)) LFile::CreateFolderTree(out);
}

void ApplyNewFileNameAndExtension(char* path, const char* name, const char* extension) {
  char folder[260] = {};
  if (path[0]) LFile::_GetFolderFromPath(folder, path);
  if (!folder[0] || !LFile::TestFolderWritable(folder)) LVideoExportGetFolder(folder);
  LFile::_MakeFilePath(path, folder, name, extension);
}

void LVideoExportSettings::Load(const char* fileName) {
  char folder[260], defaultPath[260], defaultUpload[260];
  LVideoExportGetFolder(folder);
  LFile::_MakeFilePath(defaultPath, folder, "movie");
  LFile::_MakeFilePath(defaultUpload, folder, "movie", ".flv");
  const char* name = fileName ? fileName : "";

  GetText("Computer_FilePath", defaultPath, szComputerFilePath);
  GetText("Computer_Preset", "Widescreen TV", szComputerPreset);
  GetText("Portable_FilePath", szComputerFilePath, szPortableFilePath);
  GetText("Portable_Preset", "iPhone 4 / iPad", szPortablePreset);
  GetText("Upload_FilePath", defaultUpload, upload.szFilePath);
  upload.bDeleteFile = LUserSettingGet<bool>(kLExportSection, "Upload_DeleteFile", true);

  auto& y = upload.youtube;
  GetText("Youtube_Title", name, y.szTitle);
  GetText("Youtube_Description", "", y.szDescription);
  GetText("YouTube_Preset", "YouTube 480p", y.szPreset);
  LGoogleAuthCacheAccessTokenGet(y.strAccessToken);
  GetText("Youtube_Keywords", "", y.szKeywords);
  GetText("Youtube_CategoryID", "", y.szCategoryID);
  y.bPrivate = LUserSettingGet<bool>(kLExportSection, "Youtube_Private", false);

  auto& f = upload.facebook;
  LUserSettingGetPassword(kLExportSection, "Facebook_AccessToken", "", f.strAccessToken);
  GetText("Facebook_Title", "", f.szTitle);
  GetText("Facebook_Description", "", f.szDescription);
  f.iPrivacy = LUserSettingGet<int>(kLExportSection, "Facebook_Privacy", 1);

  auto& p = upload.flickr;
  LUserSettingGetPassword(kLExportSection, "Flickr_AuthToken", "", p.strAuthToken);
  GetText("Flickr_Title", "", p.szTitle);
  GetText("Flickr_Description", "", p.szDescription);
  GetText("Flickr_Tags", "", p.szTags);
  p.iSafety = LUserSettingGet<int>(kLExportSection, "Flickr_Safety", 1);
  p.bPublic = LUserSettingGet<bool>(kLExportSection, "Flickr_Public", true);
  p.bFriend = LUserSettingGet<bool>(kLExportSection, "Flickr_Friend", true);
  p.bFamily = LUserSettingGet<bool>(kLExportSection, "Flickr_Family", true);
  p.bHidden = LUserSettingGet<bool>(kLExportSection, "Flickr_Hidden", false);

  iType = LUserSettingGet<int>(kLExportSection, "Type", kLExportComputer);

  if (name[0]) {
    ApplyNewFileNameAndExtension(szComputerFilePath, name, "");
    ApplyNewFileNameAndExtension(szPortableFilePath, name, "");
    ApplyNewFileNameAndExtension(upload.szFilePath, name, "");
  }
}

void LVideoExportSettings::Save() const {
  SetText("Computer_FilePath", szComputerFilePath);
  SetText("Computer_Preset", szComputerPreset);
  SetText("Portable_FilePath", szPortableFilePath);
  SetText("Portable_Preset", szPortablePreset);
  SetText("Upload_FilePath", upload.szFilePath);
  LUserSettingSet<bool>(kLExportSection, "Upload_DeleteFile", upload.bDeleteFile);

  const auto& y = upload.youtube;
  SetText("Youtube_Title", y.szTitle);
  SetText("Youtube_Description", y.szDescription);
  SetText("YouTube_Preset", y.szPreset);
  SetText("Youtube_Keywords", y.szKeywords);
  SetText("Youtube_CategoryID", y.szCategoryID);
  LUserSettingSet<bool>(kLExportSection, "Youtube_Private", y.bPrivate);

  const auto& f = upload.facebook;
  LUserSettingSetPassword(kLExportSection, "Facebook_AccessToken", f.strAccessToken.GetText());
  SetText("Facebook_Title", f.szTitle);
  SetText("Facebook_Description", f.szDescription);
  LUserSettingSet<int>(kLExportSection, "Facebook_Privacy", f.iPrivacy);

  const auto& p = upload.flickr;
  LUserSettingSetPassword(kLExportSection, "Flickr_AuthToken", p.strAuthToken.GetText());
  SetText("Flickr_Title", p.szTitle);
  SetText("Flickr_Description", p.szDescription);
  SetText("Flickr_Tags", p.szTags);
  LUserSettingSet<int>(kLExportSection, "Flickr_Safety", p.iSafety);
  LUserSettingSet<bool>(kLExportSection, "Flickr_Public", p.bPublic);
  LUserSettingSet<bool>(kLExportSection, "Flickr_Friend", p.bFriend);
  LUserSettingSet<bool>(kLExportSection, "Flickr_Family", p.bFamily);
  LUserSettingSet<bool>(kLExportSection, "Flickr_Hidden", p.bHidden);

  LUserSettingSet<int>(kLExportSection, "Type", iType);

  SetFolderBookmark(szComputerFilePath, "ExportDialogComputerFilePath");
  SetFolderBookmark(szPortableFilePath, "ExportDialogPortableFilePath");
  SetFolderBookmark(upload.szFilePath, "ExportDialogUploadFilePath");
}

const char* LVideoExportSettings::GetOutputPath() const {
  switch (iType) {
    case kLExportComputer:
      return szComputerFilePath;
    case kLExportPortable:
      return szPortableFilePath;
    case kLExportYouTube:
    case kLExportFacebook:
    case kLExportFlickr:
      return upload.szFilePath;
    default:
      return nullptr;
  }
}

void LVideoExportSettings::GetVideoOutputSettings(LVideoOutputSettings& out, LVideoFormat& format) const {
  const char* list = "ComputerPresets";
  const char* preset = nullptr;
  switch (iType) {
    case kLExportComputer:
      preset = szComputerPreset;
      break;
    case kLExportPortable:
      list = "PortablePresets";
      preset = szPortablePreset;
      break;
    case kLExportYouTube:
      preset = upload.youtube.szPreset;
      break;
    case kLExportFacebook:
      preset = "YouTube 480p";
      break;
    case kLExportFlickr:
      preset = "Widescreen TV";
      break;
    default:
      break;
  }
  if (preset) {
    LCodecPresetsList presets(list);
    presets.LoadPreset(preset, out);
  }
  format = LVideoFormat();
  format.pf = PF_YUV420P;
  format.bUpsideDown = false;
  format.ar = LAspectRatio();
  if (out.edit.bResize) {
    format.iWidth = out.edit.iWidth;
    format.iHeight = out.edit.iHeight;
  }
  if (out.edit.dFramerate > 0) format.fps = out.edit.dFramerate;
  LVideoOutputSize forced;
  if (LVideoOutputForcedSize(LVideoOutputFormatOf(out.iType), out, forced)) {
    format.iWidth = forced.width;
    format.iHeight = forced.height;
  }
  format.SetDefaultAlignment();
}

// ---- the conversion

LProcessResult Process(LProcessInterface& pi, LVideoExportProcessData& job) {
  job.szError[0] = 0;
  LVideoExportSettings& s = job.settings;
  if (s.iType == kLExportYouTube && !LYouTubeCheckForChannel(pi)) {
    SetError(pi, job,
             "Your YouTube account has no channels to upload to. You need to create one before uploading any "
             "videos.");
    return kLProcessFailed;
  }
  const char* path = s.GetOutputPath();
  if (!path) {
    SetError(pi, job, "Invalid export type.");
    return kLProcessFailed;
  }
  LStringCopyCut(job.szOutputPath, path, sizeof job.szOutputPath);
  char text[1024];
  // Converting onto the file being read would truncate it first.
  if (job.szSourcePath[0] && LFile::IsSameFile(job.szSourcePath, job.szOutputPath)) {
    snprintf(text, sizeof text, "The movie cannot be exported onto itself:\n%s", job.szOutputPath);
    SetError(pi, job, text);
    return kLProcessFailed;
  }
  if (s.iType == kLExportComputer || s.iType == kLExportPortable) {
    if (LFile::TestFileExists(job.szOutputPath) &&
        (LFile::TestFileReadOnly(job.szOutputPath) || LFile::TestFileShareWriteBlocked(job.szOutputPath))) {
      snprintf(text, sizeof text,
               "The specified file path appears to be locked:\n%s\n\nPlease check that this file is not open in "
               "another application, and that the destination media is not read-only.",
               job.szOutputPath);
      SetError(pi, job, text);
      return kLProcessFailed;
    }
    char folder[260];
    LFile::_GetFolderFromPath(folder, job.szOutputPath);
    if (!LFile::TestFolderWritable(folder)) {
      snprintf(text, sizeof text, "The specified folder cannot be written to:\n%s", folder);
      SetError(pi, job, text);
      return kLProcessFailed;
    }
  }
  LVSPSourceToSink2 set;
  set.videoSource = job.videoSource;
  set.soundSource = job.soundSource;
  if (!LVideoConvert::MatchSources(pi, set.videoSource, set.soundSource, job.szOutputPath, set.videoSink,
                                   set.soundSink, job.output, nullptr, nullptr, false,
                                   static_cast<LSpeakerLayout>(-1))) {
    if (LVideoOutputSystemCompressor(LVideoOutputFormatOf(job.output.iType), job.output))
      SetError(pi, job, "Unable to use selected video compressor. Please select a different video compressor.");
    else
      SetError(pi, job, "Could not initialize video output.");
    set.videoSource.Close();
    set.soundSource.Close();
    return kLProcessFailed;
  }
  const LProcessResult r = Process(pi, set, nullptr);
  job.videoSource.Close();
  job.soundSource.Close();
  return r;
}

// ---- the upload

LProcessResult Process(LProcessInterface& pi, LVideoExportProcessUploadData& job) {
  job.bReauthorize = false;
  LVideoExportSettings& s = job.settings;
  const char* path = s.upload.szFilePath;
  LProcessResult r = kLProcessDone;
  switch (s.iType) {
    case kLExportYouTube: {
      const auto& y = s.upload.youtube;
      ProcessDataUploadYouTube d;
      LGoogleAuthCacheAccessTokenGet(d.strAccessToken);
      d.strPath = path;
      d.strTitle = y.szTitle;
      d.strDescription = y.szDescription;
      d.strCategoryID = y.szCategoryID;
      d.strKeywords = y.szKeywords;
      d.bPrivate = y.bPrivate;
      r = Process(pi, d);
      break;
    }
    case kLExportFacebook: {
      const auto& f = s.upload.facebook;
      LProcessDataUploadFacebook d;
      d.strPath = path;
      d.strAccessToken = f.strAccessToken;
      d.strTitle = f.szTitle;
      d.strDescription = f.szDescription;
      d.nPrivacy = f.iPrivacy;
      r = Process(pi, d);
      if (r != kLProcessDone && d.bTokenRefused) job.bReauthorize = true;
      break;
    }
    case kLExportFlickr: {
      const auto& p = s.upload.flickr;
      LFlickrConfig config;
      LFlickrGetConfig(config);
      LProcessDataUploadFlickr<LInputStreamFile> d;
      d.strAPIKey = config.strAPIKey.c_str();
      d.strSharedSecret = config.strSharedSecret.c_str();
      d.strToken = p.strAuthToken;
      if (p.szTitle[0]) d.strTitle = p.szTitle;
      if (p.szDescription[0]) d.strDescription = p.szDescription;
      if (p.szTags[0]) d.strTags = p.szTags;
      d.bPublic = p.bPublic;
      d.bFriends = p.bFriend;
      d.bFamily = p.bFamily;
      d.bHidden = p.bHidden;
      d.nSafetyLevel = p.iSafety;
      char ext[260], name[260];
      LFile::_GetFileExtensionFromPath(ext, path);
      d.nContentType = strcasecmp(ext, ".jpg") == 0 || strcasecmp(ext, ".png") == 0 ? 1 : 3;
      LFile::_GetFileFromPath(name, path);
      d.strFileName = name;
      (void)d.stream.Open(path, 5000);  // unopened, the upload fails on its size of 0
      r = Process(pi, d);
      break;
    }
    default:
      return kLProcessDone;
  }
  // Only a confirmed upload of the export's own file removes it.
  if (r == kLProcessDone && s.upload.bDeleteFile && job.bConvertedFile) unlink(path);
  return r;
}

// ---- sign-in

void LSetSignInHooks(const LSignInHooks& hooks) { gSignInHooks = hooks; }

LProcessResult LSignInYouTube(LWindow* parent) {
  return gSignInHooks.pYouTubeLogin ? gSignInHooks.pYouTubeLogin(parent) : kLProcessFailed;
}

bool LSignInFacebook(LWindow* parent, char* token) {
  token[0] = 0;
  return gSignInHooks.pFacebookAuthorize && gSignInHooks.pFacebookAuthorize(parent, token);
}
