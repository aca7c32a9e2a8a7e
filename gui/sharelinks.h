#pragma once
// The main window's share commands: the toolbar's Share menu (9303) and the
// five pages that recommend the program (9310, 9311, 9312, 9315, 9316).
class LMainWindow;

class LToolBarShareLinkBarOrButton {
 public:
  enum : int {
    kShowMenu = 9303,
    kFacebook = 9310,
    kTwitter = 9311,
    kGooglePlus = 9312,
    kStumbleUpon = 9315,
    kLinkedIn = 9316,
  };
  // True for the commands above, after performing them; false for any other.
  static bool HandleCommand(LMainWindow& window, int command);
  // The network of a share command has a host in this build; its menu item is
  // left out when it has none.
  static bool IsAvailable(int command);
  // The share host of a command ("" when none or not a share command).
  static char const* GetHost(int command);
};
