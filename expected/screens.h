// The screens as a user sees, hears and reads them, stated once for the
// outside: the tests, the stack check and the bench read this; the program
// never does (its own tables stay its own, so that a change of theirs shows
// against these). Plain data: texts, positions, colours, codes, bounds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace expected {

// ---- text ----------------------------------------------------------------

// A line of text at its top-left corner, in its colour (black unless said).
struct Line {
  const char *text;
  int x, y;
  std::uint8_t r = 0, g = 0, b = 0;
};

constexpr const char *kPrompt = "Press any key to continue";
constexpr int kPromptY = 215;
constexpr Line kPromptLine{kPrompt, 0, kPromptY};

// ---- the main menu ---------------------------------------------------------

constexpr Line kTitle{"SDL Test Program Wompet :) By Halbrenn", 0, 0};

struct MenuEntry {
  int number;  // as the cursor counts, from 1
  const char *text;
  int x, y;
};

constexpr std::array<MenuEntry, 10> kMenu = {{
    {1, "Test SDL_TTF", 20, 30},
    {2, "Test SDL_Image", 20, 42},
    {3, "Test SDL Input", 20, 54},
    {4, "Test SDL_Mixer WAV", 20, 66},
    {5, "Test SDL_Mixer OGG", 20, 78},
    {6, "Test SDL_Mixer MP3", 20, 90},
    {7, "Test SDL_Mixer MOD", 20, 102},
    {8, "Test SDL Timer 5 second test", 20, 114},
    {9, "New joystick stuff", 20, 126},
    {10, "Quit", 20, 136},
}};

enum Entry : int {
  kFontEntry = 1,
  kImageEntry,
  kInputEntry,
  kWavEntry,
  kOggEntry,
  kMp3Entry,
  kModEntry,
  kTimerEntry,
  kControlsEntry,
  kQuitEntry,
};

// The cursor, beside the entry it is on.
constexpr const char *kCursor = ">";
constexpr int kCursorX = 10;

// ---- serial lines ------------------------------------------------------------

constexpr const char *kSerialLine = "If you can read this then your Serial Cable is working!";
// Written before the greeting when the display does not open.
constexpr const char *kNoScreenLine = "SDL_SetVideoMode screen not initialised.";

struct SerialLines {
  const char *started;
  const char *ended;
};

constexpr SerialLines kFontSerial = {"TestSDLTTF function started.", "TestSDLTTF function ended."};
constexpr SerialLines kImageSerial = {"TestSDLImage function started.", "TestSDLImage function ended."};
constexpr SerialLines kInputSerial = {"TestInput function started.", "TestInput function ended."};
constexpr SerialLines kWavSerial = {"TestSDLMixerWAV function started.", "TestSDLMixerWAV function ended."};
constexpr SerialLines kOggSerial = {"TestSDLMixerOGG function started.", "TestSDLMixerOGG function ended."};
constexpr SerialLines kMp3Serial = {"TestSDLMixerMP3 function started.", "TestSDLMixerMP3 function ended."};
constexpr SerialLines kModSerial = {"TestSDLMixerMOD function started.", "TestSDLMixerMOD function ended."};
constexpr SerialLines kTimerSerial = {"TestSDLTimer function started.", "TestSDLTimer function ended."};
constexpr SerialLines kControlsSerial = {"TestNewJoystick function started.", "TestNewJoystick function ended."};

// The nine test screens by the name the outside calls them: the menu entry
// that opens each and the serial lines its routine writes, in the menu's order.
// ScreenId names a screen without its text; kScreens[i].id is i.
enum class ScreenId { kFont, kImage, kInput, kWav, kOgg, kMp3, kMod, kTimer, kControls };

struct Screen {
  ScreenId id;
  const char *name;
  int entry;
  SerialLines serial;
};

inline constexpr std::array<Screen, 9> kScreens = {{
    {ScreenId::kFont, "font", kFontEntry, kFontSerial},
    {ScreenId::kImage, "image", kImageEntry, kImageSerial},
    {ScreenId::kInput, "input", kInputEntry, kInputSerial},
    {ScreenId::kWav, "wav", kWavEntry, kWavSerial},
    {ScreenId::kOgg, "ogg", kOggEntry, kOggSerial},
    {ScreenId::kMp3, "mp3", kMp3Entry, kMp3Serial},
    {ScreenId::kMod, "mod", kModEntry, kModSerial},
    {ScreenId::kTimer, "timer", kTimerEntry, kTimerSerial},
    {ScreenId::kControls, "controls", kControlsEntry, kControlsSerial},
}};

