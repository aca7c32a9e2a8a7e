// "Upload files" and the sharing-service panels on the X server, against the
// loopback mocks; their screenshots in the gallery.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "base/gen/file.h"
#include "base/gen/settingcrypt.h"
#include "base/gen/settings.h"
#include "gui/qt/window.h"
#include "net/sharingconfig.h"
#include "net/uploaddialog.h"
#include "net/youtube.h"
#include "tests/gui/x11/gallery.h"
#include "tests/net/service_mock.h"
#include "tests/common/bounded_wait.h"

namespace net_export_upload_dialog_test {

using tavio_test::HttpReply;
using tavio_test::MockRequest;
using tavio_test::ServiceMock;

namespace {

// Turns the event loop 20 times, for at most about 10 ms each, without waiting for any particular
// condition. Where there is a condition to wait for, PumpUntil is used.
void Settle() {
  for (int j = 0; j < 20; ++j) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs step on the upload dialog once it is up.
void WhenUp(const std::function<void(LUploadDialog*)>& step, tavio_test::Deadline until = tavio_test::Deadline()) {
  // Must be scheduled before Open, which blocks until the dialog closes. It looks again every 20
  // ms until the dialog runs and has its panel. Step and deadline are captured by value because
  // WhenUp returns at once, and passing the same deadline on makes the limit cover all the
  // attempts together.
  QTimer::singleShot(20, [step, until] {
    auto* d = dynamic_cast<LUploadDialog*>(LWindow::GetThisProperty(LApplication::GetFrontMostModalWindow()));
    if (!d || !d->bRunning || !d->pPanel) {
      until.Check("the upload dialog did not come up");
      return WhenUp(step, until);
    }
    Settle();
    step(d);
  });
}

// Turns the event loop until done answers true; false when it has not within
// the time a window or a reply of the loopback mocks needs on a loaded machine.
[[nodiscard]] bool PumpUntil(const std::function<bool()>& done) {
  const tavio_test::Deadline until;
  while (!done()) {
    if (until.Expired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The pause keeps the loop from using a full processor while it waits for a reply.
    usleep(10000);
  }
  return true;
}

std::string FileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Every file under folder with its content.
void ReadTree(const std::string& folder, std::map<std::string, std::string>& out) {
  // A folder that cannot be opened adds nothing to the map.
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // Without this the recursion would go into the folder itself and its parent.
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      ReadTree(path, out);
    else
      out[path] = FileText(path);
  }
  closedir(d);
}

// Follows the XDG rule: the environment variable if it is set, otherwise .config in the home
// folder.
std::string ConfigFolder() {
  const char* c = getenv("XDG_CONFIG_HOME");
  return c ? c : tavio_test::HomeFolder() + "/.config";
}

// Tests depend on both order and ids: the first entry is the fallback for an unknown id, index 1
// must give id 10, and id 22 must show "People & Blogs".
const char* const kCategories =
    "{\"items\":[{\"id\":\"1\",\"snippet\":{\"assignable\":true,\"title\":\"Film & Animation\"}},"
    "{\"id\":\"10\",\"snippet\":{\"assignable\":true,\"title\":\"Music\"}},"
    "{\"id\":\"22\",\"snippet\":{\"assignable\":true,\"title\":\"People & Blogs\"}}]}";

class UploadDialogX11 : public testing::Test {
 protected:
  tavio_test::MemorySecretStore store;
  std::unique_ptr<ServiceMock> mock;
  void SetUp() override {
    tavio_test::SharedPki();
    LSetSecretStore(&store);
    LGoogleAuthCacheDelete();
    LUserSettingDeleteSection(kLExportSection);
    // Serves the category list and both token requests; anything else gets a 404. A code exchange
    // returns A1 and a refresh returns A2, so a test can tell which of them a token came from.
    mock = std::make_unique<ServiceMock>([](const MockRequest& q) {
      if (q.Path() == "/youtube/v3/videoCategories") return HttpReply(200, kCategories);
      if (q.body.find("grant_type=authorization_code") != std::string::npos)
        return HttpReply(200, "{\"access_token\":\"A1\",\"refresh_token\":\"R1\"}");
      if (q.body.find("grant_type=refresh_token") != std::string::npos)
        return HttpReply(200, "{\"access_token\":\"A2\"}");
      return HttpReply(404, "");
    });
    for (const char* name : {"YouTubeAccountURL", "YouTubeAPIURL", "YouTubeUploadURL"})
      LUserSettingSetString(kLSharingSection, name, mock->Base().c_str());
    LUserSettingSetString(kLSharingSection, "YouTubeClientID", "id");
    LUserSettingSetPassword(kLSharingSection, "YouTubeClientSecret", "secret");
    LUserSettingSetString(kLSharingSection, "YouTubeAPIKey", "key");
  }
  void TearDown() override {
    mock.reset();
    LGoogleAuthCacheDelete();
    LUserSettingDeleteSection(kLExportSection);
    // Removes the mock's addresses and keys, so that later tests do not try to reach a server that
    // has gone.
    LUserSettingDeleteSection(kLSharingSection);
    LSetSecretStore(nullptr);
  }
  // Signs in against the mock, so that a refresh succeeds.
  void SignIn() {
    LProcessInterfaceVoid pi;
    ASSERT_EQ(LGoogleAuthExchangeCode(pi, "c", LYouTubeScope().c_str()), 0);
  }
};

}  // namespace

TEST_F(UploadDialogX11, EachPanelOpensPressedByTheTypeAndCancelChangesNothing) {
  // The computer type has no panel of its own here, and the dialog is expected to open with the
  // photo service's button pressed. It gets no screenshot, hence the null name.
  const struct {
    int type;
    int button;
    const char* name;
  } cases[] = {
      {kLExportYouTube, LVideoExportPanelUpload::kYouTube, "LUploadDialog-YouTube"},
      {kLExportFacebook, LVideoExportPanelUpload::kFacebook, "LUploadDialog-Facebook"},
      {kLExportFlickr, LVideoExportPanelUpload::kFlickr, "LUploadDialog-Flickr"},
      {kLExportComputer, LVideoExportPanelUpload::kFlickr, nullptr},
  };
  for (const auto& c : cases) {
    LVideoExportSettings s;
    s.Load("clip");
    s.iType = c.type;
    snprintf(s.upload.youtube.szCategoryID, 260, "%s", "22");
    // Saved before the snapshot is taken, so a difference between the two snapshots can come only
    // from the dialog.
    s.Save();
    std::map<std::string, std::string> before, after;
    ReadTree(ConfigFolder(), before);
    const std::string pathBefore = s.upload.szFilePath;
    QImage shot;
    bool pressed = false, shown = false, others = true;
    std::string caption, category;
    WhenUp([&](LUploadDialog* d) {
      LVideoExportPanelUpload& p = *d->pPanel;
      pressed = p.IsCoolButtonDown(c.button);
      LEmbeddedWindow* panels[] = {&p.panelYoutube, &p.panelFacebook, &p.panelFlickr};
      // Relies on the button ids being consecutive in the same order as the panels array.
      const int index = c.button - LVideoExportPanelUpload::kYouTube;
      shown = panels[index]->IsWindowVisible();
      for (int i = 0; i < 3; ++i)
        if (i != index && panels[i]->IsWindowVisible()) others = false;
      char text[300];
      d->GetCaption(text, sizeof text);
      caption = text;
      if (c.type == kLExportYouTube) {
        // The list is filled from the service's reply, and the control is enabled only then.
        // Reading it sooner would find no category.
        EXPECT_TRUE(PumpUntil([&] { return p.panelYoutube.IsControlEnabled(LVideoExportPanelYoutube::kCategory); }));
        char chosen[260] = {};
        p.panelYoutube.PDLGetText(LVideoExportPanelYoutube::kCategory, chosen);
        category = chosen;
      }
      if (c.name) shot = GalleryShoot(d->hwndDlg, c.name);
      d->SendCommand(static_cast<int>(kLCommandCancel));
    });
    // Cancel makes Open return false. The lambda above has run by the time it returns, so the
    // captured results can be checked.
    EXPECT_FALSE(LUploadDialog(s).Open(nullptr, "clip.mp4"));
    EXPECT_TRUE(pressed) << c.type;
    EXPECT_TRUE(shown) << c.type;
    EXPECT_TRUE(others) << c.type;
    EXPECT_EQ(caption, "Upload  clip.mp4");
    if (c.type == kLExportYouTube) {
      EXPECT_EQ(category, "People & Blogs");
    }
    if (c.name) {
      EXPECT_FALSE(shot.isNull()) << c.name;
    }
    EXPECT_EQ(s.iType, c.type);
    EXPECT_EQ(std::string(s.upload.szFilePath), pathBefore);
    ReadTree(ConfigFolder(), after);
    EXPECT_EQ(before, after) << c.type;
  }
}

TEST_F(UploadDialogX11, AStoredCategoryNotInTheListSelectsTheFirst) {
  LVideoExportSettings s;
  s.Load("");
  s.iType = kLExportYouTube;
  snprintf(s.upload.youtube.szCategoryID, 260, "%s", "99");
  std::string category;
  WhenUp([&](LUploadDialog* d) {
    LVideoExportPanelYoutube& y = d->pPanel->panelYoutube;
    EXPECT_TRUE(PumpUntil([&] { return y.IsControlEnabled(LVideoExportPanelYoutube::kCategory); }));
    char chosen[260] = {};
    y.PDLGetText(LVideoExportPanelYoutube::kCategory, chosen);
    category = chosen;
    d->SendCommand(static_cast<int>(kLCommandCancel));
  });
  EXPECT_FALSE(LUploadDialog(s).Open(nullptr, "a.mp4"));
  EXPECT_EQ(category, "Film & Animation");
}

TEST_F(UploadDialogX11, VideoServiceFieldsAreCheckedThenStored) {
  SignIn();
  LVideoExportSettings s;
  s.Load("");
  s.iType = kLExportYouTube;
  // 4998 bytes plus a two-byte character make 5000. The stored text is expected to be the 4998 d's
  // alone: the character is dropped whole and not cut in half.
  const std::string description = std::string(4998, 'd') + "\xc3\xa9";  // é across byte 4999
  struct Case {
    std::string title, description, keywords;
    bool ok;
  } cases[] = {
      {"", "d", "", false},
      {"a<b", "d", "", false},
      {std::string(90, 't') + "&&&&&", "d", "", false},  // 115 encoded
      {"t", "", "", false},
      {"t", "  ", "", false},
      {"t", "a>b", "", false},
      {"t", "d", "a, bb ,cc", false},
      {"t", "d", "say \"hi\"", false},
      {"t", "d", std::string(31, 'k'), false},
      {"Title", description, "bb ,cc", true},
  };
  std::vector<bool> results;
  WhenUp([&](LUploadDialog* d) {
    LVideoExportPanelYoutube& y = d->pPanel->panelYoutube;
    EXPECT_TRUE(PumpUntil([&] { return y.IsControlEnabled(LVideoExportPanelYoutube::kCategory); }));
    // Index 1 is "Music", so id 10 must be stored at the end.
    y.PDLSetCurSel(LVideoExportPanelYoutube::kCategory, 1);
    for (const Case& c : cases) {
      y.SetText(LVideoExportPanelYoutube::kTitle, c.title.c_str());
      y.SetText(LVideoExportPanelYoutube::kDescription, c.description.c_str());
      y.SetText(LVideoExportPanelYoutube::kKeywords, c.keywords.c_str());
      // Bad input goes straight to the panel's SaveSettings, so the result can be noted while the
      // dialog stays open. Only the last case is sent through OK, which closes it.
      if (!c.ok) {
        LVideoExportSettings::tagUpload::tagYoutube out;
        results.push_back(y.SaveSettings(out));
        continue;
      }
      d->SendCommand(static_cast<int>(kLCommandOk));
      return;
    }
  });
  const bool accepted = LUploadDialog(s).Open(nullptr, "a.mp4");
  EXPECT_TRUE(accepted);
  // Makes sure that all nine bad cases ran; an empty list would pass the loop below unnoticed.
  ASSERT_EQ(results.size(), 9u);
  for (size_t i = 0; i < results.size(); ++i) EXPECT_FALSE(results[i]) << i;
  EXPECT_EQ(s.iType, kLExportYouTube);
  EXPECT_STREQ(s.upload.youtube.szTitle, "Title");
  EXPECT_EQ(std::string(s.upload.youtube.szDescription), std::string(4998, 'd'));
  EXPECT_STREQ(s.upload.youtube.szKeywords, "bb,cc");
  EXPECT_STREQ(s.upload.youtube.szCategoryID, "10");
  // A2 shows that the token came from a refresh when the dialog was accepted, not from the
  // exchange in SignIn.
  EXPECT_STREQ(s.upload.youtube.strAccessToken.GetText(), "A2");
  EXPECT_STREQ(s.upload.youtube.szPreset, "");
  const std::string path = s.upload.szFilePath;
  EXPECT_EQ(path.substr(path.size() - 4), ".flv");
}

TEST_F(UploadDialogX11, PhotoPanelNeedsATokenThenWritesATemporaryAviPath) {
  LVideoExportSettings s;
  s.Load("");
  s.iType = kLExportFlickr;
  s.upload.flickr.bPublic = false;
  s.upload.flickr.bFriend = false;
  s.upload.flickr.bFamily = false;
  bool refused = true, friends = false, family = false, friendsEnabled = false;
  WhenUp([&](LUploadDialog* d) {
    LVideoExportPanelFlickr& f = d->pPanel->panelFlickr;
    LVideoExportSettings::tagUpload::tagFlickr out;
    // With no token yet, the panel has to refuse.
    refused = !f.SaveSettings(out);
    // Going to everyone and back to selected must tick both friends and family and enable them,
    // although the settings started with both off.
    f.SendCommand(LVideoExportPanelFlickr::kEveryone);
    f.SendCommand(LVideoExportPanelFlickr::kSelected);
    Settle();
    friends = f.GetCheck(LVideoExportPanelFlickr::kFriends);
    family = f.GetCheck(LVideoExportPanelFlickr::kFamily);
    friendsEnabled = f.IsControlEnabled(LVideoExportPanelFlickr::kFriends);
    f.flickr.strAuthToken = "tok";
    // 258 bytes plus a two-byte character. The title is expected to keep just the 258 p's, again
    // without half a character at the end.
    f.SetText(LVideoExportPanelFlickr::kTitle, (std::string(258, 'p') + "\xc3\xa9").c_str());
    d->SendCommand(static_cast<int>(kLCommandOk));
  });
  EXPECT_TRUE(LUploadDialog(s).Open(nullptr, "b.mp4"));
  EXPECT_TRUE(refused);
  EXPECT_TRUE(friends && family && friendsEnabled);
  EXPECT_EQ(s.iType, kLExportFlickr);
  EXPECT_STREQ(s.upload.flickr.strAuthToken.GetText(), "tok");
  EXPECT_EQ(std::string(s.upload.flickr.szTitle), std::string(258, 'p'));
  EXPECT_FALSE(s.upload.flickr.bPublic);
  EXPECT_TRUE(s.upload.flickr.bFriend && s.upload.flickr.bFamily);
  const std::string path = s.upload.szFilePath;
  EXPECT_EQ(path.substr(path.size() - 4), ".avi");
  char temp[260];
  LFile::GetTempFolder(temp);
  // rfind with position 0 tests for a prefix: the path must begin with the temporary folder.
  EXPECT_EQ(path.rfind(temp, 0), 0u) << path;
}

TEST(SharingText, KeywordsAndDescription) {
  // The last field holds the cleaned keywords when ok is true and the error message otherwise.
  // Spaces around a keyword go, inner runs shrink to one and empty entries vanish, so "  bb   x ,,
  // cc  " becomes "bb x,cc". Length is measured on the encoded text, so "&" passes while "a" is
  // too short.
  struct Case {
    const char* text;
    bool ok;
    const char* out;
  } cases[] = {
      {"bb ,cc", true, "bb,cc"},
      {"  bb   x ,, cc  ", true, "bb x,cc"},
      {"", true, ""},
      {"a, bb ,cc", false, "Keyword is too short: a"},
      {"bb,&", true, "bb,&"},  // & encodes to five characters
      {"bb, 0123456789012345678901234567890", false,
       "Keyword is too long: '0123456789012345678901234567890'\nAll keywords should be ',' separated"},
  };
  for (const Case& c : cases) {
    LStringLongTemplate<char> out, message;
    EXPECT_EQ(LYouTubePrepareKeywords(c.text, out, message), c.ok) << c.text;
    EXPECT_STREQ(c.ok ? out.GetText() : message.GetText(), c.out) << c.text;
  }
  std::string many;
  // Ten keywords of 8 characters and fifty of 9, each with a comma, come to 590 characters. Each
  // one alone has an acceptable length, so only the total can be refused.
  for (int i = 0; i < 60; ++i) many += "keyword" + std::to_string(i) + ",";
  LStringLongTemplate<char> out, message;
  EXPECT_FALSE(LYouTubePrepareKeywords(many.c_str(), out, message));
  EXPECT_STREQ(message.GetText(), "Total length of keywords is too long");

  // Outer spaces are removed, and inner runs are halved, rounding up, not reduced to one: two
  // spaces become one, three become two and four become two.
  struct Text {
    const char* in;
    const char* out;
  } texts[] = {{"  a  b   c  ", "a b  c"}, {"", ""}, {"a b", "a b"}, {"a    b", "a  b"}};
  for (const Text& t : texts) {
    LStringLongTemplate<char> d;
    LYouTubeCondenseDescription(t.in, d);
    EXPECT_STREQ(d.GetText(), t.out) << t.in;
  }
}

}  // namespace net_export_upload_dialog_test
