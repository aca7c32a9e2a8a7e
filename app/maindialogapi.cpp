// The command interface of the main window.
#include <cstdio>

#include "app/maindialog.h"

int MainDialog::EvAPICommand(int, char const* const*, char* reply) {
  snprintf(reply, kReplySize, "Unknown Command.");
  return -2;
}