constexpr const Screen &ScreenOf(ScreenId id) { return kScreens[static_cast<std::size_t>(id)]; }

constexpr bool IdsInMenuOrder() {
  for (std::size_t i = 0; i < kScreens.size(); ++i)
    if (static_cast<std::size_t>(kScreens[i].id) != i) return false;
  return true;
}
static_assert(IdsInMenuOrder(), "kScreens[i].id is i");

// ---- the graphics screens ----------------------------------------------------

constexpr std::array<Line, 5> kFontScreen = {{
    {"SDL_TTF Test", 0, 0, 255, 255, 255},  // white on the white page: invisible
    {"SDL_TTF Test", 0, 20, 255, 0, 0},
    {"SDL_TTF Test", 0, 32, 0, 255, 0},
    {"SDL_TTF Test", 0, 44, 0, 0, 255},
    kPromptLine,
}};

constexpr std::array<Line, 5> kImageScreen = {{
    {"PNG Image: Normal/Transparent", 85, 16},
    {"BMP Image: Normal/Transparent", 85, 50},
    {"JPG Image: Normal", 85, 86},
    {"BMP Image: RotoZoom", 85, 135},
    kPromptLine,
}};

enum class PictureKind { kPlain, kKeyed, kJpeg, kZoomed };

// Where the image screen draws each copy of the 32 x 32 test picture
// (datagen/picture.h); the zoomed copy is turned 90 degrees anticlockwise and
// doubled, 64 x 64.
struct Placement {
  const char *id;    // "png.keyed"
  const char *what;  // "PNG keyed"
  PictureKind kind;
  int x, y;
  int side;
};

constexpr std::array<Placement, 6> kPictures = {{
    {"png.plain", "PNG plain", PictureKind::kPlain, 4, 5, 32},
    {"png.keyed", "PNG keyed", PictureKind::kKeyed, 39, 5, 32},
    {"bmp.plain", "BMP plain", PictureKind::kPlain, 4, 40, 32},
    {"bmp.keyed", "BMP keyed", PictureKind::kKeyed, 40, 40, 32},
    {"jpeg", "JPEG", PictureKind::kJpeg, 5, 75, 32},
    {"zoomed", "rotated and zoomed BMP", PictureKind::kZoomed, 5, 110, 64},
}};

// ---- the device screens ------------------------------------------------------

constexpr Line kInputTitle{"Input Test", 0, 0};
constexpr int kInputNameY = 30;  // the name of the last input, at x 0
constexpr Line kInputHint{"Press START to exit", 0, kPromptY};

// Every input the input screen names, but START and x, which leave it.
struct Input {
  bool button;       // joystick 0's button, else a key
  int code;          // the button's number or the key's SDLKey
  const char *word;  // the driver script's word for it
  const char *name;  // what the screen shows
};

constexpr std::array<Input, 28> kInputs = {{
    {true, 0, "btn:0", "Joystick UP"},
    {true, 2, "btn:2", "Joystick LEFT"},
    {true, 4, "btn:4", "Joystick DOWN"},
    {true, 6, "btn:6", "Joystick RIGHT"},
    {true, 9, "btn:9", "Button SELECT"},
    {true, 10, "btn:10", "Button R"},
    {true, 11, "btn:11", "Button L"},
    {true, 12, "btn:12", "Button A"},
    {true, 13, "btn:13", "Button B"},
    {true, 14, "btn:14", "Button Y"},
    {true, 15, "btn:15", "Button X"},
    {true, 16, "btn:16", "Volume UP"},
    {true, 17, "btn:17", "Volume DOWN"},
    {true, 18, "btn:18", "Joystick BUTTON"},
    {false, 97, "key:a", "Button A"},
    {false, 99, "key:c", "Volume DOWN"},
    {false, 100, "key:d", "Button B"},
    {false, 101, "key:e", "Button R"},
    {false, 102, "key:f", "Joystick BUTTON"},
    {false, 113, "key:q", "Button L"},
    {false, 115, "key:s", "Button X"},
    {false, 118, "key:v", "Volume UP"},
    {false, 119, "key:w", "Button Y"},
    {false, 122, "key:z", "Button SELECT"},
    {false, 273, "key:up", "Joystick UP"},
    {false, 274, "key:down", "Joystick DOWN"},
    {false, 275, "key:right", "Joystick RIGHT"},
    {false, 276, "key:left", "Joystick LEFT"},
}};
// The two that leave the input screen.
constexpr const char *kInputLeaveButton = "btn:8";  // START
constexpr const char *kInputLeaveKey = "key:x";

