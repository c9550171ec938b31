// The audio device as the audio screens see it.
#include "kit/kit.h"

bool AudioDeviceOpen() { return Mix_QuerySpec(nullptr, nullptr, nullptr) != 0; }

void ReportAudioFailure(const char *subject, const char *call) {
  // Without a device SDL_mixer refuses every load, often blaming the file
  // ("Module format not recognized"); the cause was named at start-up.
  if (!AudioDeviceOpen())
    ReportFailure(subject, call, "there is no audio device (it did not open at start-up)");
  else
    ReportFailure(subject, call);
}
