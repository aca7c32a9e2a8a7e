#pragma once
// Numbers of the icons and pictures that resources/iconmaker draws at build
// time (NUMBER.png); windows ask for them by number.
#include <cstdint>

enum : int32_t {
  kIconNormal = 300,  // the program's icon; the panel's while idle
  kIconGear = 301,
  kIconHelp = 302,
  kIconDisk = 303,
  kIconLinkArrow = 305,
  kIconShare = 306,
  kIconKnob = 318,
  kIconAlignFirst = 319,  // six caption alignments, 319 to 324
  kPictureScreen = 334,   // the recording picture of the screen
  kPictureDevice = 335,   // and of a device
  kIconToStart = 336,
  kIconForward = 337,
  kIconToEnd = 338,
  kIconPaused = 339,  // two bars: the panel's paused state, the player's pause
  kIconPlay = 340,
  kIconRecord = 341,
  kIconBack = 342,
  kIconStop = 343,
  kIconSoundOn = 344,
  kIconSoundOff = 345,
  kIconBin = 349,
  kIconSnapshotsFolder = 350,
  kIconVideosFolder = 351,
  kIconWebCamera = 352,
  kIconGlobe = 353,
  kIconScreen = 354,
  kIconClock = 355,
  kIconFilmStrip = 356,
  kIconSnapshot = 358,
  kIconRecording = 359,  // a red dot: the panel's recording state
  kIconCaptionEffect = 360,
  kIconColourEffect = 361,
  kIconRectangle = 362,
  kIconFullScreen = 363,
  kIconWindow = 364,
  kIconWatermark = 365,
  kIconLogo = 369,
  kPictureCaptionEffect = 370,
  kPictureColourEffect = 371,
  kIconVideoService = 1023,
  kIconPeople = 1024,
  kIconLandscape = 1025,
};
