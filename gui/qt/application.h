#pragma once

// Hands the process over to the Qt application run. Until the main window
// exists this only creates the application object and returns its exit code.
int LApplicationRun(int argc, char** argv);
