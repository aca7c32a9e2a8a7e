/*
 * Runs the HTTPS client functions against small servers in the same process and checks both ends:
 * the exact request bytes that arrived, and the result, status and body the caller gets. Pki
 * supplies the server certificate and points the client's CAFile setting at the matching CA file,
 * so it has to run before a client call. Scripted covers the common case: its handler records one
 * request, then plays back a prepared reply; tests that need other server behaviour write their
 * own handler. Handlers run on server threads, so a test stops the server, which joins them,
 * before it reads what they recorded. In the results expected here 0 is success, 1 a stop by the
 * caller and 2 a failure.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "base/gen/settings.h"
#include "net/httpsrequest.h"
#include "net/sslsocket.h"
#include "tests/net/tls_server.h"

namespace net_https_test {

using tavio_test::LoopbackServer;
using tavio_test::TestPki;
using tavio_test::TlsServer;

namespace {

// The object is created on first use and never deleted, so its files stay usable for all tests in
// the process. The setting is written again on each call, which is harmless because the path
// doesn't change.
TestPki& Pki() {
  static TestPki* pki = new TestPki;
  LUserSettingSetString("Network", "CAFile", pki->caFile.c_str());
  return *pki;
}

// The request's header block, up to and with the blank line.
bool ReadHead(SSL* ssl, std::string& head) {
  // Reads single bytes so that nothing past the blank line is taken from the connection; the
  // caller can then read the body with its exact length. A head that reaches 65536 bytes without a
  // blank line counts as a failure.
  head.clear();
  char c;
  while (head.size() < 65536) {
    if (SSL_read(ssl, &c, 1) != 1) return false;
    head += c;
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return true;
  }
  return false;
}

// The search is case-sensitive and expects one blank after the colon, which is how the client
// writes this header. 16 is the length of "Content-Length: ", and strtoull stops at the CR after
// the digits. Without the header the length is 0, so no body is read.
uint64_t ContentLength(const std::string& head) {
  size_t at = head.find("Content-Length: ");
  return at == std::string::npos ? 0 : strtoull(head.c_str() + at + 16, nullptr, 10);
}

// Serves one request: records it whole, then sends the pieces of reply.
struct Scripted {
  // The handler reads reply and interim without the lock; they are set before the server exists
  // and not changed later. The mutex guards request alone.
  std::vector<std::string> reply;
  bool interim = false;  // answers 100 after the head
  std::string request;
  std::mutex mutex;
  // Declared last, so it is destroyed first, while the strings and the mutex its handler uses
  // still exist.
  std::unique_ptr<TlsServer> server;

  explicit Scripted(std::vector<std::string> r, bool withInterim = false)
      : reply(std::move(r)), interim(withInterim) {
    // The handler keeps this, so a Scripted must stay at its address while the server runs.
    server = std::make_unique<TlsServer>(Pki().good, [this](TlsServer&, SSL* ssl, int) {
      std::string head;
      if (!ReadHead(ssl, head)) return;
      if (interim) TlsServer::WriteAll(ssl, "HTTP/1.1 100 Continue\r\n\r\n", 25);
      std::string body(ContentLength(head), '\0');
      // A body that ends early is replaced by a marker, so the comparison with the expected
      // request fails visibly instead of showing a half-filled buffer.
      if (!TlsServer::ReadExactly(ssl, body.data(), body.size())) body = "(short)";
      {
        // The request is stored before the reply is sent, so it is there even when the client
        // gives up in the middle of the reply.
        std::lock_guard<std::mutex> g(mutex);
        request = head + body;
      }
      for (const std::string& piece : reply) {
        if (!TlsServer::WriteAll(ssl, piece.data(), piece.size())) return;
        // The pause makes it likely that the client receives the pieces in separate reads, which
        // the split replies below depend on to be useful.
        usleep(2000);
      }
    });
  }
  std::string Url(const std::string& path) const {
    return "https://localhost:" + std::to_string(server->Port()) + path;
  }
  // Call this after the client call has returned: it stops the server for good. Stopping joins the
  // handler threads, so the recorded request is complete.
  std::string Request() {
    server->Loopback().Stop();
    std::lock_guard<std::mutex> g(mutex);
    return request;
  }
};

// The length sent must cover the parameters, the CRLF between them and the data: "a=b" is 3, CRLF
// 2 and "xyz" 3, so 8. The reply body holds a CRLF of its own, which must come back unchanged as
// part of the 5 bytes announced.
TEST(NetHttps, PostSendsParametersThenDataAndCountsBoth) {
  Scripted s({"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nab\r\nc"});
  tavio_test::StoppingProcess pi;
  LStringLongTemplate<char> params("a=b"), headers("Authorization: Bearer t\r\n"), data("xyz"), reply;
  EXPECT_EQ(LOAuthHTTPPost(pi, s.Url("/up?x=1").c_str(), params, headers, data, &reply, "text/plain"), 0);
  EXPECT_EQ(std::string(reply.GetText(), reply.length), "ab\r\nc");
  EXPECT_EQ(s.Request(),
            "POST /up?x=1 HTTP/1.0\r\nHost: localhost\r\nAuthorization: Bearer t\r\nContent-Type: text/plain\r\n"
            "Content-Length: 8\r\n\r\na=b\r\nxyz");
}

// Goes through the ways a reply body can end: by length, by chunks or by close. It also covers
// replies that must fail with 2. A failed call still hands over the status and, for an error
// document or a body cut short, the bytes received.
TEST(NetHttps, GetWithQueryAndReplyForms) {
  std::string big(20000, 'q');
  // In "chunked split" the 5-byte chunk is a, b, NUL, CR, LF, and the breaks between pieces fall
  // inside the data and inside its closing CRLF; with "xy" that makes 7 bytes. The length 16777217
  // is one byte more than 16 MiB. FFFFFFFFFF is far above that and doesn't fit in 32 bits.
  struct Case {
    const char* label;
    std::vector<std::string> reply;
    LProcessResult want;
    std::string body;
    int status;
  } cases[] = {
      {"length", {"HTTP/1.0 200 OK\r\ncontent-length: 4\r\n\r\n", "a\nb\n"}, 0, "a\nb\n", 200},
      {"chunked split",
       {"HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: chunked\r\n\r\n5\r\nab", std::string("\0\r", 2), "\n\r\n2\r\nxy\r\n",
        "0\r\n\r\n"},
       0,
       std::string("ab\0\r\nxy", 7),
       200},
      {"to close", {"HTTP/1.0 200 OK\r\n\r\n", big}, 0, big, 200},
      {"error document kept", {"HTTP/1.0 403 No\r\nContent-Length: 3\r\n\r\nerr"}, 2, "err", 403},
      {"close mid-body", {"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nonly this"}, 2, "only this", 200},
      {"oversize header", {"HTTP/1.0 200 OK\r\nX: " + std::string(17000, 'h') + "\r\n\r\n"}, 2, "", 200},
      {"oversize length", {"HTTP/1.0 200 OK\r\nContent-Length: 16777217\r\n\r\n"}, 2, "", 200},
      {"oversize chunk", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFF\r\n"}, 2, "", 200},
  };
  for (Case& c : cases) {
    Scripted s(c.reply);
    tavio_test::StoppingProcess pi;
    LStringLongTemplate<char> query("a=b"), headers, reply;
    // Starts at a value no case expects, so a call that leaves the status unset is noticed.
    int status = -1;
    EXPECT_EQ(LOAuthHTTPGet(pi, s.Url("/get").c_str(), query, headers, reply, &status), c.want) << c.label;
    // Built from the length, since the chunked body contains a NUL that would end a C string
    // early.
    EXPECT_EQ(std::string(reply.GetText(), reply.length), c.body) << c.label;
    EXPECT_EQ(status, c.status) << c.label;
    EXPECT_EQ(s.Request(), "GET /get?a=b HTTP/1.0\r\nHost: localhost\r\n\r\n") << c.label;
  }
}

// ProcessHTTPSGet returns status line and headers along with the body and cuts them to the buffer
// without failing: 16 bytes hold the 15 characters of "HTTP/1.0 200 OK" and the NUL. LOAuthHTTPGet
// returns the body alone.
TEST(NetHttps, SimpleGetKeepsTheRawReply) {
  Scripted s({"HTTP/1.0 200 OK\r\n\r\n", "raw body"});
  tavio_test::StoppingProcess pi;
  char buffer[16];
  EXPECT_EQ(ProcessHTTPSGet(pi, s.Url("/g").c_str(), buffer, sizeof buffer, 20000), 0);
  EXPECT_STREQ(buffer, "HTTP/1.0 200 OK");  // size - 1 bytes
  EXPECT_EQ(s.Request(), "GET /g HTTP/1.0\r\nHost: localhost\r\n\r\n");

  Scripted t({"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"});
  // An empty query must not leave a "?" behind the path.
  LStringLongTemplate<char> empty, reply;
  int status = 0;
  EXPECT_EQ(LOAuthHTTPGet(pi, t.Url("/plain").c_str(), empty, empty, reply, &status), 0);
  EXPECT_STREQ(reply.GetText(), "ok");
  EXPECT_EQ(t.Request(), "GET /plain HTTP/1.0\r\nHost: localhost\r\n\r\n");
}

// Without a length the body runs until the connection closes, so the client needs its own bound.
// The server offers 18 MiB; the call must fail and hold no more than 16 MiB.
TEST(NetHttps, BodyToCloseIsBounded) {
  std::string piece(1 << 20, 'b');
  std::vector<std::string> reply = {"HTTP/1.0 200 OK\r\n\r\n"};
  for (int i = 0; i < 18; ++i) reply.push_back(piece);
  Scripted s(reply);
  tavio_test::StoppingProcess pi;
  LStringLongTemplate<char> reply2;
  EXPECT_EQ(ProcessHTTPSPostForm(pi, s.Url("/t").c_str(), "k=v", reply2, 20000), 2);
  EXPECT_LE(reply2.length, 16u << 20);
  EXPECT_EQ(s.Request(),
            "POST /t HTTP/1.0\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: 3\r\n\r\nk=v");
}

// A plain http address, malformed headers and a file that can't be opened must each give 2 before
// a connection is made. The listener speaks no TLS and just counts the connections it accepts, and
// that count has to stay 0.
TEST(NetHttps, RefusedBeforeConnecting) {
  // No Scripted is used here, so the CA setting has to be made directly.
  Pki();
  LoopbackServer plain([](LoopbackServer&, int) {});
  std::string port = std::to_string(plain.Port());
  tavio_test::StoppingProcess pi;
  LStringLongTemplate<char> empty, reply, data("d");
  // In turn: a bare LF, a blank line that would end the header block early, a control character,
  // and a bare CR.
  LStringLongTemplate<char> badHeaders[] = {"A: b\nC: d", "A: b\r\n\r\nC: d", "A: \x01", "A: b\rC"};
  EXPECT_EQ(LOAuthHTTPPost(pi, ("http://127.0.0.1:" + port + "/x").c_str(), empty, empty, data, &reply, ""), 2);
  int status = 0;
  EXPECT_EQ(LOAuthHTTPGet(pi, ("http://127.0.0.1:" + port + "/x").c_str(), empty, empty, reply, &status), 2);
  EXPECT_EQ(ProcessHTTPSPostForm(pi, ("http://127.0.0.1:" + port + "/x").c_str(), "a", reply, 2000), 2);
  for (auto& h : badHeaders)
    EXPECT_EQ(LOAuthHTTPGet(pi, ("https://127.0.0.1:" + port + "/x").c_str(), empty, h, reply, &status), 2);
  EXPECT_EQ(LOAuthHTTPPostFile(pi, ("https://127.0.0.1:" + port + "/x").c_str(), empty, empty,
                               "/nonexistent/file", &reply),
            2);
  plain.Stop();
  EXPECT_EQ(plain.connections, 0);
}

// Compares the whole multipart request byte by byte. The file name loses its folder, its quotes
// get a backslash and the control character becomes an underscore. The server answers 100 after
// the head, and the client must then send the parts and read the real reply after it.
TEST(NetHttps, MultipartExactBytesAndChunkedReply) {
  std::string file = tavio_test::HomeFolder() + "/my \"clip\"\x01.mp4";
  {
    FILE* f = fopen(file.c_str(), "wb");
    fwrite("FILEDATA", 1, 8, f);
    fclose(f);
  }
  Scripted s({"HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n2\r\n!!\r\n0\r\n\r\n"}, true);
  LHTTPPostFormData parts[3];
  parts[0].szName = "title";
  parts[0].szValue = "My clip";
  parts[1].szName = "meta";
  parts[1].szValue = "{}\n";
  // A value with a size is sent as a file part with the name dummy.dum and type text/plain, unlike
  // the title above, which has no size set. The 3 counts the line feed in the value.
  parts[1].nSize = 3;
  parts[2].szName = "video";
  parts[2].szValue = file.c_str();
  parts[2].szContentType = "video/mp4";
  parts[2].bFile = true;
  tavio_test::StoppingProcess pi;
  LStringLongTemplate<char> headers("Authorization: Bearer tok"), reply;
  EXPECT_EQ(LOAuthHTTPPostMultipartForm(pi, s.Url("/upload").c_str(), headers, parts, 3, reply), 0);
  EXPECT_STREQ(reply.GetText(), "hello!!");
  std::string body =
      "--qoruploadformdataviahttp\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nMy clip\r\n"
      "--qoruploadformdataviahttp\r\nContent-Disposition: form-data; name=\"meta\"; filename=\"dummy.dum\" \r\n"
      "Content-Type: text/plain\r\n\r\n{}\n\r\n"
      "--qoruploadformdataviahttp\r\nContent-Disposition: form-data; name=\"video\"; "
      "filename=\"my \\\"clip\\\"_.mp4\"\r\nContent-Type: video/mp4\r\n\r\nFILEDATA\r\n"
      "--qoruploadformdataviahttp--\r\n";
  EXPECT_EQ(s.Request(), "POST /upload HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer tok\r\nAccept: */*\r\n"
                         "Content-Length: " + std::to_string(body.size()) +
                             "\r\nExpect: 100-continue\r\nContent-Type: multipart/form-data; "
                             "boundary=qoruploadformdataviahttp\r\n\r\n" + body);
  remove(file.c_str());
}

