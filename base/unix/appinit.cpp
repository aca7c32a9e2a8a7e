// Process set-up of the main program.
void LMacDestroyCommon() {}
