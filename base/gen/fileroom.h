#pragma once
// How much further a file may grow.
#include <cstdint>

// The bytes an open file may still grow by: the free space of its file
// system, and no more than the process's file-size limit allows.
uint64_t LFileGetRoomToGrow(int fd);
// The same for a file by name (its folder's space when it does not exist).
uint64_t LFileGetRoomToGrow(const char* path);
