#pragma once
// The caption's text painter of the video chain: the paint surface's text
// drawing straight into the frames. Registered once at start-up.
void LCaptionPainterRegister();
