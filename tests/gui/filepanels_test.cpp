// File panels: the filter syntax, names given the allowed extension, the
// overwrite question, folders, programs, long paths, cancel and quit.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/gen/file.h"
#include "gui/mainmenu.h"
#include "gui/qt/mainframe.h"
#include "gui/qt/menu.h"
#include "gui/qt/savepanel.h"
#include "gui/savepanel.h"
#include "gui/window.h"
#include "tests/common/test_env.h"

namespace gui_filepanels_test {

namespace {

// A fresh folder under the test home, removed at the end.
struct TempFolder {
  // Has no slash at its end; the tests add "/" and a name.
  std::string path;
  TempFolder() {
    // mkdtemp replaces the six X in place, so it needs a writable string, not a literal.
    std::string pattern = tavio_test::HomeFolder() + "/panelsXXXXXX";
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() { LFile::DeleteFolderTree(path.c_str()); }
  std::string Make(const char* name, const char* text, mode_t mode = 0644) const {
    const std::string p = path + "/" + name;
    FILE* f = fopen(p.c_str(), "wb");
    if (f) {
      fputs(text, f);
      fclose(f);
    }
    // The mode is set afterwards because fopen creates the file with rights reduced by the
    // process's umask.
    chmod(p.c_str(), mode);
    return p;
  }
};

// Steps run one after another, each once the modal widget it wants is up.
// Each look is a new single shot: a timer does not fire inside its own slot,
// and a step may open a nested modal run.
struct Driver {
  // Panel and Alert append steps, Start arms the first timer, and Tick runs a step once a dialog
  // of the wanted kind is the active modal one. The browse call under test blocks in its own event
  // loop, and the timers fire inside that loop.
  struct Step {
    bool wantPanel;  // else an alert
    std::function<void(QWidget*)> action;
  };
  std::vector<Step> steps;
  size_t next = 0;
  int questions = 0;
  // Shared with every pending timer. The destructor sets it to false, so a shot that fires after
  // the Driver is gone does nothing.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  ~Driver() { *alive = false; }
  // The cast needs no check here, as Tick has already tested the type of the widget before it runs
  // the step.
  void Panel(std::function<void(QFileDialog*)> f) {
    steps.push_back({true, [f](QWidget* w) { f(static_cast<QFileDialog*>(w)); }});
  }
  void Alert(std::function<void(QMessageBox*)> f) {
    steps.push_back({false, [f](QWidget* w) { f(static_cast<QMessageBox*>(w)); }});
  }
  void Start() { Later(); }
  void Later() {
    // Copied into the lambda by value: reading alive through this would touch a Driver that may no
    // longer exist.
    std::shared_ptr<bool> live = alive;
    QTimer::singleShot(20, [this, live] {
      if (*live) Tick();
    });
  }
  void Tick() {
    // Once the last step has run, no new timer is armed and the polling ends.
    if (next >= steps.size()) return;
    QWidget* modal = QApplication::activeModalWidget();
    // A reference into steps, still in use while the action runs. Steps are therefore added before
    // Start and not from within an action.
    const Step& s = steps[next];
    if (!modal || (s.wantPanel ? !qobject_cast<QFileDialog*>(modal) : !qobject_cast<QMessageBox*>(modal)))
      return Later();
    if (!s.wantPanel) ++questions;
    // The step is counted and the next timer armed before the action starts. Accepting a panel can
    // open an alert and not return until it is answered; the answering step has to run in the
    // meantime.
    ++next;
    Later();
    s.action(modal);
  }
};

void Type(QFileDialog* panel, const std::string& name) {
  // Finds the name field by the object name Qt gives it in its own file dialog; a native system
  // dialog would have no such child.
  panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromUtf8(name.c_str()));
}

void TypeAndAccept(QFileDialog* panel, const std::string& name) {
  Type(panel, name);
  // accept is protected in QFileDialog but public in QDialog. It is virtual, so the file dialog's
  // own checks still run.
  static_cast<QDialog*>(panel)->accept();
}

void Answer(QMessageBox* box, QMessageBox::StandardButton which) { box->button(which)->click(); }

std::string Join(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& s : list) out += (out.empty() ? "" : ",") + s;
  return out;
}

// Pairs of a name and a list of patterns, each ended by a NUL, with an empty name closing the
// whole. It must be passed on as a pointer: making a std::string from it would stop after
// "Movies".
constexpr char kMovies[] = "Movies\0*.mov;\0\0";

}  // namespace

