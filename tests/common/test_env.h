#pragma once
#include <string>

namespace tavio_test {
// Folder that HOME and the XDG_* variables point at for the running test.
const std::string& HomeFolder();
}
