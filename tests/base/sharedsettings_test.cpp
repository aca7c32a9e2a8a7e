/*
 * Drives settings records that address a key/value store by path, the numbered record list built
 * on them, and the lookup of a value in an XML file. A record is just a path and a name until a
 * value is set; that write creates the keys, and tests of existence and free list numbers then go
 * by what is stored. The tests share one store and do not clear it, so the first must run while
 * the store is still empty.
 */
#include "base/gen/sharedsettings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/gen/prefsdomain.h"
#include "base/gen/xml.h"

namespace base_sharedsettings_test {

namespace {

std::vector<std::string> Keys() {
  std::vector<std::string> k;
  LSettingGetDomain().CopyKeyList(k);
  return k;
}

TEST(SharedSettingsRecord, PathsNamesAndNodeKeys) {
  LUserSettingsRecord cache("GoogleAuthCache/");
  EXPECT_STREQ(cache.path, "GoogleAuthCache");
  EXPECT_STREQ(cache.name, "GoogleAuthCache");
  LSharedSettingsRecord scopes;
  cache.OpenSubRecord("Scopes", scopes);
  EXPECT_STREQ(scopes.path, "GoogleAuthCache/Scopes/");
  EXPECT_STREQ(scopes.name, "Scopes");
  // Opening a sub record stores nothing.
  EXPECT_TRUE(Keys().empty());

  EXPECT_TRUE(scopes.SetBool("x", true));
  // One write leaves three keys, since both parent nodes get a key of their own, ending in a
  // slash.
  EXPECT_EQ(Keys(), (std::vector<std::string>{"GoogleAuthCache/", "GoogleAuthCache/Scopes/", "GoogleAuthCache/Scopes/x"}));
  char out[260];
  _LUserSettingGetString("GoogleAuthCache/", "", "", out);
  EXPECT_STREQ(out, "GoogleAuthCache");
  scopes.GetString("x", "", out);
  EXPECT_STREQ(out, "1");
  EXPECT_TRUE(scopes.GetBool("x", false));
  EXPECT_EQ(scopes.GetInt("absent", 9), 9);
  EXPECT_TRUE(cache.TestSubRecordExists("Scopes"));
  EXPECT_TRUE(cache.TestSubRecordExists("SCOPES"));
  EXPECT_FALSE(cache.TestSubRecordExists("Other"));

  LSharedSettingsRecord made;
  EXPECT_TRUE(cache.CreateSubRecord("Fresh", made));
  EXPECT_TRUE(LUserSettingTestKeyFullPathExists("GoogleAuthCache/Fresh/"));
  EXPECT_FALSE(cache.CreateSubRecord("Fresh", made));

  // Sub paths are parent, slash, name, slash, so an empty parent gives a leading slash.
  LSharedSettingsRecord root(kLSettingCurrentUser, "");
  root.OpenSubRecord("n", made);
  EXPECT_STREQ(made.path, "/n/");
}

TEST(RecordList, AddReusesFreeNumbersAndIteratorSkipsGaps) {
  LRecordList<LUserSettingsRecord, LHotKey> list("Hotkey");
  EXPECT_EQ(list.Add(), 0u);
  EXPECT_EQ(list.GetInt("MaxID", -1), 1);
  LHotKey item;
  list.Get(0, item);
  EXPECT_STREQ(item.path, "Hotkey/0/");
  item.SetInt("Key", 65);
  // Add stores MaxID but no item, so the number stays free until a value is written; without the
  // SetInt the next Add would answer the same number.
  for (unsigned n = 1; n <= 2; ++n) {
    EXPECT_EQ(list.Add(), n);
    list.Get(n, item);
    item.SetInt("Command", int(n));
  }
  EXPECT_EQ(list.GetInt("MaxID", -1), 3);
  // Another letter case is the same item to the store.
  LUserSettingSetString("HOTKEY/1/", "Extra", "x");
  list.Delete(1);
  EXPECT_FALSE(list.TestSubRecordExists("1"));
  EXPECT_EQ(list.GetInt("MaxID", -1), 3);
  EXPECT_EQ(list.Add(), 1u);
  EXPECT_EQ(list.Add(), 1u);  // not written yet: still free
  EXPECT_EQ(list.GetInt("MaxID", -1), 3);

  // MaxID is one past the highest number, so 4 makes the iterator try 0 to 3: 1 was added but not
  // written and 3 does not exist, which leaves 0 and 2.
  list.SetInt("MaxID", 4);
  std::vector<int> seen;
  for (LRecordListIterator<LUserSettingsRecord, LHotKey> it(list); !it.IsEnd(); it.Next())
    seen.push_back(it.current);
  EXPECT_EQ(seen, (std::vector<int>{0, 2}));
  LRecordListIterator<LUserSettingsRecord, LHotKey> it(list);
  EXPECT_EQ(it.item.GetInt("Key", 0), 65);
}

TEST(SharedSettingsFile, LookupAndMissingFile) {
  char path[260];
  GetSharedFileWithinSharedFolder(path);
  EXPECT_NE(std::string(path).find("share/tavio/SharedSettings.xml"), std::string::npos);
  char out[260];
  if (access(path, F_OK) != 0) {
    _LSharedSettingGetString("Distributor", "URL", "https://default", out);
    EXPECT_STREQ(out, "https://default");
  }
  // The install's file, written beside the test program for the moment.
  char folder[260];
  GetSharedFolder(folder);
  std::string cmd = std::string("mkdir -p '") + folder + "'";
  // Goes on only if no file is there, so an installed one is neither overwritten nor unlinked
  // below.
  if (access(path, F_OK) != 0 && system(cmd.c_str()) == 0) {
    {
      std::ofstream f(path);
      f << "<?xml version=\"1.0\"?>\n<Other/>\n<Distributor>\n  <URL value=\"https://example.test/&amp;x\"/>\n</Distributor>\n";
    }
    // The same lookup may have missed above, so a missing file must not be remembered.
    _LSharedSettingGetString("Distributor", "URL", "d", out);
    EXPECT_STREQ(out, "https://example.test/&x");
    _LSharedSettingGetString("Distributor", "Missing", "d", out);
    EXPECT_STREQ(out, "d");
    // Element names are matched by letter case, unlike the store's keys.
    _LSharedSettingGetString("distributor", "URL", "d", out);
    EXPECT_STREQ(out, "d");
    unlink(path);
  }
  // The lookup itself, through a document loaded from text.
  LXMLDocument doc;
  char error[260];
  doc.LoadFromBuffer("<Distributor><URL value=\"https://example.test/\"/></Distributor>", error);
  const LXMLElement* s = doc.GetElement("Distributor");
  ASSERT_TRUE(s && s->GetElement("URL"));
  EXPECT_STREQ(s->GetElement("URL")->attributes.GetParm("value", ""), "https://example.test/");
}

}  // namespace

}  // namespace base_sharedsettings_test
