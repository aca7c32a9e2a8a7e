// The export settings record, the conversion step and the upload step against
// the loopback photo-service mock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/gen/file.h"
#include "base/gen/settingcrypt.h"
#include "base/gen/settings.h"
#include "encode/codecpresets.h"
#include "encode/videoconvert.h"
#include "encode/videofile.h"
#include "net/sharingconfig.h"
#include "net/videoexport.h"
#include "tests/net/service_mock.h"

namespace net_export_test {

using tavio_test::HttpReply;
using tavio_test::MockRequest;
using tavio_test::ServiceMock;

namespace {

std::string FileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string ExportFolder() {
  char folder[260];
  LVideoExportGetFolder(folder);
  return folder;
}

// Seconds of a file as libavformat reads it; negative when it does not open.
double FileSeconds(const std::string& path) {
  AVFormatContext* ic = nullptr;
  // Given a null context, avformat_open_input allocates one and frees it again on failure, so this
  // early return has nothing to close.
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return -1;
  double seconds = -1;
  // The container duration counts microseconds, so 3000000 becomes 3.0. An unknown duration is a
  // negative marker and fails the test against zero, which leaves the -1.
  if (avformat_find_stream_info(ic, nullptr) >= 0 && ic->duration > 0) seconds = ic->duration / 1e6;
  avformat_close_input(&ic);
  return seconds;
}

// A recording of seconds of changing pictures and a 440 Hz tone, written by
// our own writers.
bool WriteRecording(const std::string& path, double seconds) {
  LVideoOutputSettings settings(LVIDEO_OUTPUT_MP4, "");
  LImageFormat f;
  f.pf = PF_B8G8R8A8;
  f.iWidth = 160;
  f.iHeight = 120;
  f.SetDefaultAlignment();
  LVideoFormat capture(f, 30.0, LAspectRatio());
  LVideoSink video;
  LSoundSink sound;
  LProcessInterfaceVoid pi;
  if (!LVideoConvert::MatchSinks(pi, capture, 44100, 2, path.c_str(), video, sound, settings, false)) return false;
  const int frames = static_cast<int>(std::lround(seconds * 30));
  // The rate and channel count are read back from the opened sink, not taken from the 44100 and 2
  // asked for, because the blocks below must have the sink's own layout.
  const int rate = sound->iRate, channels = sound->nChannels;
  int64_t soundDone = 0;
  LVideoFrame frame;
  std::vector<int> block;
  for (int i = 0; i < frames; ++i) {
    LImageFormat ff = f;
    // Times come from the frame index and not from a running sum, so rounding to whole
    // milliseconds does not add up: frames 0 to 3 get 0, 33, 67 and 100.
    frame.SetFrame(ff, static_cast<int32_t>(std::lround(i * 1000.0 / 30)));
    uint8_t* p = frame.imb.GetData();
    for (size_t k = 0; k < ff.CalculateBufferSize(); ++k) p[k] = static_cast<uint8_t>(k / 7 + i * 5);
    if (!video->WriteFrame(frame)) return false;
    // After each picture the sound is filled up to that picture's end, so the two tracks stay
    // within a frame of each other. At 44100 Hz frame 0 ends at sample 1470 and frame 89 at
    // 132300, exactly three seconds.
    const int64_t until = static_cast<int64_t>(std::llround((i + 1) * static_cast<double>(rate) / 30));
    while (soundDone < until) {
      const int n = static_cast<int>(std::min<int64_t>(until - soundDone, 2048));
      block.resize(static_cast<size_t>(n) * channels);
      for (int s = 0; s < n; ++s) {
        // The phase is taken from the sample's place in the whole recording, so the tone runs on
        // without a jump between blocks. The peak is 0.05 * 524288, about 26214, and every channel
        // gets the same value.
        int v = static_cast<int>(0.05 * (1 << 19) * std::sin(2 * M_PI * 440.0 * (soundDone + s) / rate));
        for (int c = 0; c < channels; ++c) block[static_cast<size_t>(s) * channels + c] = v;
      }
      sound->Write(block.data(), n);
      soundDone += n;
    }
  }
  video.Close();
  sound.Close();
  return true;
}

// Gives each test an empty export section and a secret store in memory, so nothing saved earlier
// reaches Load. The global secret store points at a member of the fixture, so TearDown has to
// reset it before the fixture is destroyed.
class Export : public testing::Test {
 protected:
  tavio_test::MemorySecretStore store;
  std::string home;
  void SetUp() override {
    LSetSecretStore(&store);
    LUserSettingDeleteSection(kLExportSection);
    home = tavio_test::HomeFolder();
  }
  void TearDown() override {
    LUserSettingDeleteSection(kLExportSection);
    LUserSettingDeleteSection(kLSharingSection);
    LSettingDeletePassword(kLExportSection, "Facebook_AccessToken");
    LSettingDeletePassword(kLExportSection, "Flickr_AuthToken");
    LSetSecretStore(nullptr);
  }
};

// An empty name gives the file name movie and leaves the title empty, while Load with clip puts
// that name into the YouTube title. Of the three default paths only the upload path carries an
// extension.
TEST_F(Export, DefaultsWithNothingStored) {
  LVideoExportSettings s;
  s.Load("");
  const std::string folder = ExportFolder();
  EXPECT_EQ(folder, home + "/Videos/Tavio/Video");
  EXPECT_EQ(std::string(s.szComputerFilePath), folder + "/movie");
  EXPECT_STREQ(s.szComputerPreset, "Widescreen TV");
  EXPECT_EQ(std::string(s.szPortableFilePath), folder + "/movie");
  EXPECT_STREQ(s.szPortablePreset, "iPhone 4 / iPad");
  EXPECT_EQ(std::string(s.upload.szFilePath), folder + "/movie.flv");
  EXPECT_TRUE(s.upload.bDeleteFile);
  EXPECT_STREQ(s.upload.youtube.szTitle, "");
  EXPECT_STREQ(s.upload.youtube.szPreset, "YouTube 480p");
  EXPECT_FALSE(s.upload.youtube.bPrivate);
  EXPECT_EQ(s.upload.facebook.iPrivacy, 1);
  EXPECT_EQ(s.upload.flickr.iSafety, 1);
  EXPECT_TRUE(s.upload.flickr.bPublic && s.upload.flickr.bFriend && s.upload.flickr.bFamily);
  EXPECT_FALSE(s.upload.flickr.bHidden);
  EXPECT_EQ(s.iType, kLExportComputer);
  LVideoExportSettings named;
  named.Load("clip");
  EXPECT_STREQ(named.upload.youtube.szTitle, "clip");
}

TEST_F(Export, EveryKeyRoundTrips) {
  const std::string longToken(3000, 't');  // tokens are kept whole
  LVideoExportSettings s;
  s.Load("");
  // Each row ties a field of the record to its key and a value of its own, so two keys swapped in
  // Save or Load show up. The pointers reach into s, so filling the rows fills the record that is
  // saved.
  struct Text {
    char* field;
    size_t size;
    const char* key;
    std::string value;
  } texts[] = {
      {s.szComputerFilePath, 260, "Computer_FilePath", home + "/a/one"},
      {s.szComputerPreset, 260, "Computer_Preset", "HD 720"},
      {s.szPortableFilePath, 260, "Portable_FilePath", home + "/b/two"},
      {s.szPortablePreset, 260, "Portable_Preset", "PSP"},
      {s.upload.szFilePath, 260, "Upload_FilePath", home + "/c/three.flv"},
      {s.upload.youtube.szTitle, 260, "Youtube_Title", "Tïtle"},
      {s.upload.youtube.szDescription, 5000, "Youtube_Description", std::string(4000, 'd')},
      {s.upload.youtube.szPreset, 260, "YouTube_Preset", "YouTube 720p"},
      {s.upload.youtube.szKeywords, 500, "Youtube_Keywords", "bb,cc"},
      {s.upload.youtube.szCategoryID, 260, "Youtube_CategoryID", "22"},
      {s.upload.facebook.szTitle, 260, "Facebook_Title", "ft"},
      {s.upload.facebook.szDescription, 260, "Facebook_Description", "fd"},
      {s.upload.flickr.szTitle, 260, "Flickr_Title", "pt"},
      {s.upload.flickr.szDescription, 260, "Flickr_Description", "pd"},
      {s.upload.flickr.szTags, 260, "Flickr_Tags", "x y"},
  };
  for (Text& t : texts) snprintf(t.field, t.size, "%s", t.value.c_str());
  s.upload.bDeleteFile = false;
  s.upload.youtube.bPrivate = true;
  s.upload.facebook.strAccessToken = longToken.c_str();
  s.upload.facebook.iPrivacy = 3;
  s.upload.flickr.strAuthToken = "p-token";
  s.upload.flickr.iSafety = 2;
  s.upload.flickr.bPublic = false;
  s.upload.flickr.bFriend = false;
  s.upload.flickr.bFamily = true;
  s.upload.flickr.bHidden = true;
  s.iType = kLExportFacebook;
  s.Save();

  for (const Text& t : texts) {
    LStringLongTemplate<char> stored;
    // Reads the keys directly, because a Save and a Load that agreed on a wrong name would still
    // pass the round trip below. The default (none) matches no row, so a key that was not written
    // shows in the comparison.
    ASSERT_TRUE(_LUserSettingGetString(kLExportSection, t.key, "(none)", stored)) << t.key;
    EXPECT_EQ(std::string(stored.GetText()), t.value) << t.key;
  }
  struct Number {
    const char* key;
    int value;
  } numbers[] = {{"Upload_DeleteFile", 0}, {"Youtube_Private", 1}, {"Facebook_Privacy", 3},
                 {"Flickr_Safety", 2},      {"Flickr_Public", 0},   {"Flickr_Friend", 0},
                 {"Flickr_Family", 1},      {"Flickr_Hidden", 1},   {"Type", 8}};
  for (const Number& n : numbers) EXPECT_EQ(LUserSettingGet<int>(kLExportSection, n.key, -1), n.value) << n.key;
  // The tokens are kept in the password store.
  int tokens = 0;
  // Searches by value, not by key; a token cut at a fixed buffer size would not equal longToken,
  // and the count would stay at 1.
  for (const auto& kv : store.items) tokens += kv.second == longToken || kv.second == "p-token";
  EXPECT_EQ(tokens, 2);

  LVideoExportSettings back;
  // An empty name leaves stored paths untouched: they come back as saved although this test
  // creates none of the folders a, b and c. In the next test a name makes Load look at the folder.
  back.Load("");
  for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
    const char* fields[] = {back.szComputerFilePath,        back.szComputerPreset,
                            back.szPortableFilePath,        back.szPortablePreset,
                            back.upload.szFilePath,         back.upload.youtube.szTitle,
                            back.upload.youtube.szDescription, back.upload.youtube.szPreset,
                            back.upload.youtube.szKeywords, back.upload.youtube.szCategoryID,
                            back.upload.facebook.szTitle,   back.upload.facebook.szDescription,
                            back.upload.flickr.szTitle,     back.upload.flickr.szDescription,
                            back.upload.flickr.szTags};
    EXPECT_EQ(std::string(fields[i]), texts[i].value) << texts[i].key;
  }
  EXPECT_FALSE(back.upload.bDeleteFile);
  EXPECT_TRUE(back.upload.youtube.bPrivate);
  EXPECT_EQ(std::string(back.upload.facebook.strAccessToken.GetText()), longToken);
  EXPECT_EQ(back.upload.facebook.iPrivacy, 3);
  EXPECT_STREQ(back.upload.flickr.strAuthToken.GetText(), "p-token");
  EXPECT_EQ(back.upload.flickr.iSafety, 2);
  EXPECT_FALSE(back.upload.flickr.bPublic);
  EXPECT_FALSE(back.upload.flickr.bFriend);
  EXPECT_TRUE(back.upload.flickr.bFamily);
  EXPECT_TRUE(back.upload.flickr.bHidden);
  EXPECT_EQ(back.iType, kLExportFacebook);
}

TEST_F(Export, FileNameKeepsAWritableFolderElseTakesTheExportFolder) {
  const std::string writable = home + "/out";
  mkdir(writable.c_str(), 0700);
  struct Case {
    std::string stored;
    std::string want;
  } cases[] = {
      {writable + "/old.mp4", writable + "/clip"},
      {"/nonexistent-tavio-folder/old.mp4", ExportFolder() + "/clip"},
  };
  // The name replaces the whole old file name with its extension, so old.mp4 becomes clip in all
  // three paths. The folder survives only if it can be written to; the second row names one that
  // does not exist and falls back to the export folder.
  for (const Case& c : cases) {
    LUserSettingSetString(kLExportSection, "Computer_FilePath", c.stored.c_str());
    LUserSettingSetString(kLExportSection, "Portable_FilePath", c.stored.c_str());
    LUserSettingSetString(kLExportSection, "Upload_FilePath", c.stored.c_str());
    LVideoExportSettings s;
    s.Load("clip");
    EXPECT_EQ(std::string(s.szComputerFilePath), c.want) << c.stored;
    EXPECT_EQ(std::string(s.szPortableFilePath), c.want) << c.stored;
    EXPECT_EQ(std::string(s.upload.szFilePath), c.want) << c.stored;
  }
  rmdir(writable.c_str());
}

TEST_F(Export, OutputSettingsPerType) {
  // The presets are looked up by name in a stored list, so the list has to exist before
  // GetVideoOutputSettings is called. Only the computer list is made, which is why the portable
  // row finds nothing.
  CreateDefaultComputerPresets("ComputerPresets");
  struct Case {
    int type;
    int outputType;
    int width;
  } cases[] = {
      {kLExportComputer, LVIDEO_OUTPUT_MP4, 1024},  // "Widescreen TV"
      {kLExportYouTube, LVIDEO_OUTPUT_FLV, 854},    // "YouTube 480p"
      {kLExportFacebook, LVIDEO_OUTPUT_FLV, 854},
      {kLExportFlickr, LVIDEO_OUTPUT_MP4, 1024},
      {kLExportPortable, LVIDEO_OUTPUT_GIF, 0},  // no portable list here: left as it was
      {7, LVIDEO_OUTPUT_GIF, 0},
  };
  for (const Case& c : cases) {
    LVideoExportSettings s;
    s.Load("");
    s.iType = c.type;
    // GIF is a starting value that no row with a preset ends with, so an untouched output type can
    // be told from a chosen one. The pixel format is expected to be set in either case.
    LVideoOutputSettings out(LVIDEO_OUTPUT_GIF, "");
    LVideoFormat format;
    s.GetVideoOutputSettings(out, format);
    EXPECT_EQ(out.iType, c.outputType) << c.type;
    EXPECT_EQ(format.pf, PF_YUV420P) << c.type;
    if (c.width) {
      EXPECT_EQ(format.iWidth, c.width) << c.type;
      EXPECT_NEAR(format.fps, 29.97, 0.01) << c.type;
    }
  }
}

// Adds a three second recording, made anew for each test. A fatal failure in SetUp skips the test
// body, so no test runs on a missing source, but TearDown still runs.
class ExportConvert : public Export {
 protected:
  std::string source;
  void SetUp() override {
    Export::SetUp();
    source = home + "/recording.mp4";
    ASSERT_TRUE(WriteRecording(source, 3.0));
  }
  void TearDown() override {
    unlink(source.c_str());
    Export::TearDown();
  }
  // Opens the source as the job needs it, runs the conversion and hands back both its result and
  // its error text. Each caller also gets the check that the job and the process interface report
  // the same error on failure, and that the interface holds none on success.
  LProcessResult Convert(LVideoExportSettings& s, LVideoOutputSettings& out, std::string& error) {
    LVideoExportProcessData job(s, out);
    snprintf(job.szSourcePath, sizeof job.szSourcePath, "%s", source.c_str());
    LProcessInterfaceVoid open;
    LVideoFile::OpenFFMPEGSource(open, source.c_str(), job.videoSource, job.soundSource);
    tavio_test::StoppingProcess pi;
    LProcessResult r = Process(pi, job);
    error = job.szError;
    EXPECT_EQ(pi.error, r == 0 ? "" : job.szError);
    return r;
  }
};

TEST_F(ExportConvert, ConvertsToTheTypesPath) {
  LVideoExportSettings s;
  s.Load("");
  const std::string to = home + "/exported.mp4";
  snprintf(s.szComputerFilePath, 260, "%s", to.c_str());
  LVideoOutputSettings out(LVIDEO_OUTPUT_MP4, "");
  std::string error;
  ASSERT_EQ(Convert(s, out, error), 0) << error;
  EXPECT_NEAR(FileSeconds(to), 3.0, 0.2);
  unlink(to.c_str());
}

TEST_F(ExportConvert, RefusedDestinations) {
  const std::string sourceBefore = FileText(source);
  const std::string locked = home + "/locked.mp4";
  const int held = LFile::_OpenWrite(locked.c_str());  // holds the writers' lock
  ASSERT_NE(held, -1);
  ASSERT_EQ(write(held, "kept", 4), 4);
  const std::string link = home + "/link.mp4";
  // A hard link is the same file under another name, so comparing path texts would not find it.
  // The global scope is needed because the string link hides the function of that name.
  ASSERT_EQ(::link(source.c_str(), link.c_str()), 0);
  struct Case {
    int type;
    std::string path;
    std::string error;
  } cases[] = {
      {kLExportComputer, source, "The movie cannot be exported onto itself:\n" + source},
      {kLExportPortable, link, "The movie cannot be exported onto itself:\n" + link},
      {kLExportComputer, locked,
       "The specified file path appears to be locked:\n" + locked +
           "\n\nPlease check that this file is not open in another application, and that the destination media "
           "is not read-only."},
      {kLExportComputer, "/nonexistent-tavio-folder/x.mp4",
       "The specified folder cannot be written to:\n/nonexistent-tavio-folder"},
      {4, home + "/x.mp4", "Invalid export type."},
  };
  // Both path fields get the row's path, so the type alone decides which one is used; type 4 is
  // refused for the type itself, before its path matters.
  for (const Case& c : cases) {
    LVideoExportSettings s;
    s.Load("");
    s.iType = c.type;
    snprintf(s.szComputerFilePath, 260, "%s", c.path.c_str());
    snprintf(s.szPortableFilePath, 260, "%s", c.path.c_str());
    LVideoOutputSettings out(LVIDEO_OUTPUT_MP4, "");
    std::string error;
    EXPECT_EQ(Convert(s, out, error), 2) << c.path;
    EXPECT_EQ(error, c.error);
  }
  // The refusals must come before anything is opened for writing, as truncation would already lose
  // the content. The linked row is covered too, since link and source share one file.
  EXPECT_EQ(FileText(source), sourceBefore);
  EXPECT_EQ(FileText(locked), "kept");
  close(held);
  unlink(locked.c_str());
  unlink(link.c_str());
}

// ---- the upload step

std::string Xml(const std::string& inner, bool ok = true) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"" + std::string(ok ? "ok" : "fail") + "\">" +
         inner + "</rsp>";
}

