/*
 * Runs Facebook uploads from a file on disk to a loopback mock and checks the text helpers around
 * them by table. The fixture writes a 1000 byte clip, Configure points the service addresses at
 * the mock, and Upload fills in the upload data and runs Process. A video leads to a start
 * request, one transfer request for each range the replies name, and a finish request; a picture
 * goes in a single request. Configure has to run again for each new mock, because the stored
 * addresses belong to the one before.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "base/gen/settingcrypt.h"
#include "base/gen/settings.h"
#include "net/facebook.h"
#include "net/httpsrequest.h"
#include "net/sharingconfig.h"
#include "tests/net/service_mock.h"

namespace net_facebook_test {

using tavio_test::HttpReply;
using tavio_test::MockRequest;
using tavio_test::ServiceMock;

namespace {

// The content of a named part of the layer's multipart body.
std::string Part(const std::string& body, const std::string& name) {
  // The content begins after the blank line that ends the part's headers and stops before the line
  // break of the next boundary, so line breaks inside the data stay in the result. A name not
  // found gives (none), which differs from an empty part.
  size_t at = body.find("name=\"" + name + "\"");
  if (at == std::string::npos) return "(none)";
  at = body.find("\r\n\r\n", at);
  size_t end = body.find(std::string("\r\n--") + kLHTTPBoundary, at + 4);
  return body.substr(at + 4, end - at - 4);
}

class Facebook : public testing::Test {
 protected:
  tavio_test::MemorySecretStore store;
  std::string path;
  std::string content;
  void SetUp() override {
    tavio_test::SharedPki();
    LSetSecretStore(&store);
    path = tavio_test::HomeFolder() + "/clip.MOV";
    // The alphabet alone repeats every 26 bytes, so a chunk read from a wrong place could still
    // match. Adding i / 100 breaks that: byte 260 is c, not a like byte 0.
    for (int i = 0; i < 1000; ++i) content += static_cast<char>('a' + i % 26 + i / 100);
    std::ofstream(path, std::ios::binary) << content;
  }
  void TearDown() override {
    remove(path.c_str());
    LUserSettingDeleteSection(kLSharingSection);
    LSetSecretStore(nullptr);
  }
  void Configure(ServiceMock& m) {
    // All three addresses lead to one mock, so its request list shows the full order of calls. The
    // space in the app ID is there to be seen as %20 in the page address.
    for (const char* name : {"FacebookWebURL", "FacebookGraphURL", "FacebookVideoGraphURL"})
      LUserSettingSetString(kLSharingSection, name, m.Base().c_str());
    LUserSettingSetString(kLSharingSection, "FacebookAppID", "9 1");
  }
  LProcessResult Upload(tavio_test::StoppingProcess& pi, const std::string& file, bool* refused = nullptr) {
    LProcessDataUploadFacebook d;
    d.strPath = file.c_str();
    // The ampersands would split a form body if they were sent raw: tok&1 has to appear as tok%261
    // there, but unchanged in a multipart part.
    d.strAccessToken = "tok&1";
    d.strTitle = "My clip";
    d.strDescription = "a&b";
    d.nPrivacy = 3;
    LProcessResult r = Process(pi, d);
    if (refused) *refused = d.bTokenRefused;
    return r;
  }
};

TEST(FacebookText, TokenFromAddress) {
  const char* success = "https://w/connect/login_success.html";
  struct Case {
    const char* address;
    bool done;
    const char* token;
  } cases[] = {
      {"", false, ""},
      {"https://w/dialog/oauth?x=1", false, ""},
      {"https://w/connect/login_success.html#access_token=abc&expires_in=5183", true, "abc"},
      {"https://w/connect/login_success.html#access_token=a%2Bb", true, "a+b"},
      {"https://w/connect/login_success.html#error=denied", true, ""},
      {"https://w/connect/login_success.html#access_token=a%0Ab", true, ""},
      {"https://w/login_error.php?code=1", true, ""},
      {"https://other/connect/login_success.html#access_token=abc", false, ""},
  };
  // Done and token are separate answers: a denied login or an error page ends the login with an
  // empty token. The escape %2B is decoded to a plus sign, while a token that decodes to a line
  // break is dropped. The x put in beforehand proves the buffer is cleared even when the address
  // is not final.
  for (const Case& c : cases) {
    char token[260] = "x";
    EXPECT_EQ(LFacebookTokenFromAddress(c.address, success, token), c.done) << c.address;
    EXPECT_STREQ(token, c.token) << c.address;
  }
  // 300 characters do not fit the 260 byte buffer; the login counts as done, but the token is left
  // empty instead of being cut.
  std::string longAddress = std::string(success) + "#access_token=" + std::string(300, 't');
  char token[260];
  EXPECT_TRUE(LFacebookTokenFromAddress(longAddress.c_str(), success, token));
  EXPECT_STREQ(token, "");
}

TEST(FacebookText, KindsAndPrivacy) {
  // The extension after the last dot of the file name decides, in either case of letters; a dot in
  // a folder name does not count.
  EXPECT_TRUE(LFacebookIsVideo("/a/b.MOV"));
  EXPECT_TRUE(LFacebookIsVideo("x.mpeg4"));
  EXPECT_FALSE(LFacebookIsVideo("x.mov.txt"));
  EXPECT_FALSE(LFacebookIsVideo("/a.mov/b"));
  EXPECT_TRUE(LFacebookIsPicture("p.JPEG"));
  EXPECT_FALSE(LFacebookIsPicture("p.gif"));
  const char* texts[] = {"", "EVERYONE", "FRIENDS_OF_FRIENDS", "ALL_FRIENDS", "SELF", ""};
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(LFacebookPrivacyText(i), texts[i]);
}

TEST_F(Facebook, AuthPageAddress) {
  ServiceMock m([](const MockRequest&) { return std::string(); });
  Configure(m);
  LFacebookConfig c;
  ASSERT_TRUE(LFacebookGetConfig(c));
  EXPECT_EQ(LFacebookAuthPageURL(c), m.Base() + "/dialog/oauth?client_id=9%201&scope=publish_stream&redirect_uri=" +
                                         LSharingEncode((m.Base() + "/connect/login_success.html").c_str()) +
                                         "&response_type=token&scope=publish_actions");
}

TEST_F(Facebook, NotConfiguredAndRefusedFiles) {
  ServiceMock m([](const MockRequest&) { return HttpReply(200, "{}"); });
  tavio_test::StoppingProcess pi;
  EXPECT_EQ(Upload(pi, path), 2);
  EXPECT_EQ(pi.error, "Uploading to Facebook is not configured (see Sharing in the README).");
  Configure(m);
  struct Case {
    std::string file;
    const char* error;
  } cases[] = {
      {"", "File not specified."},
      {tavio_test::HomeFolder() + "/x.txt", "Unsupported file extension provided."},
      {tavio_test::HomeFolder() + "/missing.mp4", "Failed to open file."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Upload(pi, c.file), 2);
    EXPECT_EQ(pi.error, c.error);
  }
  // A sparse file one byte over the limit is refused before any request.
  const std::string big = tavio_test::HomeFolder() + "/big.mp4";
  int fd = open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kLFacebookMaxVideoSize + 1)), 0);
  EXPECT_EQ(Upload(pi, big), 2);
  EXPECT_EQ(pi.error, "File is too large to be uploaded to Facebook.");
  EXPECT_EQ(m.Connections(), 0);
  // One byte less is exactly the limit, which is still allowed. The file is announced in the start
  // request and nothing of its content is sent, as the reply {} has no session.
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kLFacebookMaxVideoSize)), 0);
  close(fd);
  pi.error.clear();
  EXPECT_EQ(Upload(pi, big), 2);  // accepted; the mock's empty reply ends it
  EXPECT_EQ(pi.error, "Received bad response from Facebook.");
  auto requests = m.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body,
            "access_token=tok%261&upload_phase=start&file_size=1750000000&title=My%20clip&description=a%26b"
            "&privacy=%7Bvalue%3A%27ALL_FRIENDS%27%7D");
  remove(big.c_str());
}

TEST_F(Facebook, StartReplies) {
  const std::string good = "\"upload_session_id\":\"s1\",\"video_id\":\"v1\"";
  struct Case {
    std::string reply;
    const char* error;
    bool refused;
  } cases[] = {
      {"", "Failed to initialize video upload session.", false},
      {HttpReply(200, "{oops"), "Failed to parse result from Facebook.", false},
      {HttpReply(200, "{\"error\":{\"message\":\"Invalid access token\"}}"), "", true},
      {HttpReply(200, "{\"error\":{\"message\":\"Other\"}}"), "Received error from Facebook.", false},
      {HttpReply(200, "{" + good + ",\"start_offset\":\"0\"}"), "Received bad response from Facebook.", false},
      {HttpReply(200, "{\"upload_session_id\":\"\",\"video_id\":\"v\",\"start_offset\":\"0\",\"end_offset\":\"5\"}"),
       "Received bad upload session id from Facebook.", false},
      {HttpReply(200, "{\"upload_session_id\":\"a b\",\"video_id\":\"v\",\"start_offset\":\"0\",\"end_offset\":\"5\"}"),
       "Received bad upload session id from Facebook.", false},
      {HttpReply(200, "{\"upload_session_id\":\"s\",\"video_id\":\"" + std::string(260, 'v') +
                          "\",\"start_offset\":\"0\",\"end_offset\":\"5\"}"),
       "Received bad video id from Facebook.", false},
      {HttpReply(200, "{" + good + ",\"start_offset\":\"1\",\"end_offset\":\"5\"}"),
       "Received bad start offset from Facebook.", false},
      {HttpReply(200, "{" + good + ",\"start_offset\":\"-0\",\"end_offset\":\"5\"}"),
       "Received bad start offset from Facebook.", false},
      {HttpReply(200, "{" + good + ",\"start_offset\":\"0\",\"end_offset\":\"0\"}"),
       "Received bad end offset from Facebook.", false},
      {HttpReply(200, "{" + good + ",\"start_offset\":\"0\",\"end_offset\":\"1001\"}"),
       "Received bad end offset from Facebook.", false},
  };
  // The table takes the start reply apart for a 1000 byte file. The first range must begin at 0,
  // written just so (-0 is refused), and an end of 0 or 1001 is refused too. A refused token gives
  // result 2 with an empty error text and is told through bTokenRefused instead. One request in
  // each row shows that nothing is sent after a bad reply.
  for (const Case& c : cases) {
    ServiceMock m([&](const MockRequest&) { return c.reply; });
    Configure(m);
    tavio_test::StoppingProcess pi;
    bool refused = false;
    EXPECT_EQ(Upload(pi, path, &refused), 2) << c.reply;
    EXPECT_EQ(pi.error, c.error) << c.reply;
    EXPECT_EQ(refused, c.refused) << c.reply;
    EXPECT_EQ(m.Count(), 1u);
  }
}

// The mock hands out the ranges of the table in turn; the last reply ends it.
TEST_F(Facebook, ChunksFollowTheRangesAndComeFromTheirStart) {
  // These are the replies to the three transfers; the first range, 0 to 300, comes from the start
  // reply. 250 lies before the 300 already sent, so the next chunk must be read from the offset
  // named and not from where the last read ended. Start and end both at 1000, the file size,
  // finish the transfer.
  std::vector<std::pair<std::string, std::string>> ranges = {{"250", "600"}, {"600", "1000"}, {"1000", "1000"}};
  ServiceMock m([&](const MockRequest& q) {
    const std::string phase = q.body.find("upload_phase=start") == 0 || q.body.find("&upload_phase=start") != std::string::npos
                                  ? "start"
                                  : q.body.find("upload_phase=finish") != std::string::npos ? "finish" : "transfer";
    if (phase == "start")
      return HttpReply(200, "{\"upload_session_id\":\"S-1\",\"video_id\":\"V\",\"start_offset\":\"0\",\"end_offset\":300}");
    if (phase == "finish") return HttpReply(200, "{\"success\":true}");
    // The counter is static, so it lives on if the test runs again in one process; the modulo
    // makes it start over, as a passing run uses exactly three turns.
    static size_t turn = 0;
    auto r = ranges[turn++ % ranges.size()];
    return HttpReply(200, "{\"start_offset\":\"" + r.first + "\",\"end_offset\":\"" + r.second + "\"}");
  });
  Configure(m);
  tavio_test::StoppingProcess pi;
  EXPECT_EQ(Upload(pi, path), 0) << pi.error;
  auto requests = m.Requests();
  ASSERT_EQ(requests.size(), 5u);
  const size_t starts[] = {0, 250, 600};
  const size_t ends[] = {300, 600, 1000};
  for (int i = 0; i < 3; ++i) {
    const std::string& body = requests[1 + i].body;
    EXPECT_EQ(Part(body, "access_token"), "tok&1");
    EXPECT_EQ(Part(body, "upload_phase"), "transfer");
    EXPECT_EQ(Part(body, "upload_session_id"), "S-1");
    EXPECT_EQ(Part(body, "start_offset"), std::to_string(starts[i]));
    EXPECT_TRUE(Part(body, "video_file_chunk") == content.substr(starts[i], ends[i] - starts[i])) << i;
  }
  EXPECT_EQ(requests[4].body, "access_token=tok%261&upload_phase=finish&upload_session_id=S-1");
}

TEST_F(Facebook, BadChunkOffsetsFailWithinBoundedMemory) {
  struct Case {
    const char* label;
    std::string reply;
  } cases[] = {
      {"negative", "{\"start_offset\":\"-5\",\"end_offset\":\"10\"}"},
      {"past size", "{\"start_offset\":\"400\",\"end_offset\":\"1001\"}"},
      {"huge", "{\"start_offset\":\"400\",\"end_offset\":\"99999999999999999999\"}"},
      {"huge number", "{\"start_offset\":400,\"end_offset\":1e300}"},
      {"backwards", "{\"start_offset\":\"200\",\"end_offset\":\"100\"}"},
      {"repeated", "{\"start_offset\":\"0\",\"end_offset\":\"300\"}"},
      {"before", "{\"start_offset\":\"0\",\"end_offset\":\"0\"}"},
      {"missing", "{\"end_offset\":\"500\"}"},
      {"fraction", "{\"start_offset\":300.5,\"end_offset\":400}"},
      {"not a number", "{\"start_offset\":nan,\"end_offset\":400}"},
  };
  // The start reply hands out 0 to 300, so each row answers the first transfer. A next range has
  // to be two whole numbers within the 1000 bytes, in order, and must move on: repeating 0 to 300
  // would send the same chunk without end, and 0 to 0 is not taken as the finish. Two requests in
  // each row mean neither another chunk nor a finish follows.
  for (const Case& c : cases) {
    ServiceMock m([&](const MockRequest& q) {
      if (q.body.find("upload_phase=start") != std::string::npos)
        return HttpReply(200, "{\"upload_session_id\":\"S\",\"video_id\":\"V\",\"start_offset\":\"0\",\"end_offset\":\"300\"}");
      return HttpReply(200, c.reply);
    });
    Configure(m);
    tavio_test::StoppingProcess pi;
    EXPECT_EQ(Upload(pi, path), 2) << c.label;
    EXPECT_EQ(pi.error, "Failed to upload video chunk data to Facebook.") << c.label;
    EXPECT_EQ(m.Count(), 2u) << c.label;
  }
}

TEST_F(Facebook, FinishAndPicture) {
  struct Case {
    std::string finish;
    LProcessResult want;
    const char* error;
  } cases[] = {
      {HttpReply(200, "{\"success\":true}"), 0, ""},
      {HttpReply(200, "{\"success\":false}"), 2, "Failed to upload video file to Facebook."},
      {HttpReply(200, "{\"success\":\"true\"}"), 2, "Failed to upload video file to Facebook."},
      {HttpReply(200, "{x"), 2, "Received bad response from Facebook."},
      {"", 2, "Failed to finalize video upload session with Facebook."},
  };
  // The whole clip goes as one chunk here, and the reply 1000 to 1000 leads straight to the
  // finish, where the rows differ. Only the JSON value true counts as success; the text "true"
  // does not.
  for (const Case& c : cases) {
    ServiceMock m([&](const MockRequest& q) {
      if (q.body.find("upload_phase=start") != std::string::npos)
        return HttpReply(200, "{\"upload_session_id\":\"S\",\"video_id\":\"V\",\"start_offset\":\"0\",\"end_offset\":\"1000\"}");
      if (q.body.find("upload_phase=finish") != std::string::npos) return c.finish;
      return HttpReply(200, "{\"start_offset\":\"1000\",\"end_offset\":\"1000\"}");
    });
    Configure(m);
    tavio_test::StoppingProcess pi;
    EXPECT_EQ(Upload(pi, path), c.want) << c.finish;
    EXPECT_EQ(pi.error, c.error);
  }
  const std::string picture = tavio_test::HomeFolder() + "/p.png";
  std::ofstream(picture, std::ios::binary) << "PNGDATA";
  // For a picture the HTTP status alone decides: the reply text is not JSON and still passes with
  // 200.
  for (int status : {200, 500}) {
    ServiceMock m([&](const MockRequest&) { return HttpReply(status, "ignored"); });
    Configure(m);
    tavio_test::StoppingProcess pi;
    EXPECT_EQ(Upload(pi, picture), status == 200 ? 0 : 2);
    EXPECT_EQ(pi.error, status == 200 ? "" : "Failed to upload image file to Facebook.");
    auto requests = m.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Path(), "/v2.3/me/photos");
    EXPECT_EQ(Part(requests[0].body, "access_token"), "tok&1");
    EXPECT_EQ(Part(requests[0].body, "source").substr(0), "PNGDATA");
    EXPECT_NE(requests[0].body.find("Content-Type: application/octet-stream"), std::string::npos);
  }
  remove(picture.c_str());
}

}  // namespace

}  // namespace net_facebook_test
