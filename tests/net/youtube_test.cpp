/*
 * Checks the sign-in, channel, category and upload code against a local mock service, after
 * testing the text helpers on plain strings. The fixture installs an in-memory secret store, and
 * Configure points the account, API and upload addresses at a ServiceMock whose handler supplies
 * the raw reply to a request. A test then compares both the function's result and the requests the
 * mock recorded. Settings and cached tokens outlive a single call, so Configure runs once the mock
 * exists and before the call, and teardown wipes both.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/gen/prefsdomain.h"
#include "base/gen/settingcrypt.h"
#include "base/gen/settings.h"
#include "net/sharingconfig.h"
#include "net/youtube.h"
#include "tests/net/service_mock.h"

namespace net_youtube_test {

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

class YouTube : public testing::Test {
 protected:
  tavio_test::MemorySecretStore store;
  void SetUp() override {
    tavio_test::SharedPki();
    // The store goes in before the cache is cleared, because the tokens live in it and the delete
    // has to act on this one.
    LSetSecretStore(&store);
    LGoogleAuthCacheDelete();
  }
  void TearDown() override {
    // The cache is cleared while the store is still installed; the pointer is reset last, before
    // the member it points to is destroyed.
    LGoogleAuthCacheDelete();
    LUserSettingDeleteSection(kLSharingSection);
    LSetSecretStore(nullptr);
  }
  // The client ID, secret and key each hold a character that needs encoding, so requests must show
  // id%201, s%26cret and k%2By. The secret goes through the password call, the rest through plain
  // settings.
  void Configure(ServiceMock& m) {
    for (const char* name : {"YouTubeAccountURL", "YouTubeAPIURL", "YouTubeUploadURL"})
      LUserSettingSetString(kLSharingSection, name, m.Base().c_str());
    LUserSettingSetString(kLSharingSection, "YouTubeClientID", "id 1");
    LUserSettingSetPassword(kLSharingSection, "YouTubeClientSecret", "s&cret");
    LUserSettingSetString(kLSharingSection, "YouTubeAPIKey", "k+y");
  }
};

// The result is 0 while the title says nothing yet, 1 with a code and 2 for a failure. An error
// word beats a code in the same title, and a success without a usable code is a failure too.
TEST(YouTubeText, TitleGivesCodeOrError) {
  struct Case {
    const char* title;
    int want;
    const char* code;
  } cases[] = {
      {"", 0, ""},
      {"Loading", 0, ""},
      {"Success code=4/abc", 1, "4/abc"},
      {"Success error code=4/abc", 2, ""},
      {"Denied error=access_denied", 2, ""},
      {"Success", 2, ""},
      {"Success code=", 2, ""},
      {"Success code=a b", 2, ""},
  };
  for (const Case& c : cases) {
    char code[260] = "x";
    EXPECT_EQ(LGoogleAuthCodeFromTitle(c.title, code), c.want) << c.title;
    EXPECT_STREQ(code, c.code) << c.title;
  }
  // 260 letters need 261 bytes with the terminator, one more than the buffer holds; the result is
  // an error, not a shortened code.
  std::string longTitle = "Success code=" + std::string(260, 'a');
  char code[260];
  EXPECT_EQ(LGoogleAuthCodeFromTitle(longTitle.c_str(), code), 2);
}

// Keywords split at commas, with outer spaces trimmed and empty pieces dropped. Quotes protect a
// comma, so five commas give three tags.
TEST(YouTubeText, KeywordsAndTags) {
  LList<LStringListable> tags;
  LYouTubeSplitKeywords("a, b , \"c,d\",,", tags);
  std::vector<std::string> got;
  for (LStringListable* t = tags.pFirst; t; t = t->pNext) got.push_back(t->sz);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c,d"}));
  LStringLongTemplate<char> out;
  LYouTubeTagValuePrepare(out, "a<b>&\"c\"");
  EXPECT_STREQ(out.GetText(), "a&lt;b&gt;&amp;&quot;c&quot;");
  EXPECT_EQ(LYouTubeTagGetPreparedLength("<"), 4u);
}

// The header name matches in any letter case but only as a whole, so X-Location is not taken for
// it. Spaces around the value are trimmed; a space within it or an http address is refused.
TEST(YouTubeText, LocationHeader) {
  struct Case {
    const char* headers;
    bool ok;
    std::string url;
  } cases[] = {
      {"Content-Length: 0\r\nLocation: https://h/u?id=1\r\n", true, "https://h/u?id=1"},
      {"location:https://h/x\r\n", true, "https://h/x"},
      {"LOCATION:   https://h/y  \r\n", true, "https://h/y"},
      {"Location: http://h/u\r\n", false, ""},
      {"Location: https://h/a b\r\n", false, ""},
      {"X-Location: https://h/u\r\n", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string url;
    EXPECT_EQ(LYouTubeFindLocation(c.headers, url), c.ok) << c.headers;
    EXPECT_EQ(url, c.url) << c.headers;
  }
  std::string longUrl = "https://h/" + std::string(5000, 'u');
  std::string url;
  EXPECT_TRUE(LYouTubeFindLocation(("Location: " + longUrl + "\r\n").c_str(), url));
  EXPECT_EQ(url, longUrl);
}

// Text before the first brace is skipped. An entry that is not assignable is left out of both
// lists, which keeps them parallel: Music is second in titles and its id 10 is second in ids.
TEST(YouTubeText, Categories) {
  LList<LStringListable> ids, titles;
  EXPECT_TRUE(LYouTubeReadCategories(
      "junk {\"items\":[{\"id\":\"1\",\"snippet\":{\"assignable\":true,\"title\":\"Film\"}},"
      "{\"id\":\"2\",\"snippet\":{\"assignable\":false,\"title\":\"Hidden\"}},"
      "{\"id\":\"10\",\"snippet\":{\"assignable\":true,\"title\":\"Music\"}}]}",
      ids, titles));
  std::vector<std::string> got;
  for (LStringListable* t = titles.pFirst; t; t = t->pNext) got.push_back(t->sz);
  EXPECT_EQ(got, (std::vector<std::string>{"Film", "Music"}));
  EXPECT_STREQ(ids.pFirst->pNext->sz, "10");
  const char* failing[] = {
      "{\"items\":[{\"snippet\":{\"assignable\":true,\"title\":\"A\"}}]}",
      "{\"items\":[{\"id\":\"1\"}]}",
      "{\"items\":[{\"id\":\"1\",\"snippet\":{\"assignable\":true,\"title\":\"\"}}]}",
      "{\"items\":{}}",
      "no brace",
  };
  for (const char* text : failing) EXPECT_FALSE(LYouTubeReadCategories(text, ids, titles)) << text;
}

TEST_F(YouTube, NotConfiguredStopsBeforeConnecting) {
  ServiceMock m([](const MockRequest&) { return HttpReply(200, "{}"); });
  struct Case {
    const char* label;
    std::function<void()> set;
  } cases[] = {
      {"no secret", [&] { LSettingDeletePassword(kLSharingSection, "YouTubeClientSecret"); }},
      {"no id", [&] { LUserSettingSetString(kLSharingSection, "YouTubeClientID", ""); }},
      {"http", [&] {
         // Keeps the mock's port, the text after the last colon, so a client that accepted http
         // would reach the mock and be counted below.
         LUserSettingSetString(kLSharingSection, "YouTubeAccountURL",
                               ("http://localhost:" + m.Base().substr(m.Base().rfind(':') + 1)).c_str());
       }},
      {"path", [&] { LUserSettingSetString(kLSharingSection, "YouTubeAPIURL", (m.Base() + "/x").c_str()); }},
  };
  for (const Case& c : cases) {
    Configure(m);
    c.set();
    tavio_test::StoppingProcess pi;
    EXPECT_EQ(LGoogleAuthExchangeCode(pi, "code", LYouTubeScope().c_str()), 2) << c.label;
    EXPECT_EQ(pi.error, "Uploading to YouTube is not configured (see Sharing in the README).") << c.label;
  }
  // Counts connections, not requests: the configuration has to be rejected before a socket to the
  // service is even opened.
  EXPECT_EQ(m.Connections(), 0);
}

TEST_F(YouTube, SignInExchangeStoresTokensOutsideTheSettingsFile) {
  ServiceMock m([](const MockRequest& q) {
    if (q.Path() == "/o/oauth2/token")
      return HttpReply(200, "{\"access_token\":\"AT-secret-1\",\"refresh_token\":\"RT-secret-2\"}");
    return HttpReply(404, "");
  });
  Configure(m);
  const std::string scope = LYouTubeScope();
  // The two scopes are joined by a bare plus. The page address encodes each scope on its own and
  // keeps that plus, since encoding the joined text would turn it into %2B and merge the two.
  EXPECT_EQ(scope, m.Base() + "/auth/youtube+" + m.Base() + "/auth/youtube.upload");
  LYouTubeConfig c;
  ASSERT_TRUE(LYouTubeGetConfig(c));
  EXPECT_EQ(LGoogleAuthPageURL(c, scope.c_str()),
            m.Base() + "/o/oauth2/auth?client_id=id%201&redirect_uri=urn%3Aietf%3Awg%3Aoauth%3A2.0%3Aoob"
                       "&response_type=code&include_granted_scopes=true&scope=" +
                LSharingEncode((m.Base() + "/auth/youtube").c_str()) + "+" +
                LSharingEncode((m.Base() + "/auth/youtube.upload").c_str()));
  EXPECT_FALSE(LGoogleAuthCacheScopesDoesInclude(scope.c_str()));
  tavio_test::StoppingProcess pi;
  EXPECT_EQ(LGoogleAuthExchangeCode(pi, "4/a&b", scope.c_str()), 0) << pi.error;
  auto requests = m.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].body,
            "code=4%2Fa%26b&client_id=id%201&client_secret=s%26cret&redirect_uri=urn%3Aietf%3Awg%3Aoauth%3A2.0%3Aoob"
            "&grant_type=authorization_code");
  LStringLongTemplate<char> token;
  EXPECT_TRUE(LGoogleAuthCacheAccessTokenGet(token));
  EXPECT_STREQ(token.GetText(), "AT-secret-1");
  EXPECT_TRUE(LGoogleAuthCacheScopesDoesInclude(scope.c_str()));
  EXPECT_TRUE(LGoogleAuthCacheScopesDoesInclude(""));
  EXPECT_EQ(store.items.size(), 3u);  // the client secret and two tokens
  const std::string settings = FileText(LSettingGetDomain().GetPath());
  for (const char* secret : {"AT-secret-1", "RT-secret-2", "s&cret", "s%26cret"})
    EXPECT_EQ(settings.find(secret), std::string::npos) << secret;
  // Deleting the cache drops both tokens and the granted scope but leaves the client secret, so
  // the store goes from 3 items to 1.
  LGoogleAuthCacheDelete();
  EXPECT_FALSE(LGoogleAuthCacheAccessTokenGet(token));
  EXPECT_FALSE(LGoogleAuthCacheScopesDoesInclude(scope.c_str()));
  EXPECT_EQ(store.items.size(), 1u);
}

// A 200 reply must carry both tokens to be valid; a 400 or an empty reply gives the request error
// instead. Either way no access token reaches the cache.
TEST_F(YouTube, BadTokenRepliesFail) {
  struct Case {
    std::string reply;
    const char* error;
  } cases[] = {
      {HttpReply(200, "{\"access_token\":\"a\"}"), "Tokens were not valid"},
      {HttpReply(200, "not json"), "Tokens were not valid"},
      {HttpReply(400, "{\"error\":\"invalid_grant\"}"), "Unable to post authorization request."},
      {"", "Unable to post authorization request."},
  };
  for (const Case& c : cases) {
    ServiceMock m([&](const MockRequest&) { return c.reply; });
    Configure(m);
    tavio_test::StoppingProcess pi;
    EXPECT_EQ(LGoogleAuthExchangeCode(pi, "c", LYouTubeScope().c_str()), 2) << c.error;
    EXPECT_EQ(pi.error, c.error);
    LStringLongTemplate<char> token;
    EXPECT_FALSE(LGoogleAuthCacheAccessTokenGet(token));
  }
}

// A refresh needs a cached grant that includes the YouTube scope. Without one it returns 2 and
// sends nothing, as the unchanged request counts show.
TEST_F(YouTube, RefreshNeedsTheScopeAndSendsTheRefreshToken) {
  ServiceMock m([](const MockRequest& q) {
    // Exchange and refresh share this handler and differ by grant type. The refresh reply has no
    // refresh token, which is accepted here although a code exchange would reject it.
    if (q.body.find("grant_type=authorization_code") != std::string::npos)
      return HttpReply(200, "{\"access_token\":\"A1\",\"refresh_token\":\"R/1\"}");
    return HttpReply(200, "{\"access_token\":\"A2\"}");
  });
  Configure(m);
  tavio_test::StoppingProcess pi;
  EXPECT_EQ(LYouTubeAuthRefresh(pi), 2);
  EXPECT_EQ(m.Count(), 0u);
  ASSERT_EQ(LGoogleAuthExchangeCode(pi, "c", "other-scope"), 0);
  EXPECT_EQ(LYouTubeAuthRefresh(pi), 2);  // granted another scope only
  EXPECT_EQ(m.Count(), 1u);
  ASSERT_EQ(LGoogleAuthExchangeCode(pi, "c", LYouTubeScope().c_str()), 0);
  EXPECT_EQ(LYouTubeAuthRefresh(pi), 0);
  auto requests = m.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].body, "refresh_token=R%2F1&client_id=id%201&client_secret=s%26cret&grant_type=refresh_token");
  LStringLongTemplate<char> token;
  LGoogleAuthCacheAccessTokenGet(token);
  EXPECT_STREQ(token.GetText(), "A2");
}

// Only a 200 reply with a linked item counts as a channel. The 401 case carries a linked item to
// show that the status decides.
TEST_F(YouTube, ChannelCheck) {
  struct Case {
    std::string reply;
    bool want;
  } cases[] = {
      {HttpReply(200, "{\"items\":[{\"status\":{\"isLinked\":true}}]}"), true},
      {HttpReply(200, "{\"items\":[{\"status\":{\"isLinked\":false}}]}"), false},
      {HttpReply(200, "{\"items\":[]}"), false},
      {HttpReply(401, "{\"items\":[{\"status\":{\"isLinked\":true}}]}"), false},
      {HttpReply(200, "{bad"), false},
  };
  for (const Case& c : cases) {
    ServiceMock m([&](const MockRequest&) { return c.reply; });
    Configure(m);
    // Writing the token straight into the cache spares a sign-in, so the mock sees one request.
    LUserSettingSetPassword("GoogleAuthCache", "AccessToken", "tok");
    tavio_test::StoppingProcess pi;
    EXPECT_EQ(LYouTubeCheckForChannel(pi), c.want) << c.reply;
    auto requests = m.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/youtube/v3/channels?part=status&mine=true&key=k%2By");
    EXPECT_EQ(requests[0].Header("Authorization"), "Bearer tok");
  }
}

TEST_F(YouTube, CategoryThreadFillsTheLists) {
  ServiceMock m([](const MockRequest&) {
    return HttpReply(200, "{\"items\":[{\"id\":\"7\",\"snippet\":{\"assignable\":true,\"title\":\"Seven\"}}]}");
  });
  Configure(m);
  LYouTubeGetCategoriesThread thread;
  thread.StartSame();
  // The lists are filled by the thread object's run, so they are read only after it has stopped.
  thread.WaitToStop();
  ASSERT_NE(thread.listIDs.pFirst, nullptr);
  EXPECT_STREQ(thread.listIDs.pFirst->sz, "7");
  EXPECT_STREQ(thread.listTitles.pFirst->sz, "Seven");
  EXPECT_EQ(m.Requests()[0].target, "/youtube/v3/videoCategories?part=snippet&regionCode=US&key=k%2By");
}

struct UploadCase {
  const char* label;
  std::string startReply;  // "%L" becomes the mock's upload address
  int putStatus;
  LProcessResult want;
  bool putExpected;
};

// An upload takes two requests: a POST with the metadata, whose reply names a session address,
// then a PUT of the file to that address. A failed first step must prevent the second.
TEST_F(YouTube, Upload) {
  const std::string path = tavio_test::HomeFolder() + "/clip.mp4";
  std::string content;
  // The i / 251 term keeps the pattern from repeating every 256 bytes, so lost or swapped blocks
  // show: byte 0 is 0, but byte 256 is 1793 cut to 1.
  for (int i = 0; i < 300000; ++i) content += static_cast<char>(i * 7 + i / 251);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // upload reads it.
  std::ofstream(path, std::ios::binary) << content;
  // The "kept open" reply has no Content-Length, so the client has to go on from the headers
  // alone. The "start refused" case offers a valid address with a 401, and the "plain location"
  // case an http address; neither may lead to a PUT.
  UploadCase cases[] = {
      {"done", "HTTP/1.1 200 OK\r\nlocation: %L\r\nContent-Length: 0\r\n\r\n", 200, 0, true},
      {"kept open", "HTTP/1.1 200 OK\r\nLOCATION: %L\r\n\r\n", 201, 0, true},
      {"refused token", "HTTP/1.1 200 OK\r\nLocation: %L\r\nContent-Length: 0\r\n\r\n", 401, 2, true},
      {"start refused", "HTTP/1.1 401 No\r\nLocation: %L\r\nContent-Length: 0\r\n\r\n", 200, 2, false},
      {"no location", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200, 2, false},
      {"plain location", "HTTP/1.1 200 OK\r\nLocation: http://localhost/x\r\nContent-Length: 0\r\n\r\n", 200, 2,
       false},
      {"no reply", "", 200, 2, false},
  };
  for (const UploadCase& c : cases) {
    // Declared before it is filled because the handler captures it by reference and asks it for
    // its address, which exists only once the mock is built.
    std::unique_ptr<ServiceMock> m;
    m = std::make_unique<ServiceMock>([&](const MockRequest& q) -> std::string {
      if (q.method == "PUT") return HttpReply(c.putStatus, "{}");
      std::string r = c.startReply;
      size_t at = r.find("%L");
      if (at != std::string::npos) r.replace(at, 2, m->Base() + "/upload/session?id=9");
      return r;
    });
    Configure(*m);
    ProcessDataUploadYouTube d;
    d.strAccessToken = "tok";
    d.strPath = path.c_str();
    d.strTitle = "T<1>";
    d.strDescription = "D & E";
    d.strKeywords = "a, b , \"c,d\"";
    d.strCategoryID = "22";
    d.bPrivate = true;
    tavio_test::StoppingProcess pi;
    EXPECT_EQ(Process(pi, d), c.want) << c.label;
    auto requests = m->Requests();
    ASSERT_GE(requests.size(), 1u) << c.label;
    const MockRequest& start = requests[0];
    EXPECT_EQ(start.method, "POST");
    EXPECT_EQ(start.target, "/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status");
    EXPECT_EQ(start.Header("Authorization"), "Bearer tok");
    EXPECT_EQ(start.Header("X-Upload-Content-Length"), std::to_string(content.size()));
    EXPECT_EQ(start.Header("X-Upload-Content-Type"), "video/*");
    EXPECT_EQ(start.body,
              "{\"snippet\":{\"title\":\"T&lt;1&gt;\",\"description\":\"D &amp; E\",\"tags\":[\"a\",\"b\",\"c,d\"],"
              "\"categoryId\":\"22\"},\"status\":{\"privacyStatus\":\"private\"}}");
    ASSERT_EQ(requests.size(), c.putExpected ? 2u : 1u) << c.label;
    if (c.putExpected) {
      const MockRequest& put = requests[1];
      EXPECT_EQ(put.method, "PUT");
      EXPECT_EQ(put.target, "/upload/session?id=9");
      EXPECT_EQ(put.Header("Authorization"), "Bearer tok");
      EXPECT_EQ(put.Header("Content-Type"), "video/*");
      size_t first = put.head.find("Content-Type");
      EXPECT_EQ(put.head.find("Content-Type", first + 1), std::string::npos);
      // Compared inside EXPECT_TRUE so that a mismatch does not print 300000 binary bytes.
      EXPECT_TRUE(put.body == content) << c.label;
    }
    EXPECT_EQ(pi.error.find("tok"), std::string::npos);
  }
  remove(path.c_str());
}

}  // namespace

}  // namespace net_youtube_test