TEST_F(Export, DeletesOnlyItsOwnFileAfterAConfirmedUpload) {
  tavio_test::SharedPki();
  struct Case {
    std::string reply;
    bool converted, deleteFlag;
    LProcessResult want;
    bool kept;
  } cases[] = {
      {HttpReply(200, Xml("<photoid>7</photoid>")), true, true, 0, false},
      {HttpReply(200, Xml("<photoid>7</photoid>")), true, false, 0, true},
      {HttpReply(200, Xml("<photoid>7</photoid>")), false, true, 0, true},  // a picture uploaded as it is
      {HttpReply(200, Xml("<err code=\"98\"/>", false)), true, true, 2, true},
      {"", true, true, 2, true},  // no answer
  };
  // Deletion needs three things at once: a converted file, the delete flag and a reply with stat
  // ok. Only the first row has them all; each other row lacks exactly one.
  for (const Case& c : cases) {
    ServiceMock m([&](const MockRequest&) { return c.reply; });
    for (const char* name : {"FlickrAPIURL", "FlickrWebURL"})
      LUserSettingSetString(kLSharingSection, name, m.Base().c_str());
    LUserSettingSetString(kLSharingSection, "FlickrAPIKey", "key");
    LUserSettingSetPassword(kLSharingSection, "FlickrSharedSecret", "sec");
    const std::string file = home + "/upload.avi";
    // The temporary stream closes at the end of this statement, so all 5000 bytes are in the file
    // before the upload reads it.
    std::ofstream(file, std::ios::binary) << std::string(5000, 'v');
    LVideoExportSettings s;
    s.Load("");
    s.iType = kLExportFlickr;
    s.upload.bDeleteFile = c.deleteFlag;
    s.upload.flickr.strAuthToken = "tok";
    snprintf(s.upload.szFilePath, 260, "%s", file.c_str());
    LVideoExportProcessUploadData job(s);
    job.bConvertedFile = c.converted;
    tavio_test::StoppingProcess pi;
    EXPECT_EQ(Process(pi, job), c.want) << pi.error;
    EXPECT_EQ(LFile::TestFileExists(file.c_str()), c.kept) << c.reply;
    // One request in every row, the failed ones included, means the upload is not tried again.
    ASSERT_EQ(m.Count(), 1u);
    EXPECT_NE(m.Requests()[0].body.find("name=\"content_type\"\n\n3\n"), std::string::npos);
    unlink(file.c_str());
  }
}

TEST_F(Export, NothingToUploadForFileTypes) {
  LVideoExportSettings s;
  s.Load("");
  for (int type : {kLExportComputer, kLExportPortable}) {
    s.iType = type;
    LVideoExportProcessUploadData job(s);
    // Set to true beforehand so that the check proves Process clears it, even when the type has
    // nothing to upload.
    job.bReauthorize = true;
    tavio_test::StoppingProcess pi;
    EXPECT_EQ(Process(pi, job), 0);
    EXPECT_FALSE(job.bReauthorize);
  }
}

}  // namespace

}  // namespace net_export_test
