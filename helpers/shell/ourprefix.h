#pragma once
// Whether a folder is an installed copy of the program that the helpers may
// start: <prefix>/bin/tavio is a regular executable file owned by this user or
// root that no one else may write, and <prefix>/share/tavio/version is a
// regular file beside it.
bool LHelperIsOurPrefix(const char* prefix);

// The opening check of the schedule and login helpers: the program's
// identifier and a prefix that is ours.
bool LHelperAcceptsOpening(const char* bundleID, const char* prefix);

// True when the owner of the program's session-bus name runs <prefix>/bin/tavio
// (the same device and inode).
bool LHelperIsRunningFromPrefix(const char* prefix);
