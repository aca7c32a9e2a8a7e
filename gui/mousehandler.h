#pragma once
// What the mouse handlers share.

class LMouseHandler {
 public:
  // The theme cursor last set for the application.
  static int iMouseHandlerCursorType;
};
