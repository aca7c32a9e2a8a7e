#pragma once
// The export of a video file for a destination: the stored export settings,
// the conversion into the export file, the upload of that file to a sharing
// service, and the whole export with its questions.
#include <cstdint>

#include "base/gen/process.h"
#include "base/gen/stringlong.h"
#include "encode/videooutputsettings.h"
#include "gui/qt/types.h"
#include "sound/soundsource.h"
#include "video/videoformat.h"
#include "video/videosource.h"

class LWindow;

constexpr const char* kLExportSection = "ExportDialog";

// Export types.
enum : int32_t {
  kLExportComputer = 2,
  kLExportPortable = 3,
  kLExportYouTube = 5,
  kLExportFacebook = 8,
  kLExportFlickr = 9,
};

class LVideoExportSettings {
 public:
  char szComputerFilePath[260] = {};
  char szComputerPreset[260] = {};
  char szPortableFilePath[260] = {};
  char szPortablePreset[260] = {};
  struct tagUpload {
    char szFilePath[260] = {};
    bool bDeleteFile = true;
    struct tagYoutube {
      char szTitle[260] = {};
      char szDescription[5000] = {};
      char szPreset[260] = {};
      LStringLongTemplate<char> strAccessToken;  // from the token cache, never stored here
      char szKeywords[500] = {};
      char szCategoryID[260] = {};
      bool bPrivate = false;
    } youtube;
    struct tagFacebook {
      LStringLongTemplate<char> strAccessToken;
      char szTitle[260] = {};
      char szDescription[260] = {};
      int32_t iPrivacy = 1;
    } facebook;
    struct tagFlickr {
      LStringLongTemplate<char> strAuthToken;
      char szTitle[260] = {};
      char szDescription[260] = {};
      char szTags[260] = {};
      int32_t iSafety = 1;
      bool bPublic = true;
      bool bFriend = true;
      bool bFamily = true;
      bool bHidden = false;
    } flickr;
  } upload;
  int32_t iType = kLExportComputer;

  // Every field from the store, with its default; a non-empty file name
  // replaces the name of the three file paths (no extension).
  void Load(const char* fileName);
  void Save() const;
  // The output preset of the type into out (other types leave it) and the
  // frame format the conversion feeds.
  void GetVideoOutputSettings(LVideoOutputSettings& out, LVideoFormat& format) const;
  // The output path of the type; null for a type that has none.
  const char* GetOutputPath() const;
};

// "Video" in the application's folder of the user's videos folder (260 bytes);
// made when missing.
void LVideoExportGetFolder(char* out);
// path (260 bytes) becomes its folder, when writable, else the export folder,
// joined with name and extension.
void ApplyNewFileNameAndExtension(char* path, const char* name, const char* extension);
// Cuts text to at most n bytes, never inside a UTF-8 character.
void LVideoExportCutText(char* text, size_t n);

// The conversion job.
class LVideoExportProcessData {
 public:
  LVideoSource videoSource;
  LSoundSource soundSource{LSOUND_STATUS_NO_SOURCE};
  LVideoExportSettings& settings;
  LVideoOutputSettings& output;
  uint32_t uFlags = 0;
  char szSourcePath[260] = {};  // the file the sources read; refused as the output
  char szError[260] = {};
  char szOutputPath[260] = {};

  LVideoExportProcessData(LVideoExportSettings& s, LVideoOutputSettings& o) : settings(s), output(o) {}
  LVideoExportProcessData(const LVideoExportProcessData&) = delete;
  LVideoExportProcessData& operator=(const LVideoExportProcessData&) = delete;
};

// The upload job.
class LVideoExportProcessUploadData {
 public:
  LVideoExportSettings& settings;
  bool bReauthorize = false;
  // The upload file is the conversion's own output: only then may it be
  // deleted after the upload.
  bool bConvertedFile = false;

  explicit LVideoExportProcessUploadData(LVideoExportSettings& s) : settings(s) {}
};

[[nodiscard]] LProcessResult Process(LProcessInterface& pi, LVideoExportProcessData& job);
[[nodiscard]] LProcessResult Process(LProcessInterface& pi, LVideoExportProcessUploadData& job);

// The whole export: 0 done, 1 stopped or declined, 2 failed.
[[nodiscard]] LProcessResult LVideoExport(LVideoExportProcessData& job, WindowRef parent);

// The interactive sign-ins live with the web view; the program registers them
// at start. Without them sign-in fails.
struct LSignInHooks {
  // 0 signed in, 1 stopped, 2 failed.
  LProcessResult (*pYouTubeLogin)(LWindow* parent) = nullptr;
  // True with a token (260 bytes).
  bool (*pFacebookAuthorize)(LWindow* parent, char* token) = nullptr;
};
void LSetSignInHooks(const LSignInHooks& hooks);
[[nodiscard]] LProcessResult LSignInYouTube(LWindow* parent);
bool LSignInFacebook(LWindow* parent, char* token);
