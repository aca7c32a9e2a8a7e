#include "base/gen/debug.h"

std::atomic<uint32_t> gwDebugCurrentCommand{0};
std::atomic<uint32_t> gwDebugLastCommand{0};
