// The launch-at-login helper program.
#include "helpers/bootmate/bootmate.h"

int main(int argc, char** argv) {
  static LBootmate delegate;
  return LHelperMain(argc, argv, delegate);
}
