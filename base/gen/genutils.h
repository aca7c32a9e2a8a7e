#pragma once
// Process set-up of the main program and the small process-wide queries.
#include <cstddef>
#include <cstdint>

// The program's arguments without a launcher's "-psn" argument in second place.
extern int32_t gargc;
extern char** gargv;

bool LUnixAppInitCommon(int argc, char** argv);
void LUnixAppCopyCommandLineArguments(int argc, char** argv);
void LMacDestroyCommon();

// Sets the standard library's locale once from the user's locale and answers
// the name in force; later calls answer the same pointer whatever the category.
const char* LGetLocale(int category);
// The user's locale identifier (language_TERRITORY), cut to five bytes.
void LGetUserLocaleIdentifier(char (&identifier)[6]);
// Asks setlocale for the identifier (an empty one: the environment's) and
// answers the name in force for the category afterwards.
const char* LApplyLocaleIdentifier(const char* identifier, int category);

int LSetMaximumNumberOfOpenFiles();
bool LIsUserRoot();
uint32_t LMemoryGetFreeHeapSize();
// Gives every page of the range memory now, as writing it would, in one call
// where the system offers one (no fault per page); the contents are left
// undefined.
void LMemoryPrefault(void* data, size_t size);
void randomize();

void LGetOSVersion(unsigned char& major, unsigned char& minor);
void LGetOSVersion(unsigned char& major, unsigned char& minor, unsigned char& patch);
// True when major.minor is at least 10.wantMinor.
bool LIsOSVersionAtLeast(unsigned char major, unsigned char minor, unsigned char wantMinor);
bool IsOSMacLeopardOrLater();
bool IsOSMacSnowLeopardOrLater();
bool IsOSMacLionOrLater();
bool IsOSMacMountainLionOrLater();
bool IsOSMacMavericksOrLater();
bool IsOSYosemiteOrLater();

// Processor features, detected before main runs.
extern unsigned char gbOptCPUSupportSSE;
extern unsigned char gbOptCPUSupportSSE2;
class LOptCPU {
 public:
  LOptCPU();
};
