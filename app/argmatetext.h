#pragma once
// The command line a later copy hands to the first, as one text and back.
#include <string>

struct LForwardedCommandLine;

// The arguments as one text, each in double quotes, with '"' and '\' inside
// written '\"' and '\\'; at most 128. Answers how many were written.
int LArgmateQuoteArguments(int argc, char const* const* argv, std::string& text);
// Fills the zeroed block from the text: count at most 128, each argument cut
// to 259 bytes at a character boundary; missing ones stay empty. False for a
// count below 1 or no text.
bool LArgmateSplitArguments(const char* text, long count, LForwardedCommandLine& block);
