#include <gtest/gtest.h>

namespace tavio_test {
void RunInPrivateFolder();
void InstallFreshHome();
}  // namespace tavio_test

int main(int argc, char** argv) {
  tavio_test::RunInPrivateFolder();
  testing::InitGoogleTest(&argc, argv);
  tavio_test::InstallFreshHome();
  return RUN_ALL_TESTS();
}

// Tests ask for impossible sizes on purpose: the sanitizer's allocator must
// answer null, as the system's does, instead of ending the run.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
