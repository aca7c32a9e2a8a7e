// Program entry of Tavio.
#include "base/gen/genutils.h"
#include "gui/qt/application.h"

int main(int argc, char** argv) {
  if (!LUnixAppInitCommon(argc, argv)) return 0;
  // The Qt application gets the arguments the process received, not the copy.
  int result = LApplicationRun(argc, argv);
  LMacDestroyCommon();
  return result;
}