TEST(FilePanels, ParseFileTypes) {
  struct Case {
    const char* name;
    std::string filter;  // NULs inside
    const char* want;
  };
  using namespace std::string_literals;
  // The s suffix keeps the inner NULs. Names are skipped, "*." is stripped and "*.*" adds nothing.
  // In the case with an empty pattern, B has none, so reading stops there and "*.c" is not
  // reached.
  const Case cases[] = {
      {"two pairs", "Video\0*.avi;*.mp4;\0All files\0*.*;\0\0"s, "avi,mp4"},
      {"no last separator", "Video\0*.avi;*.mkv\0\0"s, "avi,mkv"},
      {"empty", "\0\0"s, ""},
      {"all files only", "All\0*.*\0\0"s, ""},
      {"stops at an empty pattern", "A\0*.a;\0B\0\0C\0*.c;\0\0"s, "a"},
      {"three pairs", "P\0*.png;\0J\0*.jpg;*.jpeg;\0B\0*.bmp;\0\0"s, "png,jpg,jpeg,bmp"},
      {"program lists", "Application\0*.app;\0Script\0*.sh;*.bash;*.script;*.scpt;\0Unix\0*.*;\0\0"s,
       "app,sh,bash,script,scpt"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> types;
    ParseFileTypes(types, c.filter.data());
    EXPECT_EQ(Join(types), c.want) << c.name;
  }
  std::vector<std::string> none;
  // A null or empty filter adds nothing to the list.
  ParseFileTypes(none, nullptr);
  ParseFileTypes(none, "");
  EXPECT_TRUE(none.empty());
}

TEST(FilePanels, AllowedExtensionsAndSaveNames) {
  LSavePanelRequest r;
  r.defaultExtension = "mp4";
  r.fileTypes = "Movies\0*.mov;*.MP4;\0\0";
  // For saving, the default extension comes first and "*.MP4" is dropped as a repeat of it, upper
  // and lower case counting as equal.
  EXPECT_EQ(Join(LSavePanelAllowedExtensions(r)), "mp4,mov");
  r.kind = kLFileBrowseOpenFile;
  // For opening, the default extension plays no part, and the filter's entries keep their order
  // and spelling.
  EXPECT_EQ(Join(LSavePanelAllowedExtensions(r)), "mov,MP4");
  const std::vector<std::string> allowed{"mp4", "mov"};
  struct Case {
    const char* typed;
    const char* saved;
  };
  // Only the last part of the path counts, so the folder a.mov gives clip no extension. A name
  // that is just ".mov" has none either, and "clip." gets a second dot. A foreign extension is
  // kept and the first allowed one is added behind it.
  const Case cases[] = {{"/f/clip", "/f/clip.mp4"},         {"/f/clip.mov", "/f/clip.mov"},
                        {"/f/clip.MOV", "/f/clip.MOV"},     {"/f/clip.txt", "/f/clip.txt.mp4"},
                        {"/f/a.mov/clip", "/f/a.mov/clip.mp4"}, {"/f/.mov", "/f/.mov.mp4"},
                        {"/f/clip.", "/f/clip..mp4"}};
  for (const Case& c : cases) EXPECT_EQ(LQtFilePanelSaveName(c.typed, allowed), c.saved) << c.typed;
  // With no allowed extensions the name is left as typed.
  EXPECT_EQ(LQtFilePanelSaveName("/f/clip.txt", {}), "/f/clip.txt");
}

TEST(FilePanels, UnregisteredPanelsAnswerFalse) {
  // The browse function is shared by the whole process. The tests that open panels therefore
  // register it themselves and do not rely on the order in which tests run.
  LFileSetBrowseFunction(nullptr);
  char path[260] = "keep", folder[260] = "/tmp";
  EXPECT_FALSE(LFile::BrowseReadFilePath(nullptr, path, "t", folder, nullptr, nullptr, nullptr, nullptr));
  EXPECT_STREQ(path, "keep");
  EXPECT_STREQ(folder, "/tmp");
}

TEST(FilePanels, SaveGivesTheNameAnAllowedExtension) {
  LFilePanelsRegister();
  TempFolder dir;
  struct Case {
    const char* typed;
    const char* saved;
  };
  const Case cases[] = {{"clip", "clip.mp4"}, {"clip.mov", "clip.mov"}, {"clip.txt", "clip.txt.mp4"}};
  for (const Case& c : cases) {
    Driver d;
    QStringList filters;
    d.Panel([&](QFileDialog* p) {
      filters = p->nameFilters();
      TypeAndAccept(p, c.typed);
    });
    // Has to come before the browse call, which does not return until the panel is closed.
    d.Start();
    char path[260] = "", folder[260];
    // Goes in as the folder to start in and comes back as the folder of the chosen file.
    snprintf(folder, sizeof folder, "%s", dir.path.c_str());
    int unused = 0;
    ASSERT_TRUE(LFile::BrowseSaveFilePathOverwrite(nullptr, path, "Save", folder, kMovies, "mp4", unused)) << c.typed;
    EXPECT_EQ(std::string(path), dir.path + "/" + c.saved);
    EXPECT_EQ(std::string(folder), dir.path);
    // Qt's patterns may tell upper from lower case, so each letter is spelled as a pair of both
    // while digits stay single. The default extension leads the list.
    EXPECT_EQ(filters, QStringList{QStringLiteral("*.mp4 *.mov (*.[mM][pP]4 *.[mM][oO][vV])")});
  }
}

TEST(FilePanels, OverwriteAskedOnceForTheFinalName) {
  LFilePanelsRegister();
  TempFolder dir;
  dir.Make("old.mp4", "x");
  // The bare name exists as well, but the file to be written is old.mp4, so only that one may
  // raise the question.
  dir.Make("old", "x");
  struct Case {
    bool ask;
    QMessageBox::StandardButton answer;
    bool chosen;
    int questions;
  };
  const Case cases[] = {{true, QMessageBox::Yes, true, 1}, {true, QMessageBox::No, false, 1}, {false, {}, true, 0}};
  for (const Case& c : cases) {
    Driver d;
    d.Panel([](QFileDialog* p) { TypeAndAccept(p, "old"); });
    if (c.ask) d.Alert([&](QMessageBox* b) { Answer(b, c.answer); });
    // Answering No returns to the open panel instead of ending the call, so another step is needed
    // to cancel it.
    if (!c.chosen) d.Panel([](QFileDialog* p) { p->reject(); });
    d.Start();
    char path[260] = "", folder[260];
    snprintf(folder, sizeof folder, "%s", dir.path.c_str());
    const bool ok = c.ask ? LFile::BrowseSaveFilePathOverwrite(nullptr, path, "Save", folder, kMovies, "mp4")
                          : LFile::BrowseSaveFilePath(nullptr, path, "Save", folder, kMovies, "mp4");
    EXPECT_EQ(ok, c.chosen);
    if (ok) {
      EXPECT_EQ(std::string(path), dir.path + "/old.mp4");
    }
    EXPECT_EQ(d.questions, c.questions);
  }
}

TEST(FilePanels, CancelKeepsTheBuffersAndQuitWaits) {
  LFilePanelsRegister();
  LWindow w;
  ASSERT_TRUE(w.CreateCarbonWindow(200, 100, kDocumentWindowClass, 0, 0));
  static const LMenuItem items[] = {{-1, "File"}, {1001, "Record"}, {-1, nullptr}};
  LMainMenu::SetMenuFromMainWindow(w, items, 3, nullptr, 0);
  MenuRef file = LMainMenu::GetMenuByCaption("File");
  // Starts as the opposite of what is expected, so the test fails if the step never runs.
  bool menuWhileOpen = true;
  int counterWhileOpen = 0;
  Driver d;
  d.Panel([&](QFileDialog* p) {
    // Read while the panel is up: its menus are disabled and the counter that holds off quitting
    // is 1. Both must be back to normal once the call returns.
    menuWhileOpen = LQtIsMenuEnabled(file);
    counterWhileOpen = LApplication::iDontQuitCounter;
    Type(p, "something");
    p->reject();
  });
  d.Start();
  char path[260] = "kept", folder[260] = "/tmp";
  EXPECT_FALSE(LFile::BrowseReadFilePath(w.hwndDlg, path, "Open", folder, kMovies, nullptr, nullptr, nullptr));
  EXPECT_STREQ(path, "kept");
  EXPECT_STREQ(folder, "/tmp");
  EXPECT_FALSE(menuWhileOpen);
  EXPECT_EQ(counterWhileOpen, 1);
  EXPECT_EQ(LApplication::iDontQuitCounter, 0);
  EXPECT_TRUE(LQtIsMenuEnabled(file));
  // A quit by signal dismisses the panel: cancelled.
  Driver s;
  int dismissed = 0;
  // Closes the open panel from outside and returns how many it closed. The browse call then ends
  // as if cancelled and leaves path alone.
  s.Panel([&](QFileDialog*) { dismissed = LQtDismissAlerts(); });
  s.Start();
  EXPECT_FALSE(LFile::BrowseSaveFilePath(w.hwndDlg, path, "Save", folder, kMovies, "mp4"));
  EXPECT_EQ(dismissed, 1);
  EXPECT_STREQ(path, "kept");
  // The menu was set from w, so it is reset before that window is destroyed.
  LMainMenu::Reset();
  w.DestroyCommon();
}

TEST(FilePanels, FoldersStartOnTheDesktop) {
  LFilePanelsRegister();
  char desktop[260];
  LFile::GetUserDesktopFolder(desktop);
  // The desktop folder may not exist in the test home, and the panel can only open in one that
  // does.
  LFile::CreateFolderTree(desktop);
  TempFolder dir;
  mkdir((dir.path + "/inner").c_str(), 0755);
  struct Case {
    bool mayCreate;
  };
  for (const Case c : {Case{true}, Case{false}}) {
    Driver d;
    QString opened;
    bool dirsOnly = false, readOnly = false;
    d.Panel([&](QFileDialog* p) {
      opened = p->directory().absolutePath();
      dirsOnly = p->testOption(QFileDialog::ShowDirsOnly);
      readOnly = p->testOption(QFileDialog::ReadOnly);
      p->reject();
    });
    d.Start();
    char folder[260] = "";
    LBrowseFolderFlags flags;
    flags.bMayCreateFolders = c.mayCreate;
    EXPECT_FALSE(LFile::BrowseFolder(nullptr, folder, "Folder", flags, nullptr));
    // The starting folder is written to the buffer even though the panel is cancelled and the call
    // returns false.
    EXPECT_STREQ(folder, desktop);
    EXPECT_EQ(opened.toStdString(), desktop);
    EXPECT_TRUE(dirsOnly);
    // Qt's ReadOnly option is what keeps new folders from being made in the panel.
    EXPECT_EQ(readOnly, !c.mayCreate);
  }
  Driver d;
  d.Panel([&](QFileDialog* p) {
    p->selectFile(QString::fromUtf8((dir.path + "/inner").c_str()));
    static_cast<QDialog*>(p)->accept();
  });
  d.Start();
  char folder[260];
  snprintf(folder, sizeof folder, "%s", dir.path.c_str());
  EXPECT_TRUE(LFile::BrowseFolder(nullptr, folder, "Folder", nullptr));
  EXPECT_EQ(std::string(folder), dir.path + "/inner");
}

TEST(FilePanels, ALongPathIsRefusedAndThePanelStaysOpen) {
  LFilePanelsRegister();
  TempFolder dir;
  // The folder, the slash and this name add up to 260 bytes, while a buffer of 260 holds 259 and
  // the NUL.
  const std::string longName(259 - dir.path.size(), 'n');  // with the '/' one byte too many
  Driver d;
  bool stillOpen = false;
  d.Panel([&](QFileDialog* p) { TypeAndAccept(p, longName); });
  d.Alert([&](QMessageBox* b) { b->buttons().front()->click(); });
  // Wants a file panel again, so it waits until the alert is gone. Four letters fewer give 256
  // bytes, which fit.
  d.Panel([&](QFileDialog* p) {
    stillOpen = p->isVisible();
    TypeAndAccept(p, longName.substr(4));
  });
  d.Start();
  char path[260] = "", folder[260];
  snprintf(folder, sizeof folder, "%s", dir.path.c_str());
  EXPECT_TRUE(LFile::BrowseSaveFilePath(nullptr, path, "Save", folder, nullptr, ""));
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(d.questions, 1);
  EXPECT_EQ(std::string(path), dir.path + "/" + longName.substr(4));
  EXPECT_EQ(strlen(path), 256u);
}

TEST(FilePanels, ProgramsAndScriptsAreChosenTextFilesNot) {
  LFilePanelsRegister();
  TempFolder dir;
  // An ELF program: a copy of one the system has.
  const std::string program = dir.path + "/prog";
  ASSERT_TRUE(LFile::CopyFile("/bin/true", program.c_str()));
  chmod(program.c_str(), 0755);
  // Made with mode 0644, so a script is recognised here without having the execute bit.
  dir.Make("run.sh", "#!/bin/sh\necho hi\n");
  dir.Make("notes.txt", "notes\n");
  struct Kind {
    const char* name;
    bool program;
  };
  for (const Kind k : {Kind{"prog", true}, Kind{"run.sh", true}, Kind{"notes.txt", false}})
    EXPECT_EQ(LQtIsProgramFile((dir.path + "/" + k.name).c_str()), k.program) << k.name;
  // A folder is no program, although its mode normally has execute bits set.
  EXPECT_FALSE(LQtIsProgramFile(dir.path.c_str()));
  for (const char* chosen : {"prog", "run.sh"}) {
    Driver d;
    bool refusedText = false;
    d.Panel([&](QFileDialog* p) {
      // Both names are entered in one step. This works because refusing the text file opens no
      // alert; accept simply returns with the panel still up and its result at 0.
      TypeAndAccept(p, "notes.txt");
      refusedText = p->isVisible() && p->result() == 0;
      TypeAndAccept(p, chosen);
    });
    d.Start();
    char path[260] = "", folder[260];
    snprintf(folder, sizeof folder, "%s", dir.path.c_str());
    ASSERT_TRUE(LRunExternalApplicationBrowse(nullptr, path, folder)) << chosen;
    EXPECT_TRUE(refusedText);
    EXPECT_EQ(std::string(path), dir.path + "/" + chosen);
  }
}

TEST(FilePanels, OpenFiltersMatchAnyCase) {
  LFilePanelsRegister();
  TempFolder dir;
  dir.Make("a.AVI", "x");
  Driver d;
  QStringList filters;
  d.Panel([&](QFileDialog* p) {
    filters = p->nameFilters();
    TypeAndAccept(p, "a.AVI");
  });
  d.Start();
  char path[260] = "", folder[260];
  snprintf(folder, sizeof folder, "%s", dir.path.c_str());
  ASSERT_TRUE(LFile::BrowseReadFileOrFolderPath(nullptr, path, "Open", folder, "Video\0*.avi;*.mp4;\0All\0*.*;\0\0",
                                                nullptr, nullptr));
  // The "*.*" pair adds no pattern, so the panel offers a single filter made from the first pair.
  EXPECT_EQ(filters, QStringList{QStringLiteral("*.avi *.mp4 (*.[aA][vV][iI] *.[mM][pP]4)")});
  // The name comes back as the file is spelled on disk, without an added extension.
  EXPECT_EQ(std::string(path), dir.path + "/a.AVI");
  EXPECT_EQ(std::string(folder), dir.path);
}

namespace {
// Takes the place of the panel and reports a chosen path at once. 260 is the size of the callers'
// path buffers.
bool AnswerGoneFolder(const LSavePanelRequest&, char* path) {
  snprintf(path, 260, "%s", "/nonexistent-tavio-folder/clip.mp4");
  return true;
}
}  // namespace

TEST(FilePanels, ASaveIntoAFolderThatIsGoneFails) {
  LFilePanelsRegister();
  LSavePanel::SetHandler(&AnswerGoneFolder);
  char path[260] = "", folder[260] = "/tmp";
  // The handler reported success, yet the call fails because the folder of the chosen file does
  // not exist.
  EXPECT_FALSE(LFile::BrowseSaveFilePath(nullptr, path, "Save", folder, nullptr, "mp4"));
  // The handler is shared as well; left in place, it would answer for the panels of later tests.
  LSavePanel::SetHandler(nullptr);
  // Filled all the same, as the caller may show it.
  EXPECT_STREQ(path, "/nonexistent-tavio-folder/clip.mp4");
  EXPECT_STREQ(folder, "/nonexistent-tavio-folder");
}

}  // namespace gui_filepanels_test
