// The schedule helper program.
#include "helpers/skedmate/skedmate.h"

int main(int argc, char** argv) {
  static LSkedmate delegate;
  return LHelperMain(argc, argv, delegate);
}
