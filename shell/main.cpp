// Start-up: SDL, the screen, joystick 0, the font library, the audio device
// and the font, then the main menu.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/kit.h"
#include "quorvet/version.h"
#include "shell/menu.h"

namespace {

constexpr const char *kDataFolder = "quorvet";
constexpr int kAudioRate = 22050;
constexpr Uint16 kAudioFormat = AUDIO_S16LSB;
constexpr int kAudioChannels = 2;

// The data files are read relative to the working directory: a program
// started from elsewhere finds none of them, and this says where it looked.
void CheckDataFolder() {
  struct stat folder;
  const bool found = stat(kDataFolder, &folder) == 0;
  if (found && S_ISDIR(folder.st_mode)) return;
  const char *why = found ? std::strerror(ENOTDIR) : std::strerror(errno);
  char cwd[PATH_MAX];
  std::string where = getcwd(cwd, sizeof cwd) != nullptr ? cwd : std::string("(unknown: ") + std::strerror(errno) + ")";
  std::string looked = std::string("no data folder ") + kDataFolder + "/ in the working directory " + where;
  ReportFailure(nullptr, looked.c_str(), why);
}

// Started with standard input, output or error closed, the next file opened
// would take its number, and the serial lines would be written into it: each
// missing one is opened on /dev/null instead.
void FillStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// SDL turns SIGINT and SIGTERM into quit events that no screen handles, so
// the program would only stop to SIGKILL: they get their default action
// back. A reader of standard output that has gone must not stop the exit.
void SetSignals() {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGPIPE, SIG_IGN);
}

void ReportSdlParts(int result) {
  if (result == 0) return;
  std::string missing;
  for (const auto &part : {std::pair<Uint32, const char *>{SDL_INIT_TIMER, "timer"},
                           {SDL_INIT_AUDIO, "audio"},
                           {SDL_INIT_VIDEO, "video"},
                           {SDL_INIT_JOYSTICK, "joystick"}})
    if (SDL_WasInit(part.first) == 0) missing += std::string(missing.empty() ? "" : ", ") + part.second;
  std::string what = "SDL parts not started: " + (missing.empty() ? std::string("none") : missing);
  ReportFailure(what.c_str(), "SDL_Init");
}

void ReportJoystick() {
  if (g_joystick != nullptr) return;
  if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0)
    ReportFailure("joystick 0", "SDL_JoystickOpen", "SDL's joystick part did not start");
  else if (SDL_NumJoysticks() == 0)
    ReportFailure("joystick 0", "SDL_JoystickOpen", "no joystick found; the keyboard stands in for the buttons");
  else
    ReportFailure("joystick 0", "SDL_JoystickOpen");
}

void ReportAudio(int result) {
  if (result != 0) {
    // SDL 1.2 often fails here without a word of its own: say which driver was asked for.
    const char *error = SDL_GetError();
    char why[160];
    if (error == nullptr || *error == '\0') {
      char name[32];
      const char *asked = std::getenv("SDL_AUDIODRIVER");
      if (SDL_AudioDriverName(name, sizeof name) != nullptr)
        std::snprintf(why, sizeof why, "the audio driver %s gave no device", name);
      else
        std::snprintf(why, sizeof why, "no audio driver started (SDL_AUDIODRIVER %s)", asked ? asked : "unset");
      error = why;
    }
    ReportFailure("audio device", "Mix_OpenAudio", error);
    return;
  }
  int rate = 0, channels = 0;
  Uint16 format = 0;
  if (Mix_QuerySpec(&rate, &format, &channels) == 0) {
    ReportFailure("audio device", "Mix_QuerySpec");
    return;
  }
  if (rate == kAudioRate && format == kAudioFormat && channels == kAudioChannels) return;
  char got[128];
  std::snprintf(got, sizeof got, "opened at %d Hz, format 0x%04x, %d channels instead of %d Hz, 0x%04x, %d", rate,
                format, channels, kAudioRate, kAudioFormat, kAudioChannels);
  ReportFailure("audio device", "Mix_OpenAudio", got);
}

// The one use of the command line: --version and --help answer on standard
// output and end there, before SDL is started (a headless SDL would write its
// text-art frames to standard output, the serial channel). Any other
// argument is ignored, as on the handheld.
bool AnswerAsked(int argc, char **argv) {
  if (argc < 2) return false;
  const std::string asked = argv[1];
  if (asked == "--version")
    std::printf("quorvet %s\n", QUORVET_VERSION);
  else if (asked == "--help")
    std::printf(
        "usage: quorvet.gpe [--version | --help]\n"
        "The SDL 1.2 library test program: starts SDL on a 320x240 screen, joystick 0 and the audio device and\n"
        "shows the main menu; its data files are read from quorvet/ in the working directory. Any other\n"
        "argument is ignored.\n"
        "  --version  print the version and exit\n"
        "  --help     print this text and exit\n");
  else
    return false;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (AnswerAsked(argc, argv)) return 0;
  FillStandardDescriptors();
  // Each serial line is out before the next step, on a pipe or a file too.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  CheckDataFolder();

  SDL_ClearError();
  ReportSdlParts(SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK));
  SetSignals();
  SDL_ShowCursor(SDL_DISABLE);
  SDL_ClearError();
  g_screen = SDL_SetVideoMode(320, 240, 16, SDL_HWSURFACE | SDL_DOUBLEBUF);
  if (g_screen == nullptr) {
    std::puts("SDL_SetVideoMode screen not initialised.");
    ReportFailure("display 320x240x16", "SDL_SetVideoMode");
  }
  SetSignals();  // a video part started only now installs SDL's handlers again
  SDL_ShowCursor(SDL_DISABLE);
  SDL_WM_SetCaption("SDL Library Test", nullptr);
  SDL_ClearError();
  g_joystick = SDL_JoystickOpen(0);
  ReportJoystick();
  SDL_ClearError();
  if (TTF_Init() != 0) ReportFailure(nullptr, "TTF_Init");
  SDL_ClearError();
  ReportAudio(Mix_OpenAudio(kAudioRate, kAudioFormat, kAudioChannels, 128));
  SDL_ClearError();
  LoadFont(12);
  std::puts("If you can read this then your Serial Cable is working!");

  if (g_screen == nullptr) {
    // Every screen draws on g_screen; with no display there is nothing to show,
    // so leave for the handheld's menu program straight away.
    ExitToMenu();
    return 0;
  }
  RunMainMenu();
  return 0;
}