// The server gives a final status where the client waits for 100 Continue. The client must fail
// and close without sending a byte of the form.
TEST(NetHttps, MultipartFinalStatusInsteadOfContinueSendsNoPart) {
  // Starts at -1 so that a handler that never got to the end differs from one that counted 0
  // bytes.
  std::atomic<long> after{-1};
  TlsServer server(Pki().good, [&](TlsServer&, SSL* ssl, int) {
    std::string head;
    if (!ReadHead(ssl, head)) return;
    TlsServer::WriteAll(ssl, "HTTP/1.1 417 Expectation Failed\r\nContent-Length: 0\r\n\r\n", 55);
    long n = 0;
    char b[256];
    // Reads until the client closes, so anything sent after the head is counted.
    int r;
    while ((r = SSL_read(ssl, b, sizeof b)) > 0) n += r;
    after = n;
  });
  LHTTPPostFormData part;
  part.szName = "a";
  part.szValue = "b";
  tavio_test::StoppingProcess pi;
  LStringLongTemplate<char> headers, reply;
  std::string url = "https://localhost:" + std::to_string(server.Port()) + "/u";
  EXPECT_EQ(LOAuthHTTPPostMultipartForm(pi, url.c_str(), headers, &part, 1, reply), 2);
  server.Loopback().Stop();
  EXPECT_EQ(after, 0);
}

