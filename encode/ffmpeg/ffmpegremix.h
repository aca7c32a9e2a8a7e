#pragma once
// Gives the sound subsystem's speaker-layout remix (sound/convchannels.h) its
// resampler: libswresample through this binding. Called once at start-up;
// FFmpeg itself is loaded on first use, and a remix made while it is missing
// is not ready and plays silence.
void LFFMPEGRegisterSoundRemix();
