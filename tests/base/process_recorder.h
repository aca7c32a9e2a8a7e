#pragma once
#include <string>
#include <vector>

#include "base/gen/process.h"

namespace tavio_test {

// Records what an operation reports; stops once IsToStop has been asked
// stopAfter times (never when negative).
class RecordingProcess : public LProcessInterfaceVoid {
 public:
  std::vector<double> progress;
  std::vector<std::pair<std::string, int>> status;
  std::string error;
  int stopAfter = -1;
  int asked = 0;

  bool IsToStop() override { return stopAfter >= 0 && asked++ >= stopAfter; }
  void SetProgress(double f) override { progress.push_back(f); }
  void SetStatus(const char* text, int line) override { status.emplace_back(text, line); }
  void SetError(const char* text) override { error = text; }
};

}  // namespace tavio_test
