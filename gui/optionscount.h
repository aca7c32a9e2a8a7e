#pragma once
// How often each command was used: a table of (command id, count) entries, an
// id of 0 marking a free entry, kept in "TavioCounts.txt" in the user's
// temporary folder. Main thread only.
#include <cstdint>
#include <vector>

struct LOptionsCountEntry {
  uint32_t id;
  uint32_t count;
};

// Counts one use of the command; id 0 is ignored.
void LOptionsCount(unsigned short id);
// "&usage=%04X%02X" for one used entry chosen at random, empty when none;
// out holds at least 16 bytes.
void LOptionsCountBuildString(char* out);
bool LOptionsCountSave();
bool LOptionsCountLoad();
// out holds 260 bytes.
void LOptionsBuildFilePath(char* out);

// The table itself, for tests and the save.
std::vector<LOptionsCountEntry>& LOptionsCountTable();