// Sizes above 4 GiB must not be cut to 32 bits; 5368709125 would turn into 1073741829. The file is
// 5 GiB, and "p=1" with its CRLF adds 5 bytes.
TEST(NetHttps, SparseHugeFileAnnouncesItsWholeSize) {
  std::string file = tavio_test::HomeFolder() + "/sparse.bin";
  int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_NE(fd, -1);
  // Sets the size without writing data, so the file takes hardly any disk space where sparse files
  // are supported.
  ASSERT_EQ(ftruncate(fd, 5368709120LL), 0);
  close(fd);
  std::mutex mutex;
  std::string head;
  // The handler returns after the head and the connection closes, so the upload ends early and the
  // call gives 2.
  TlsServer server(Pki().good, [&](TlsServer&, SSL* ssl, int) {
    std::string h;
    ReadHead(ssl, h);
    std::lock_guard<std::mutex> g(mutex);
    head = h;
  });
  tavio_test::StoppingProcess pi;
  LStringLongTemplate<char> params("p=1"), empty, reply;
  std::string url = "https://localhost:" + std::to_string(server.Port()) + "/f";
  EXPECT_EQ(LOAuthHTTPPostFile(pi, url.c_str(), params, empty, file.c_str(), &reply), 2);
  server.Loopback().Stop();
  // Read without the lock, as the stop has already joined the handler.
  EXPECT_NE(head.find("Content-Length: 5368709125\r\n"), std::string::npos) << head;

  LHTTPPostFormData part;
  part.szName = "f";
  part.szValue = file.c_str();
  part.szContentType = "application/octet-stream";
  part.bFile = true;
  LStringLongTemplate<char> text;
  // The returned size covers the part's header text, the file's content and the CRLF after it,
  // though the text holds just the header.
  uint64_t size = LOAuthCreateMultipartParameterHeader(kLHTTPBoundary, text, part);
  EXPECT_EQ(size, text.length + 5368709120ULL + 2);
  remove(file.c_str());
}

