#pragma once
// Shows a file or folder selected in the user's file manager.

// Asks the file manager on the session bus to show the item; without one,
// opens the folder that holds it. False when neither could be asked.
bool LRevealItemInFileManager(const char* path);
