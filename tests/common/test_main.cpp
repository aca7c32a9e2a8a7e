#include <gtest/gtest.h>

namespace tavio_test {
void InstallFreshHome();
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  tavio_test::InstallFreshHome();
  return RUN_ALL_TESTS();
}
