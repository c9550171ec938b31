// The streamed-music screens: Ogg Vorbis and MP3 share one procedure and
// differ only in their four texts.
#include <array>
#include <cstdio>

#include "audio/screens.h"
#include "kit/kit.h"

namespace {

struct MusicTexts {
  const char *started;
  const char *file;
  const char *title;
  const char *ended;
};

constexpr MusicTexts kOgg = {"TestSDLMixerOGG function started.", "quorvet/music.ogg", "Playing an .OGG file",
                             "TestSDLMixerOGG function ended."};
constexpr MusicTexts kMp3 = {"TestSDLMixerMP3 function started.", "quorvet/music.mp3", "Playing a .MP3 file",
                             "TestSDLMixerMP3 function ended."};

// The shown volume stays within 0..120 (not the mixer's 128), in steps of 10.
constexpr int kVolumeTop = 120;
constexpr int kVolumeStep = 10;

enum class Item { Title, Text, Volume, MusicState };

struct ScreenItem {
  Item item;
  const char *text;  // for Item::Text only
  Sint16 x, y;
};

// Drawn in this order; the row at y 60 stays empty.
constexpr std::array<ScreenItem, 9> kScreen = {{
    {Item::Title, nullptr, 0, 0},
    {Item::Text, "X Button = Pause/Resume music", 0, 12},
    {Item::Text, "B Button = Rewind music to beginning", 0, 24},
    {Item::Text, "VOLUME UP/DOWN = Increase/Decrease Volume", 0, 36},
    {Item::Text, "START BUTTON = Quit Test", 0, 48},
    {Item::Text, "Volume: ", 0, 72},
    {Item::Volume, nullptr, 60, 72},
    {Item::Text, "Music:", 0, 84},
    {Item::MusicState, nullptr, 60, 84},
}};

enum class Control { None, Quit, Rewind, PauseResume, VolumeUp, VolumeDown };

constexpr std::array<ButtonBinding<Control>, 5> kButtonControls = {{
    {kButtonStart, Control::Quit},
    {kButtonB, Control::Rewind},
    {kButtonX, Control::PauseResume},
    {kButtonVolumeUp, Control::VolumeUp},
    {kButtonVolumeDown, Control::VolumeDown},
}};

// On this screen the quit keys leave the screen; they do not end the program.
constexpr std::array<KeyBinding<Control>, 7> kKeyControls = {{
    {SDLK_ESCAPE, Control::Quit},
    {SDLK_CLEAR, Control::Quit},
    {SDLK_x, Control::Quit},
    {SDLK_d, Control::Rewind},
    {SDLK_s, Control::PauseResume},
    {SDLK_v, Control::VolumeUp},
    {SDLK_c, Control::VolumeDown},
}};

void DrawMusicScreen(const char *title, int volume, int playing) {
  ClearScreen();
  for (const ScreenItem &s : kScreen) {
    switch (s.item) {
      case Item::Title:
        DrawText(g_screen, title, s.x, s.y, 0, 0, 0);
        break;
      case Item::Text:
        DrawText(g_screen, s.text, s.x, s.y, 0, 0, 0);
        break;
      case Item::Volume:
        DrawNumber(g_screen, volume, s.x, s.y, 0, 0, 0);
        break;
      case Item::MusicState:
        DrawText(g_screen, playing == 1 ? "Playing" : "Stopped", s.x, s.y, 0, 0, 0);
        break;
    }
  }
  SDL_Flip(g_screen);
}

// SDL_mixer's MP3 open takes any file, an empty one too, and finds out only
// as it plays: a piece that stops this soon after its start is named, since
// the screen goes on showing "Playing" in silence.
constexpr Uint32 kSoonStoppedMs = 1000;

void ReportSoonStopped(const char *file, Uint32 ms) {
  char why[128];
  std::snprintf(why, sizeof why,
                "the music stopped %u ms after it started: the file holds little or no music the "
                "decoder can play",
                static_cast<unsigned>(ms));
  ReportFailure(file, "Mix_PlayMusic", why);
}

// Looked at each redraw from the piece's start until it is seen stopped or
// playing past kSoonStoppedMs.
void WatchTheStart(const char *file, Uint32 start, bool &watching) {
  if (!watching) return;
  const Uint32 ms = SDL_GetTicks() - start;
  if (Mix_PlayingMusic() == 0) {
    if (ms < kSoonStoppedMs) ReportSoonStopped(file, ms);
    watching = false;
  } else if (ms >= kSoonStoppedMs) {
    watching = false;
  }
}

Mix_Music *LoadMusic(const char *file) {
  if (!IsRegularDataFile(file, "Mix_LoadMUS")) return nullptr;
  SDL_ClearError();
  Mix_Music *music = Mix_LoadMUS(file);
  if (music == nullptr) ReportAudioFailure(file, "Mix_LoadMUS");
  return music;
}

void PlayStreamedMusic(const MusicTexts &texts) {
  std::puts(texts.started);
  g_music = LoadMusic(texts.file);

  // The screen opens showing 120; the mixer is set to match before the piece
  // starts, rather than playing on at 128 or at whatever an earlier screen
  // left. Only this screen's entry does so: the module screen still plays at
  // the volume the last music screen left.
  int volume = kVolumeTop;
  Mix_VolumeMusic(volume);
  SDL_ClearError();
  // With SDL_mixer 1.2, 1 plays the piece once, like 0.
  const bool started = Mix_PlayMusic(g_music, 1) == 0;
  if (!started && g_music != nullptr) ReportAudioFailure(texts.file, "Mix_PlayMusic");
  const Uint32 start = SDL_GetTicks();
  bool watching = started;

  int playing = 1;
  bool quit = false;
  SDL_Event event;
  while (!quit) {
    DrawMusicScreen(texts.title, volume, playing);
    WatchTheStart(texts.file, start, watching);
    // A quit only sets the flag: controls queued behind it are still handled.
    while (SDL_PollEvent(&event)) {
      switch (MeaningOf(event, kButtonControls, kKeyControls, Control::None)) {
        case Control::Quit:
          quit = true;
          break;
        case Control::Rewind:
          Mix_RewindMusic();
          break;
        case Control::PauseResume:
          if (playing == 1) {
            Mix_PauseMusic();
            playing = 0;
          } else {
            Mix_ResumeMusic();
            playing = 1;
          }
          break;
        case Control::VolumeUp:
          if (volume <= kVolumeTop - kVolumeStep) volume += kVolumeStep;
          Mix_VolumeMusic(volume);  // set again even when it did not change
          break;
        case Control::VolumeDown:
          if (volume >= kVolumeStep) volume -= kVolumeStep;
          Mix_VolumeMusic(volume);
          break;
        case Control::None:
          break;
      }
    }
  }

  WatchTheStart(texts.file, start, watching);  // a quit may come before the next redraw
  Mix_HaltMusic();
  Mix_FreeMusic(g_music);
  g_music = nullptr;
  std::puts(texts.ended);
}

}  // namespace

void TestSDLMixerOGG() { PlayStreamedMusic(kOgg); }

void TestSDLMixerMP3() { PlayStreamedMusic(kMp3); }
