// The share commands open their pages through a fake xdg-open on PATH.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/gen/charsets.h"
#include "base/linux/cfwrap.h"
#include "gui/mainwindow.h"
#include "gui/sharelinks.h"
#include "tests/gui/gui_test_util.h"

namespace gui_sharelinks_test {

namespace {

class Main : public LMainWindow {
 public:
  void CmSettings() override {}
  void EvNotifyIconContextMenu() override {}
  int EvAPICommand(int, char const* const*, char*) override { return 0; }
  void LayoutControls(int, int) override {}
};

// A folder with an xdg-open that appends its argument to a log, first on PATH.
class FakeOpener {
 public:
  FakeOpener() {
    dir = std::string(getenv("HOME")) + "/fakebin";
    mkdir(dir.c_str(), 0700);
    log = dir + "/opened.log";
    const std::string script = dir + "/xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log << "'\n";
    chmod(script.c_str(), 0700);
    const char* path = getenv("PATH");
    savedPath = path ? path : "";
    setenv("PATH", (dir + ":" + savedPath).c_str(), 1);
  }
  ~FakeOpener() { setenv("PATH", savedPath.c_str(), 1); }
  std::string Lines() const {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Opens a marker after whatever came before and waits for it and for the
  // expected address; what else was opened by then is answered too.
  std::string Settle(int n, const std::string& expected) {
    const std::string marker = "https://marker.invalid/" + std::to_string(n);
    LCFURL::GotoURL(marker.c_str());
    EXPECT_TRUE(PumpUntil(
        [&] {
          const std::string all = Lines();
          return all.find(marker) != std::string::npos && all.find(expected) != std::string::npos;
        },
        30000))
        << "the marker " << marker << " and " << expected << " opened";
    std::string all = Lines();
    std::string opened;
    std::istringstream lines(all);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("https://marker.invalid/", 0) != 0) opened += line + "\n";
    std::ofstream(log, std::ios::trunc);
    return opened;
  }
  std::string dir, log, savedPath;
};

TEST(GuiShareLinks, EachCommandOpensItsPageOrNothing) {
  FakeOpener opener;
  Main w;
  const std::string page = w.szProductHomePageEncoded;
  ASSERT_FALSE(page.empty());
  // Only the status text is encoded here; the page address goes in as it is.
  const std::string status = "I%20just%20downloaded%20Tavio.%20Try%20it%20here%3A%20";
  struct Case {
    int command;
    bool handled;
    std::string opened;
  };
  const Case cases[] = {
      {9310, true, "https://www.facebook.com/sharer/sharer.php?u=" + page + "\n"},
      {9311, true, "https://twitter.com/?status=" + status + page + "\n"},
      {9316, true, "https://www.linkedin.com/shareArticle?url=" + page + "&title=QOR+Software&mini=true\n"},
      // Closed networks have no host: nothing opens, the command is still taken.
      {9312, true, ""},
      {9315, true, ""},
      // Without a toolbar there is no menu to show.
      {9303, true, ""},
      {9313, false, ""},
      {9304, false, ""},
      {9317, false, ""},
      {3333, false, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(LToolBarShareLinkBarOrButton::HandleCommand(w, c.command), c.handled);
    EXPECT_EQ(opener.Settle(++n, c.opened), c.opened);
  }
}

TEST(GuiShareLinks, AnAddressThatWouldNotFitIsNotOpened) {
  FakeOpener opener;
  Main w;
  // 230 characters of page address: the 259-byte pages no longer fit, the
  // 2047-byte one does.
  const std::string page = "https%3A%2F%2Fexample.invalid%2F" + std::string(230 - 33, 'a');
  ASSERT_LT(page.size(), sizeof w.szProductHomePageEncoded);
  strcpy(w.szProductHomePageEncoded, page.c_str());
  struct Case {
    int command;
    bool opens;
  };
  const Case cases[] = {{9310, false}, {9316, false}, {9311, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_TRUE(LToolBarShareLinkBarOrButton::HandleCommand(w, c.command));
    const std::string opened = opener.Settle(++n, c.opens ? page : "");
    EXPECT_EQ(!opened.empty(), c.opens) << opened;
    if (c.opens) {
      EXPECT_NE(opened.find(page), std::string::npos);
    }
  }
}

TEST(GuiShareLinks, ClosedNetworksAreLeftOutOfTheMenu) {
  const struct {
    int command;
    bool available;
  } cases[] = {{9310, true}, {9311, true}, {9312, false}, {9315, false}, {9316, true}, {9313, false}};
  for (const auto& c : cases) EXPECT_EQ(LToolBarShareLinkBarOrButton::IsAvailable(c.command), c.available) << c.command;
}

}  // namespace

}  // namespace gui_sharelinks_test
