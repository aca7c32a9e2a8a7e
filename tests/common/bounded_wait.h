#pragma once
// Bounded waits for steps run from a window's event loop. A wait that runs
// out ends the test program with a line naming it: the modal loop that waited
// for the step would otherwise turn for ever.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace tavio_test {

// A window or alert shown by the code under test comes up well within this
// on a loaded two-core machine with the sanitizers.
inline constexpr int kWindowUpMs = 30000;

// Ends the test program at once with one line naming the test and what did
// not happen.
[[noreturn]] inline void EndRun(const std::string& what) {
  const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
  std::fprintf(stderr, "\n[  FAILED  ] %s.%s: %s; the test program ends here\n", t ? t->test_suite_name() : "-",
               t ? t->name() : "-", what.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(1);
}

// A point in time ms from when it is made; copied along a chain of retimed
// looks, it bounds the whole chain.
class Deadline {
 public:
  explicit Deadline(int ms = kWindowUpMs)
      : until_(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)), ms_(ms) {}
  bool Expired() const { return std::chrono::steady_clock::now() >= until_; }
  int Ms() const { return ms_; }
  // Ends the run when expired: "<what> within <n> ms".
  void Check(const char* what) const {
    if (Expired()) EndRun(std::string(what) + " within " + std::to_string(ms_) + " ms");
  }

 private:
  std::chrono::steady_clock::time_point until_;
  int ms_;
};

}  // namespace tavio_test
