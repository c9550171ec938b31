// The shared kit every screen uses: the global resource slots, the drawing and
// waiting helpers, the handheld's buttons by name, and the exit to the
// handheld's menu program.
#pragma once

#include <SDL.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include <array>
#include <cstddef>

// Each slot owns what it holds; whoever stores a new object releases the old one.
extern SDL_Surface *g_screen;
extern TTF_Font *g_font;
extern SDL_Surface *g_image;
extern SDL_Surface *g_zoomed;
extern Mix_Music *g_music;
extern Mix_Chunk *g_sound;
extern SDL_Joystick *g_joystick;

// Opens "quorvet/arial.ttf" at the given point size into g_font.
TTF_Font *LoadFont(Uint8 size);

// Fills the whole of g_screen with white; does not flip.
void ClearScreen();

// Draws text with g_font, top-left corner at (x, y), alpha-blended with no
// background box. Draws nothing when there is no font or nothing to render.
void DrawText(SDL_Surface *surface, const char *text, Sint16 x, Sint16 y, Uint8 red, Uint8 green, Uint8 blue);

// As DrawText, with the value written in decimal.
void DrawNumber(SDL_Surface *surface, int value, Sint16 x, Sint16 y, Uint8 red, Uint8 green, Uint8 blue);

// Copies the width x height rectangle at (sx, sy) of source to (dx, dy) of
// destination; returns the blit's result (-1 on failure, e.g. a NULL surface).
int BlitAt(SDL_Surface *source, SDL_Surface *destination, Sint16 sx, Sint16 sy, Sint16 dx, Sint16 dy, Uint16 width,
           Uint16 height);

// Returns at the first empty poll after a key or button press; ESCAPE or CLEAR
// ends the program through ExitToMenu.
void WaitForKey();

// Releases the slots, closes audio and the font library, and execs the
// handheld's menu program. Returns the exec's result only when the exec fails.
int ExitToMenu();

// Names a failure the program survives on standard error, never on the serial
// lines: "quorvet: SUBJECT: CALL: REASON". The subject (a file, "joystick 0",
// ...) may be NULL; without a reason, SDL's error text is given.
void ReportFailure(const char *subject, const char *call, const char *reason = nullptr);

// Whether a data file may be handed to the library call `call`: true for a
// regular file, and for a path that cannot be looked at (the library's open
// then fails and is named); false, named on standard error, for a FIFO, a
// device, a folder or a socket, which are never opened.
bool IsRegularDataFile(const char *path, const char *call);

// Whether the audio device opened at start-up is open.
bool AudioDeviceOpen();

// As ReportFailure, for an audio call: without an audio device the earlier
// cause is named, not the library's word on the file.
void ReportAudioFailure(const char *subject, const char *call);

// One line of a screen's text: what, where (top-left corner) and in which colour.
struct ScreenText {
  const char *text;
  Sint16 x, y;
  Uint8 red = 0, green = 0, blue = 0;
};

// Draws a screen's lines on g_screen in their order; does not clear or flip.
template <std::size_t N>
void DrawTexts(const std::array<ScreenText, N> &texts) {
  for (const ScreenText &t : texts) DrawText(g_screen, t.text, t.x, t.y, t.red, t.green, t.blue);
}

// The handheld's buttons as SDL numbers them for joystick 0; 1, 3, 5 and 7
// have no name and are used nowhere.
enum Button : Uint8 {
  kButtonUp = 0,  // the joystick pushed up
  kButtonLeft = 2,
  kButtonDown = 4,
  kButtonRight = 6,
  kButtonStart = 8,
  kButtonSelect = 9,
  kButtonR = 10,
  kButtonL = 11,
  kButtonA = 12,
  kButtonB = 13,
  kButtonY = 14,
  kButtonX = 15,
  kButtonVolumeUp = 16,
  kButtonVolumeDown = 17,
  kButtonStick = 18,  // the joystick pushed in
};

// Tables that give key presses and button presses their meaning on a screen.
template <typename Meaning>
struct ButtonBinding {
  Uint8 button;
  Meaning meaning;
};

template <typename Meaning>
struct KeyBinding {
  SDLKey key;
  Meaning meaning;
};

// What an event means by a screen's two tables. Button numbers count only in
// SDL_JOYBUTTONDOWN events and key codes only in SDL_KEYDOWN events; releases,
// every other event and whatever the tables leave out mean `none`.
template <typename Meaning, std::size_t Buttons, std::size_t Keys>
Meaning MeaningOf(const SDL_Event &event, const std::array<ButtonBinding<Meaning>, Buttons> &buttons,
                  const std::array<KeyBinding<Meaning>, Keys> &keys, Meaning none) {
  if (event.type == SDL_JOYBUTTONDOWN) {
    for (const ButtonBinding<Meaning> &b : buttons)
      if (b.button == event.jbutton.button) return b.meaning;
  } else if (event.type == SDL_KEYDOWN) {
    for (const KeyBinding<Meaning> &k : keys)
      if (k.key == event.key.keysym.sym) return k.meaning;
  }
  return none;
}

// The quit keys, which end the program from WaitForKey and from the main menu.
constexpr bool IsQuitKey(SDLKey key) { return key == SDLK_ESCAPE || key == SDLK_CLEAR; }