// Stops once the server has the request's head and no longer reads.
class StopOnFlag : public LProcessInterfaceVoid {
 public:
  // Set on the server's thread and read on the client's, hence atomic.
  std::atomic<bool> flag{false};
  bool IsToStop() override { return flag; }
};

// With 32 MiB to send and a server that stops reading, the client ends up waiting for room to
// write. It must notice the stop during that wait and return 1, not 2.
TEST(NetHttps, StopMidUpload) {
  StopOnFlag pi;
  TlsServer server(Pki().good, [&](TlsServer& s, SSL* ssl, int) {
    std::string h;
    ReadHead(ssl, h);
    pi.flag = true;
    // Keeps the connection open so that the client isn't ended by a close instead. The pause ends
    // early when the server is stopped.
    s.Loopback().Pause(60000);
  });
  LStringLongTemplate<char> empty, reply, data;
  std::string big(32u << 20, 'u');
  data = big.c_str();
  std::string url = "https://localhost:" + std::to_string(server.Port()) + "/s";
  EXPECT_EQ(LOAuthHTTPPost(pi, url.c_str(), empty, empty, data, &reply, "application/octet-stream"), 1);
  server.Loopback().Stop();
}

// Decodes one reply with four piece sizes, so that a size line, a CRLF or a header may be split
// anywhere. The extension after "1;" and the trailer "T: 1" must not get into the body.
TEST(NetHttps, ResponseReaderFromMemory) {
  const std::string text = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n1;x=y\r\nd\r\n0\r\nT: 1\r\n\r\n";
  for (size_t piece : {1u, 2u, 7u, 4096u}) {
    LMemoryByteReader bytes(text.data(), text.size(), piece);
    LHTTPResponseReader r(bytes, 1000);
    LProcessInterfaceVoid pi;
    ASSERT_EQ(r.ReadStatusAndHeaders(pi), 0);
    EXPECT_EQ(r.nStatus, 200);
    LStringLongTemplate<char> body;
    EXPECT_EQ(r.ReadBody(pi, body), 0) << piece;
    EXPECT_STREQ(body.GetText(), "abcd") << piece;
  }
}

}  // namespace

}  // namespace net_https_test