constexpr Line kTimerCounting{"Counting 5 seconds", 0, 0};
constexpr Line kTimerCounted{"Counted 5 seconds", 0, 0};
constexpr int kTimerMs = 5000;

constexpr std::array<Line, 4> kControlsScreen = {{
    {"New joystick stuff", 0, 0},
    {"Backlight switch off for 3 seconds.", 20, 30},
    {"Battery LED flash 3 times", 20, 42},
    {"Quit", 20, 54},
}};
constexpr std::array<int, 3> kControlsCursorY = {30, 42, 54};

// What the controls screen sends the button device, in order, as one ioctl
// request each, and the pause before each command (ms, 0 for the first of a
// sequence): the backlight off and on (its first entry), then the LED on and
// off three times (its second).
constexpr unsigned long kCommandRequest = 0x80047600UL;
constexpr std::array<int, 2> kBacklightCommands = {0, 1};
constexpr std::array<int, 6> kLedCommands = {2, 3, 2, 3, 2, 3};
constexpr int kBacklightOffMs = 3000;
constexpr int kLedStepMs = 500;

// Both entries' commands in turn, and the pause before each.
constexpr std::array<int, 8> kCommands = [] {
  std::array<int, 8> all{};
  std::size_t i = 0;
  for (int c : kBacklightCommands) all[i++] = c;
  for (int c : kLedCommands) all[i++] = c;
  return all;
}();
constexpr std::array<int, 8> kCommandPauseMs = {0,          kBacklightOffMs, 0,          kLedStepMs,
                                                kLedStepMs, kLedStepMs,      kLedStepMs, kLedStepMs};
static_assert(kCommands.size() == kBacklightCommands.size() + kLedCommands.size(), "both entries' commands");

// ---- the audio screens -------------------------------------------------------

// The mixer as the program opens it.
constexpr int kAudioRate = 22050;
constexpr int kAudioFormat = 0x8010;  // AUDIO_S16LSB
constexpr int kAudioChannels = 2;

constexpr Line kWavPlaying{"Playing a WAV", 0, 0};
constexpr Line kWavFinished{"Finished playing WAV", 0, 0};
constexpr Line kModPlaying{"Playing a .MOD file", 0, 0};
constexpr Line kModHint{"Press any key to stop playing", 0, kPromptY};

// The music screens: a title, these lines, and the volume and the state.
constexpr std::array<Line, 6> kMusicLines = {{
    {"X Button = Pause/Resume music", 0, 12},
    {"B Button = Rewind music to beginning", 0, 24},
    {"VOLUME UP/DOWN = Increase/Decrease Volume", 0, 36},
    {"START BUTTON = Quit Test", 0, 48},
    {"Volume: ", 0, 72},
    {"Music:", 0, 84},
}};
constexpr int kMusicVolumeX = 60, kMusicVolumeY = 72;  // the volume as a figure
constexpr int kMusicStateX = 60, kMusicStateY = 84;    // "Playing" or "Stopped"
constexpr const char *kMusicPlaying = "Playing";
constexpr const char *kMusicStopped = "Stopped";
constexpr int kMusicVolumeStart = 120;  // the volume the screen starts at
constexpr int kMusicVolumeStep = 10;

struct AudioScreen {
  const char *name;  // the check's name of the screen
  int entry;
  const char *file;   // in the data folder
  const char *title;  // its first line
  SerialLines serial;
  // Frames after a rewind by which the piece's start must be heard: the
  // decoder's read-ahead. Measured here: Ogg Vorbis 13-19 ms (one decoded
  // buffer); libmad plays out its 40 KB input buffer first, 680-785 ms of
  // the 320 kbit/s MP3 (about 1 s by its size). 0 where nothing rewinds.
  long rewind_within;
};

constexpr AudioScreen kWavAudio = {"wav", kWavEntry, "sound.wav", "Playing a WAV", kWavSerial, 0};
constexpr AudioScreen kOggAudio = {"ogg", kOggEntry, "music.ogg", "Playing an .OGG file", kOggSerial, 4096};
constexpr AudioScreen kMp3Audio = {"mp3", kMp3Entry, "music.mp3", "Playing a .MP3 file", kMp3Serial, 22050 * 3 / 2};
constexpr AudioScreen kModAudio = {"mod", kModEntry, "music.mod", "Playing a .MOD file", kModSerial, 0};

}  // namespace expected
