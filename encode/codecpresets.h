#pragma once
// Named, stored output settings: one record per preset in a list of the
// application's record store. Display names map to stored names through the
// name-pair tables.
#include "base/gen/recordstore.h"

class LVideoOutputSettings;

// The record store of the presets, rooted at the application's data folder.
class LCodecPresetsDB : public LFileStoreDataStoreAppFolder {
 public:
  // Made on first use and kept for the rest of the run.
  static LCodecPresetsDB& GetInstance();
};

class LCodecPresetsList : public LDataStoreList<LFileStoreDataStore, LCodecPresetRecord> {
 public:
  char szName[260];

  explicit LCodecPresetsList(const char* name);
  // Creates or replaces the preset; false when its record could not be written.
  bool SavePreset(const char* presetName, const LVideoOutputSettings& settings);
  // False, with the settings untouched, when the list has no such preset.
  bool LoadPreset(const char* presetName, LVideoOutputSettings& settings);
};

// Writes the built-in presets into the list, taking what they do not set
// from the user's "VideoOutput" settings.
void CreateDefaultComputerPresets(const char* listName);

// A row with both names null separates groups; two such rows end a table.
struct tagPresetNamePair {
  const char* displayName;
  const char* storedName;
};
extern const tagPresetNamePair ComputerNamePair1[];
extern const tagPresetNamePair ComputerNamePair2[];
extern const tagPresetNamePair PortableNamePair[];
extern const tagPresetNamePair CustomPair[];
extern const tagPresetNamePair YouTubeNamePair[];
extern const tagPresetNamePair WebNamePair[];

// key: 260 bytes. The first row whose display name equals displayName exactly.
bool GetKeyFromPresetName(char* key, const char* displayName, const tagPresetNamePair* table);
// All tables in turn; an empty key and false when none has the name.
bool GetKeyFromPresetName(char* key, const char* displayName);
