// quorvet-run: runs the unmodified quorvet binary headless with the driver
// preloaded, plays a script against it and collects what it showed, said,
// played and exec'd into one folder:
//   stdout.txt   the serial lines        stderr.txt  what the libraries printed
//   steps.txt    each delivered step     shots/*.png the frames the script asked for
//   audio.wav    the mixed output        exec.txt    the exec at exit
//   result.txt   how the run ended     kernel.txt  the device's commands at the kernel
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/emulator.h"
#include "driver/kernel_device.h"
#include "driver/script.h"
#include "quorvet/version.h"
#include "records/records.h"
#include "records/run_records.h"

namespace {

using qvrecords::In;

// Stopped by a signal, the runner takes the program with it: the program is
// in a process group of its own, which a terminal's Ctrl-C does not reach.
volatile sig_atomic_t g_program = 0;

void StopProgram(int signal) {
  if (g_program > 0) kill(-g_program, SIGKILL);
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// How long the program may go without progress before it is hung, on a
// native run. A recorded call other than a wait returns within milliseconds
// (a frame's flip, a picture's load, a music's start), and within a second
// where the machine is loaded or the program runs under an emulator: 5 s in
// one call is no slowness. An SDL_Delay takes its own ms, then the same.
// After the script's end (or the run's expected end) every screen flips,
// waits in SDL_Delay or asks the mixer within each frame, and a scripted wait
// is allowed on top: 5 s without any of that is a program that will not go on.
constexpr int kCallSlackMs = 5000;
constexpr int kDelaySlackMs = 5000;
constexpr int kStallMs = 5000;
// A memory checker runs the program some 20 to 50 times slower (its leak
// search after the exit is no longer the program's: the driver's exit marks
// it). An emulator needs no more: qemu-arm runs each screen in about its
// native time, and no recorded call of the whole check stayed in flight from
// one look to the next beyond its own wait there.
constexpr int kWrappedFactor = 10;

std::string Seconds(int ms) { return std::to_string(ms / 1000) + " s"; }

std::string UsageText() {
  return "usage: quorvet-run [OPTION]... SCRIPT PROGRAM\n"
         "Runs PROGRAM (headless by default: SDL's dummy video and audio) with the test driver preloaded,\n"
         "plays SCRIPT against it and collects what it showed, said, played and exec'd into one folder.\n"
         "\n"
         "Options:\n"
         "  --out DIR          results folder, created if missing (default: a new /tmp/quorvet-run.XXXXXX);\n"
         "                     it must be the user's own, writable by no other user\n"
         "  --cwd DIR          the program's working folder, which holds quorvet/ (default: the program's folder)\n"
         "  --timeout SECONDS  kill the program after this long and report where it stood (default: 60); a hang\n"
         "                     is killed and reported before that once seen: a recorded library call in\n"
         "                     flight for " +
         Seconds(kCallSlackMs) + " (an SDL_Delay its own ms and " + Seconds(kDelaySlackMs) +
         "), or nothing progressed for " + Seconds(kStallMs) +
         "\n"
         "                     after the script's end (the slacks " +
         std::to_string(kWrappedFactor) +
         " times that with --wrap)\n"
         "  --expect-end MS    the run is expected to end about MS milliseconds after its first progress (a\n"
         "                     call, a step): from then on\n"
         "                     nothing progressed for " +
         Seconds(kStallMs) +
         " beyond the pending step's wait is a hang, too\n"
         "  --env NAME=VALUE   set NAME for the program; --env NAME alone unsets it (repeatable)\n"
         "  --ticks-start N    SDL_GetTicks starts at N milliseconds (modulo 2^32)\n"
         "  --fake-joystick    stand in for joystick 0 when the machine has none\n"
         "  --gpio             stand in for the button device /dev/GPIO\n"
         "  --video DRIVER     SDL's video driver: dummy (the default), fbcon, x11 or another SDL name;\n"
         "                     'device' leaves the choice to SDL and the environment. fbcon runs on a stand-in\n"
         "                     for /dev/fb0 and the console where the machine has no framebuffer; x11 needs\n"
         "                     DISPLAY. With fbcon and x11 the display is read back at every flip (display.txt)\n"
         "  --audio DRIVER     SDL's audio driver: dummy (the default), pulse, alsa, dsp, disk or another SDL\n"
         "                     name; 'device' leaves the choice to SDL. disk writes to disk-audio.raw in the\n"
         "                     results folder\n"
         "  --null-sink        play into a PulseAudio server of the run's own, into a null sink whose monitor\n"
         "                     is recorded into speaker.raw (with --audio pulse)\n"
         "  --xvfb DEPTH       run the program on an X server of its own (Xvfb, 8, 16 or 24 bits), stopped at\n"
         "                     the end (with --video x11); only the program, given the cookie file\n"
         "                     xauthority of the results folder as XAUTHORITY, may connect to it\n"
         "  --echo             copy the serial lines to standard output, and say where the results are\n"
         "  --emulator COMMAND run PROGRAM (and what it execs) through COMMAND, e.g. \"qemu-arm -L SYSROOT\"\n"
         "                     (words separated by spaces); the driver is handed to the guest with -E\n"
         "  --wrap COMMAND     start PROGRAM through COMMAND, e.g. \"valgrind --tool=memcheck\" (words separated\n"
         "                     by spaces, no shell); the driver stays preloaded for the program\n"
         "  --help             print this text and exit\n"
         "  --version          print quorvet's version and exit\n"
         "\n"
         "SCRIPT: one step a line, '#' starts a comment. A step's words:\n"
         "  wait:MS                 wait MS milliseconds after the previous step (the first: after the first flip)\n"
         "  mark:NAME               name the step in steps.txt\n"
         "  shot:NAME               deliver at a flip and save that frame as shots/NAME.png\n"
         "  key:KEY keyup:KEY       press or release a key\n"
         "  btn:BUTTON btnup:BUTTON press or release a joystick 0 button\n"
         "A step without a shot is delivered at a flip or, while the program waits for input, at an empty\n"
         "poll; its events arrive together in one drain of the queue.\n"
         "\n"
         "KEY: " +
         qvdriver::KeyNames() +
         ",\n"
         "     a lower-case letter or a digit, or an SDL 1.2 key number\n"
         "BUTTON: " +
         qvdriver::ButtonNames() +
         ",\n"
         "     or a number from 0 to 255 (1, 3, 5 and 7 have no name)\n"
         "\n"
         "Results: stdout.txt stderr.txt steps.txt shots/ audio.txt audio.raw audio.wav exec.txt result.txt\n"
         "         display.txt (and display-frame.png, display-shown.png when the display showed another frame)\n"
         "Exit status: the program's, 128+N when killed by signal N, 124 on a timeout or a hang, 2 on a usage or\n"
         "script error (a script or program that is not there, a timeout that is not a whole number, a program\n"
         "that cannot be started), said on one line of standard error.\n";
}

[[noreturn]] void Usage() {
  std::fputs(UsageText().c_str(), stderr);
  std::exit(2);
}

// The runner's pid, as its children see their parent.
pid_t g_runner = 0;

// In a child just forked: it dies with the runner, even by SIGKILL, and
// never outlives it (a runner gone before the setting took is seen at once).
void DieWithTheRunner() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != g_runner) _exit(127);
}

// A misuse named on one line of standard error, status 2.
[[noreturn]] void Refuse(const std::string &why) {
  std::fprintf(stderr, "quorvet-run: %s\n", why.c_str());
  std::exit(2);
}

// A whole number from 1 to most, written as digits alone: "10abc" is no 10.
bool WholeNumber(const std::string &text, long most, int &number) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const long n = std::strtol(text.c_str(), nullptr, 10);
  if (n < 1 || n > most) return false;
  number = static_cast<int>(n);
  return true;
}

// The results folder, opened once it is known to be this user's own: every
// file the runner makes is made new relative to it.
int g_out_fd = -1;

// Opens the folder when it is this user's and no other user can write into
// it (another user could plant links there that turn the run's writes onto
// their targets); -1 with a line naming its owner and mode when not.
int OpenOwnFolder(const std::string &dir, std::string &error) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    error = "cannot open the results folder " + dir + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    const passwd *owner = getpwuid(st.st_uid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    error = "the results folder " + dir + " belongs to " + (owner != nullptr ? std::string(owner->pw_name) + " " : "") +
            "(uid " + std::to_string(st.st_uid) + "), mode " + mode +
            ": the runner writes only into a folder of its own user that no other user can write into";
    close(fd);
    return -1;
  }
  return fd;
}

// Makes NAME new in the results folder: what stood there (an earlier run's
// file, a link) is removed, never followed or truncated.
int CreateInOut(const char *name, int flags = O_WRONLY) {
  unlinkat(g_out_fd, name, 0);
  return openat(g_out_fd, name, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

bool WriteAll(int fd, const char *data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n, size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string ReadFile(const std::string &path) {
  std::string text;
  qvrecords::ReadText(path, text);
  return text;
}

std::string Dirname(const std::string &path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Absolute(const std::string &path) {
  char *real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string result = real;
  std::free(real);
  return result;
}

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

void Put32(std::string &s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put16(std::string &s, std::uint16_t v) {
  for (int i = 0; i < 2; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The tap writes raw signed 16-bit frames; a WAV header makes them playable.
// A format record that does not read is said on stderr and leaves no WAV.
void WriteWav(const std::string &out) {
  std::string error;
  const std::optional<qvrecords::AudioSheet> described = qvrecords::ReadSheetOf<qvrecords::AudioSheet>(out, error);
  if (!described) return;
  if (!error.empty()) {
    std::fprintf(stderr, "quorvet-run: no %s: %s\n", qvrecords::kAudioWav, error.c_str());
    return;
  }
  const long long rate = described->obtained.rate, channels = described->obtained.channels,
                  format = described->obtained.format;
  if (format != AUDIO_S16LSB || rate <= 0 || channels <= 0) return;
  std::string pcm = ReadFile(In(out, qvrecords::kAudioRaw));
  std::string wav = "RIFF";
  Put32(wav, static_cast<std::uint32_t>(36 + pcm.size()));
  wav += "WAVEfmt ";
  Put32(wav, 16);
  Put16(wav, 1);
  Put16(wav, static_cast<std::uint16_t>(channels));
  Put32(wav, static_cast<std::uint32_t>(rate));
  Put32(wav, static_cast<std::uint32_t>(rate * channels * 2));
  Put16(wav, static_cast<std::uint16_t>(channels * 2));
  Put16(wav, 16);
  wav += "data";
  Put32(wav, static_cast<std::uint32_t>(pcm.size()));
  wav += pcm;
  const int fd = CreateInOut(qvrecords::kAudioWav);
  if (fd < 0 || !WriteAll(fd, wav.data(), wav.size()))
    std::fprintf(stderr, "quorvet-run: cannot write %s: %s\n", qvrecords::kAudioWav, std::strerror(errno));
  if (fd >= 0) close(fd);
}

// What the driver found wrong with the script while it played it (events the
// queue refused), one text a finding.
std::vector<std::string> ScriptErrors(const std::string &out) {
  std::vector<std::string> errors;
  for (const qvrecords::ScriptError &e : qvrecords::ReadRunFolder(out).script_errors) errors.push_back(e.error);
  return errors;
}

// Says where a hung run stood: which step it never reached, and why.
std::string HangReport(const std::string &out, const std::vector<qvdriver::ScriptStep> &steps) {
  const qvrecords::RunFolder folder = qvrecords::ReadRunFolder(out);
  const std::size_t delivered = folder.steps.size();
  const bool started = folder.start.has_value();
  std::ostringstream r;
  for (const std::string &error : ScriptErrors(out)) r << "script error: " << error << "; ";
  if (!started) return "the program never reached the driver (no flip, poll or audio call)";
  r << delivered << " of " << steps.size() << " steps delivered";
  if (delivered < steps.size()) {
    const qvdriver::ScriptStep &s = steps[delivered];
    r << "; line " << s.line << " ('" << s.text << "') was never delivered: it waits for "
      << (s.shot.empty() ? "a flip or an idle empty poll" : "a flip");
  } else {
    r << "; the script ended but the program did not exit (does the script end with a quit?)";
  }
  return r.str();
}

// The system call a thread waits in, by name where it is a usual one.
std::string SyscallName(const std::string &number) {
  static const std::pair<long, const char *> kNames[] = {
      {SYS_futex, "futex"},
      {SYS_clock_nanosleep, "clock_nanosleep"},
      {SYS_nanosleep, "nanosleep"},
      {SYS_read, "read"},
      {SYS_write, "write"},
      {SYS_ppoll, "ppoll"},
      {SYS_pselect6, "pselect6"},
      {SYS_ioctl, "ioctl"},
      {SYS_rt_sigsuspend, "rt_sigsuspend"},
      {SYS_wait4, "wait4"},
#ifdef SYS_pause
      {SYS_pause, "pause"},
#endif
#ifdef SYS_poll
      {SYS_poll, "poll"},
#endif
#ifdef SYS_select
      {SYS_select, "select"},
#endif
  };
  char *end = nullptr;
  const long n = std::strtol(number.c_str(), &end, 10);
  if (end == number.c_str()) return number;  // "running"
  for (const auto &[call, name] : kNames)
    if (call == n) return name;
  return number;
}

// At a hang's bound, before the kill: each thread of the program asked for
// where it stands (the driver writes its call in flight and frames to
// crash.txt), and its state as /proc shows it added.
void RecordWhereItStands(pid_t pid, const std::string &out) {
  std::vector<qvrecords::HungTask> tasks;
  std::error_code error;
  const std::string proc = "/proc/" + std::to_string(pid) + "/task";
  for (const auto &entry : std::filesystem::directory_iterator(proc, error)) {
    qvrecords::HungTask t;
    t.tid = std::strtol(entry.path().filename().c_str(), nullptr, 10);
    std::ifstream(entry.path() / "comm") >> t.name;
    std::string number;
    std::ifstream(entry.path() / "syscall") >> number;
    t.syscall = number.empty() ? "unknown" : SyscallName(number);
    tasks.push_back(t);
  }
  for (const qvrecords::HungTask &t : tasks)
    syscall(SYS_tgkill, pid, t.tid, SIGRTMIN + qvrecords::kWhereSignalAboveRtMin);
  // The answers, a second at most (a thread that blocks the signal gives none).
  const std::string crash = In(out, qvrecords::kCrashFile);
  for (int waited = 0; waited < 50; ++waited) {
    std::vector<qvrecords::Record> records;
    qvrecords::LoadLog(crash, records);
    std::size_t answers = 0;
    for (const qvrecords::Record &r : records) answers += r.kind == qvrecords::crash::kThread;
    if (answers >= tasks.size()) break;
    usleep(20000);
  }
  std::string lines;
  for (const qvrecords::HungTask &t : tasks) lines += qvrecords::FormatLine(qvrecords::ToRecord(t)) + "\n";
  const int fd = ::open(crash.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) WriteAll(fd, lines.data(), lines.size()), close(fd);
}

// Watches progress.bin while the program runs and says when the program is
// hung: a recorded call in flight longer than it can take, or, after the
// script's end or the run's expected end, nothing progressed for kStallMs
// beyond the pending step's own wait. The expected end counts from the
// program's first progress: its start-up is the machine's (a booted board's
// console, an emulator), bound by --timeout alone. The runner times what it
// sees itself, at each look (every 100 ms at most).
struct HangWatch {
  const qvrecords::ProgressMap *map = nullptr;
  double factor = 1;
  double expect_ms = -1;   // how long the run is expected to take, -1 when not told
  double expect_end = -1;  // the runner's clock: from the first progress seen
  const std::vector<qvdriver::ScriptStep> *steps = nullptr;
  std::uint32_t timed_call = 0;  // the `entered` count of the call in flight being timed
  double call_since = -1;
  std::uint32_t last_progress = 0;
  double progress_at = 0;

  static std::uint32_t Load(const std::uint32_t &field) { return __atomic_load_n(&field, __ATOMIC_ACQUIRE); }

  // Made new and zeroed in the results folder, mapped before the program starts.
  bool Map() {
    const int fd = CreateInOut(qvrecords::kProgressFile, O_RDWR);
    if (fd < 0) return false;
    void *m = MAP_FAILED;
    if (ftruncate(fd, sizeof(qvrecords::ProgressMap)) == 0)
      m = mmap(nullptr, sizeof(qvrecords::ProgressMap), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (m == MAP_FAILED) return false;
    map = static_cast<const qvrecords::ProgressMap *>(m);
    return true;
  }

  // What shows the program hung, empty while it is not.
  std::string Look(double now) {
    if (map == nullptr) return "";
    const std::uint32_t entered = Load(map->entered), returned = Load(map->returned);
    const std::uint32_t delivered = Load(map->steps), done = Load(map->script_done);
    const std::uint32_t progress = returned + delivered;
    if (progress != last_progress) last_progress = progress, progress_at = now;
    if (expect_ms >= 0 && expect_end < 0 && (entered != 0 || progress != 0)) expect_end = now + expect_ms;
    char text[160];
    if (entered != returned) {
      if (entered != timed_call) timed_call = entered, call_since = now;
      const std::int32_t asked = __atomic_load_n(&map->asked_ms, __ATOMIC_ACQUIRE);
      const double limit = (asked >= 0 ? asked + double{kDelaySlackMs} : double{kCallSlackMs}) * factor;
      if (now - call_since <= limit) return "";
      char call[sizeof map->call];
      for (std::size_t i = 0; i < sizeof call; ++i) call[i] = __atomic_load_n(&map->call[i], __ATOMIC_RELAXED);
      call[sizeof call - 1] = '\0';
      if (asked >= 0)
        std::snprintf(text, sizeof text, "%s(%d) did not return in %.0f s", call, asked, limit / 1000);
      else
        std::snprintf(text, sizeof text, "%s did not return in %.0f s", call, limit / 1000);
      return text;
    }
    if (Load(map->exiting) != 0) return "";
    const bool ended = done != 0;
    if (!ended && (expect_end < 0 || now < expect_end)) return "";
    // Stalled since its last progress, or since the end it is held to.
    const double since = ended ? progress_at : std::max(progress_at, expect_end);
    double limit = double{kStallMs} * factor;
    if (!ended && steps != nullptr && delivered < steps->size()) limit += (*steps)[delivered].wait_ms;
    if (now - since <= limit) return "";
    std::snprintf(text, sizeof text, "nothing progressed for %.0f s after %s", limit / 1000,
                  ended ? "the script's end" : "the run's expected end");
    return text;
  }
};

// An SDL driver name as SDL spells them: a short word of letters, digits
// and '_'.
bool DriverName(const std::string &name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name)
    if (!(c >= 'a' && c <= 'z') && !(c >= '0' && c <= '9') && c != '_') return false;
  return true;
}

// The rate the program's audio device opens at: classic SDL's at the rate
// the program asks (22050 Hz), sdl12-compat's (SDL2's) at 44100 Hz whatever
// was asked. The SDL 1.2 the program will load is this runner's own, found
// the same way; 1.2.50 and later is sdl12-compat.
long DeviceRate() {
  constexpr long kAsked = 22050, kCompat = 44100;
  void *sdl = dlopen("libSDL-1.2.so.0", RTLD_LAZY | RTLD_LOCAL);
  if (sdl == nullptr) return kAsked;
  // SDL_version: three bytes, major, minor and patch.
  const auto linked = reinterpret_cast<const unsigned char *(*)()>(dlsym(sdl, "SDL_Linked_Version"));
  const unsigned char *version = linked != nullptr ? linked() : nullptr;
  const long rate = version != nullptr && version[2] >= 50 ? kCompat : kAsked;
  dlclose(sdl);
  return rate;
}

// SDL_DISKAUDIODELAY for real time: the milliseconds one buffer of the
// program's (128 frames) lasts at the device's rate, rounded.
long DiskDelayMs(long rate) {
  constexpr long kBufferFrames = 128;
  return (kBufferFrames * 1000 + rate / 2) / rate;
}

// The environment that picks SDL's drivers, in the order it is set.
std::vector<std::string> DriverEnvironment(const std::string &video, const std::string &audio, const std::string &out) {
  std::vector<std::string> env;
  if (video != "device") env.push_back("SDL_VIDEODRIVER=" + video);
  if (video == "fbcon") {
    env.push_back("SDL_NOMOUSE=1");
    if (std::getenv("SDL_FBDEV") == nullptr && access("/dev/fb0", F_OK) != 0)
      env.push_back(std::string(qvrecords::kEnvFbconStandIn) + "=1");
  }
  if (audio != "device") env.push_back("SDL_AUDIODRIVER=" + audio);
  if (audio == "disk") {
    env.push_back("SDL_DISKAUDIOFILE=" + In(out, qvrecords::kDiskAudio));
    // SDL's own default (150 ms a buffer) makes seconds of sound take minutes.
    if (std::getenv("SDL_DISKAUDIODELAY") == nullptr)
      env.push_back("SDL_DISKAUDIODELAY=" + std::to_string(DiskDelayMs(DeviceRate())));
  }
  return env;
}

// The run's X server's cookie file, in the results folder (mode 0600): one
// MIT-MAGIC-COOKIE-1 entry of 16 random bytes for any display (FamilyWild,
// no address, no number), since the display number is the server's choice.
// Xvfb reads it with -auth; the program is given it as XAUTHORITY; a client
// without it is refused.
constexpr const char kXauthorityFile[] = "xauthority";

bool WriteXauthority(std::string &error) {
  unsigned char cookie[16];
  if (getrandom(cookie, sizeof cookie, 0) != static_cast<ssize_t>(sizeof cookie))
    return error = std::string("no random cookie: ") + std::strerror(errno), false;
  std::string entry;
  const auto counted = [&](const std::string &bytes) {
    entry += static_cast<char>(bytes.size() >> 8), entry += static_cast<char>(bytes.size() & 0xFF), entry += bytes;
  };
  entry += "\xFF\xFF";  // FamilyWild
  counted("");
  counted("");
  counted("MIT-MAGIC-COOKIE-1");
  counted(std::string(reinterpret_cast<const char *>(cookie), sizeof cookie));
  unlinkat(g_out_fd, kXauthorityFile, 0);
  const int fd =
      openat(g_out_fd, kXauthorityFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  const bool ok = fd >= 0 && WriteAll(fd, entry.data(), entry.size());
  if (!ok) error = std::string("cannot write ") + kXauthorityFile + ": " + std::strerror(errno);
  if (fd >= 0) close(fd);
  return ok;
}

// An X server of the run's own (Xvfb at the given depth), so that no other
// window overlaps the program's and no other client reaches it (the cookie
// file): started before the program, its display number known once it
// accepts clients, stopped by its pid at the end.
struct OwnXServer {
  pid_t pid = -1;
  std::string display;

  bool Start(int depth, const std::string &xauthority, std::string &error) {
    int ready[2];
    if (pipe(ready) != 0) return error = std::strerror(errno), false;
    pid = fork();
    if (pid < 0) return error = std::strerror(errno), false;
    if (pid == 0) {
      DieWithTheRunner();
      setpgid(0, 0);
      close(ready[0]);
      int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) dup2(null, 0), dup2(null, 1), dup2(null, 2);
      const std::string fd = std::to_string(ready[1]);
      const std::string screen = "640x480x" + std::to_string(depth);
      // SDL's x11 driver opens and closes a connection to see whether a display is there before it
      // opens its own; without -noreset the server resets as that first client leaves, and the
      // program's own connection, made during the reset, is refused.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
             "-auth", xauthority.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    pollfd p = {ready[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (number.empty()) {
      Stop();
      return error = "Xvfb did not start (is it installed?)", false;
    }
    display = ":" + number;
    return true;
  }
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// A PulseAudio server of the run's own with one null sink, its monitor
// recorded into speaker.raw: what a speaker would have got. The sink takes no
// rewinds (SDL 1.2's small stream stalls for a second without that) and the
// server no shared memory (it crashed after some hundred streams with it).
struct OwnSoundServer {
  pid_t server = -1, recorder = -1;
  std::string socket;

  // The child's standard output and error go to the given files (opened
  // close-on-exec by the runner).
  static pid_t Spawn(const std::vector<std::string> &words, int out, int err) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    DieWithTheRunner();
    setpgid(0, 0);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) dup2(null, 0), dup2(null, 1);
    if (out >= 0) dup2(out, 1);
    if (err >= 0) dup2(err, 2);
    std::vector<char *> argv;
    for (const std::string &w : words) argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }

  bool Accepts() const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
  }

  bool Start(const std::string &out, std::string &error) {
    const std::string dir = In(out, "pulse");
    mkdirat(g_out_fd, "pulse", 0700);
    socket = dir + "/native";
    if (socket.size() >= sizeof(sockaddr_un{}.sun_path)) return error = "the results folder's path is too long", false;
    const std::string log = In(out, "pulse.log");
    const int log_fd = CreateInOut("pulse.log", O_WRONLY | O_APPEND);
    const int raw_fd = CreateInOut(qvrecords::kSpeakerRaw);
    if (log_fd < 0 || raw_fd < 0) {
      error = std::string("cannot make pulse.log and ") + qvrecords::kSpeakerRaw + ": " + std::strerror(errno);
      if (log_fd >= 0) close(log_fd);
      if (raw_fd >= 0) close(raw_fd);
      return false;
    }
    server =
        Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
               "-F", "/dev/null", "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
               "--load=module-null-sink sink_name=quorvet rate=22050 channels=2 norewinds=1"},
              -1, log_fd);
    const double until = NowMs() + 10000;
    while (!Accepts() && NowMs() < until && waitpid(server, nullptr, WNOHANG) == 0) usleep(20000);
    if (!Accepts()) {
      Stop();
      close(log_fd), close(raw_fd);
      return error = "PulseAudio did not start (is it installed? see " + log + ")", false;
    }
    recorder = Spawn({"parec", "--server=unix:" + socket, "--device=quorvet.monitor", "--raw", "--format=s16le",
                      "--rate=22050", "--channels=2", "--latency-msec=10"},
                     raw_fd, log_fd);
    close(log_fd), close(raw_fd);
    qvrecords::WriteSheetOf(out, qvrecords::SpeakerSheet{22050, 2, NowMs()});
    // The monitor streams silence while nothing plays: once its first bytes are in the file, the
    // recording runs before the program's first sound, however slowly the recorder started.
    const std::string raw = In(out, qvrecords::kSpeakerRaw);
    struct stat recorded {};
    const double recording_until = NowMs() + 10000;
    while ((stat(raw.c_str(), &recorded) != 0 || recorded.st_size == 0) && NowMs() < recording_until &&
           waitpid(recorder, nullptr, WNOHANG) == 0)
      usleep(10000);
    if (stat(raw.c_str(), &recorded) != 0 || recorded.st_size == 0) {
      Stop();
      return error = "the sound server's monitor recorded nothing (see " + log + ")", false;
    }
    return true;
  }
  void Stop() {
    for (pid_t *pid : {&recorder, &server}) {
      if (*pid <= 0) continue;
      kill(*pid, SIGTERM);
      waitpid(*pid, nullptr, 0);
      *pid = -1;
    }
  }
};

}  // namespace

int main(int argc, char **argv) {
  // The runner dies with whoever started it (the check), even by SIGKILL,
  // and its children with it: nothing of a killed check goes on writing. A
  // parent gone between the two calls is seen at once.
  const pid_t starter = getppid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != starter) return 2;
  g_runner = getpid();
  std::string out, cwd, script_path, program;
  int timeout_s = 60;
  int expect_end_ms = 0;
  std::vector<std::string> env;
  bool echo = false;
  std::string emulator, wrap;
  std::string video = "dummy", audio = "dummy";
  int xvfb_depth = 0;
  bool null_sink = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (a == "--help") {
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("quorvet-run %s\n", QUORVET_VERSION);
      return 0;
    } else if (a == "--out") {
      out = value();
    } else if (a == "--cwd") {
      cwd = value();
    } else if (a == "--timeout") {
      const std::string text = value();
      if (!WholeNumber(text, 86400, timeout_s))
        Refuse("--timeout needs a whole number of seconds from 1 to 86400, not '" + text + "'");
    } else if (a == "--expect-end") {
      const std::string text = value();
      if (!WholeNumber(text, 86400000, expect_end_ms))
        Refuse("--expect-end needs a whole number of milliseconds from 1 to 86400000, not '" + text + "'");
    } else if (a == "--env") {
      env.push_back(value());
    } else if (a == "--ticks-start") {
      env.push_back(std::string(qvrecords::kEnvTicksStart) + "=" + value());
    } else if (a == "--fake-joystick") {
      env.push_back(std::string(qvrecords::kEnvFakeJoystick) + "=1");
    } else if (a == "--gpio") {
      env.push_back(std::string(qvrecords::kEnvGpio) + "=1");
    } else if (a == "--video") {
      video = value();
      if (!DriverName(video)) Usage();
    } else if (a == "--null-sink") {
      null_sink = true;
    } else if (a == "--xvfb") {
      const std::string text = value();
      if (text != "8" && text != "16" && text != "24")
        Refuse("--xvfb needs a depth of 8, 16 or 24, not '" + text + "'");
      xvfb_depth = std::stoi(text);
    } else if (a == "--audio") {
      audio = value();
      if (!DriverName(audio)) Usage();
    } else if (a == "--echo") {
      echo = true;
    } else if (a == "--emulator") {
      emulator = value();
    } else if (a == "--wrap") {
      wrap = value();
    } else if (a.rfind("--", 0) == 0) {
      Usage();
    } else if (script_path.empty()) {
      script_path = a;
    } else if (program.empty()) {
      program = a;
    } else {
      Usage();
    }
  }
  if (script_path.empty() || program.empty() || timeout_s <= 0) Usage();

  // A script that is not there would play nothing until the timeout, and a
  // program that is not there would end as 127 with the cause in stderr.txt.
  struct stat given {};
  std::string script_text;
  if (stat(script_path.c_str(), &given) != 0)
    Refuse("the script " + script_path + " is not there: " + std::strerror(errno));
  if (!S_ISREG(given.st_mode)) Refuse("the script " + script_path + " is not a file");
  if (!qvrecords::ReadText(script_path, script_text))
    Refuse("cannot read the script " + script_path + ": " + std::strerror(errno));
  if (stat(program.c_str(), &given) != 0) Refuse("the program " + program + " is not there: " + std::strerror(errno));
  if (!S_ISREG(given.st_mode) || access(program.c_str(), X_OK) != 0)
    Refuse("the program " + program + " is not an executable file");
  std::vector<qvdriver::ScriptStep> steps;
  std::string error;
  if (!qvdriver::ParseScript(script_text, steps, error)) {
    std::fprintf(stderr, "quorvet-run: %s: %s\n", script_path.c_str(), error.c_str());
    return 2;
  }
  if (out.empty()) {
    char tmpl[] = "/tmp/quorvet-run.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 2;
    out = tmpl;
  }
  // The folder itself writable by its user alone, whatever the umask.
  std::error_code made;
  const std::filesystem::path parent = std::filesystem::path(out).lexically_normal().parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, made);
  if (!made && mkdir(out.c_str(), 0755) != 0 && errno != EEXIST) made.assign(errno, std::generic_category());
  if (made) {
    std::fprintf(stderr, "quorvet-run: cannot create the results folder %s: %s\n", out.c_str(), made.message().c_str());
    return 2;
  }
  g_out_fd = OpenOwnFolder(out, error);
  if (g_out_fd < 0) {
    std::fprintf(stderr, "quorvet-run: %s\n", error.c_str());
    return 2;
  }
  if ((mkdirat(g_out_fd, qvrecords::kShotsDir, 0755) != 0 && errno != EEXIST) || access(out.c_str(), W_OK) != 0) {
    std::fprintf(stderr, "quorvet-run: cannot create the results folder %s: %s\n", out.c_str(), std::strerror(errno));
    return 2;
  }
  out = Absolute(out);
  for (const char *stale :
       {qvrecords::kStepsFile, qvrecords::kExecFile, qvrecords::kAudioFile, qvrecords::kAudioRaw, qvrecords::kAudioWav,
        qvrecords::kResultFile, qvrecords::kStackFile, qvrecords::kDisplayFile, qvrecords::kDisplayFrame,
        qvrecords::kDisplayShown, qvrecords::kDiskAudio, qvrecords::kSpeakerRaw, qvrecords::kSpeakerFile})
    unlinkat(g_out_fd, stale, 0);
  // The serial lines' and the libraries' files, made new before the program starts.
  const int serial = CreateInOut(qvrecords::kStdoutFile);
  const int errors = CreateInOut(qvrecords::kStderrFile);
  if (serial < 0 || errors < 0) {
    std::fprintf(stderr, "quorvet-run: cannot make %s and %s in %s: %s\n", qvrecords::kStdoutFile,
                 qvrecords::kStderrFile, out.c_str(), std::strerror(errno));
    return 2;
  }
  // The progress the driver keeps, made new before the program starts (the
  // driver maps it at load); without it only the bound ends a hang.
  HangWatch watch;
  if (!watch.Map())
    std::fprintf(stderr, "quorvet-run: cannot make %s in %s: %s\n", qvrecords::kProgressFile, out.c_str(),
                 std::strerror(errno));

  program = Absolute(program);
  if (cwd.empty()) cwd = Dirname(program);
  std::string driver = Dirname(Absolute("/proc/self/exe")) + "/libquorvet-driver.so";
  // A library already preloaded (a fault library, a user's shim) stands where
  // the stack stands, behind the driver: the driver records what the stack
  // returned, its faults included, as it would on a broken port.
  std::string preload = driver;
  if (const char *old = std::getenv("LD_PRELOAD"); old != nullptr && *old != '\0') preload = driver + ":" + old;
  std::string asan = "verify_asan_link_order=0";
  if (const char *old = std::getenv("ASAN_OPTIONS")) asan = std::string(old) + ":" + asan;

  OwnXServer xserver;
  if (xvfb_depth > 0) {
    std::string error;
    const std::string xauthority = In(out, kXauthorityFile);
    if (!WriteXauthority(error) || !xserver.Start(xvfb_depth, xauthority, error)) {
      std::fprintf(stderr, "quorvet-run: --xvfb: %s\n", error.c_str());
      return 2;
    }
    env.push_back("DISPLAY=" + xserver.display);
    env.push_back("XAUTHORITY=" + xauthority);
  }

  OwnSoundServer sound;
  if (null_sink) {
    std::string error;
    if (!sound.Start(out, error)) {
      xserver.Stop();
      std::fprintf(stderr, "quorvet-run: --null-sink: %s\n", error.c_str());
      return 2;
    }
    env.push_back("PULSE_SERVER=unix:" + sound.socket);
  }

  // The device as the kernel gets it: see driver/kernel_device.h.
  qvdriver::KernelDevice kernel;
  qvdriver::PrepareKernelDevice(kernel, g_out_fd, out, emulator, wrap);
  int pipe_fds[2], exec_report[2];
  if (pipe(pipe_fds) != 0 || pipe2(exec_report, O_CLOEXEC) != 0) return 2;
  sigset_t stops, old_mask;
  sigemptyset(&stops);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
  sigprocmask(SIG_BLOCK, &stops, &old_mask);
  pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    // What keeps the program from starting goes back to the runner through
    // exec_report, which a successful exec closes.
    const auto fail = [&](const std::string &why) {
      WriteAll(exec_report[1], why.data(), why.size());
      _exit(127);
    };
    DieWithTheRunner();
    setpgid(0, 0);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    unsetenv(qvrecords::kEnvFbconStandIn);
    for (const std::string &e : DriverEnvironment(video, audio, out)) {
      const std::size_t eq = e.find('=');
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    setenv(qvrecords::kEnvOut, out.c_str(), 1);
    setenv(qvrecords::kEnvScript, Absolute(script_path).c_str(), 1);
    for (const std::string &e : env) {
      std::size_t eq = e.find('=');
      if (eq == std::string::npos)
        unsetenv(e.c_str());
      else
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    dup2(errors, 2);
    int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in >= 0) dup2(null_in, 0), close(null_in);
    if (chdir(cwd.c_str()) != 0) fail("cannot enter " + cwd + ": " + std::strerror(errno));
    // A wrapper (a memory checker) starts whatever comes after it: the
    // program, or the emulator that runs it.
    std::vector<std::string> words = qvdriver::EmulatorWords(wrap);
    const std::vector<std::string> emulator_words = qvdriver::EmulatorWords(emulator);
    if (!emulator_words.empty()) {
      // The emulator is a program of this machine: the driver goes to the
      // guest only, through the emulator's own environment option.
      unsetenv("LD_PRELOAD");
      setenv(qvrecords::kEnvEmulator, emulator.c_str(), 1);
      words.insert(words.end(), emulator_words.begin(), emulator_words.end());
      words.insert(words.end(), {"-E", "LD_PRELOAD=" + preload});
    }
    words.push_back(program);
    std::vector<char *> command;
    for (std::string &word : words) command.push_back(word.data());
    command.push_back(nullptr);
    qvdriver::InstallKernelDevice(kernel);
    // A path is exec'd as it is: execvp would hand a file the kernel cannot
    // run (a build for another machine) to the shell, and its error then
    // reads as the program's own.
    if (std::strchr(command[0], '/') != nullptr)
      execv(command[0], command.data());
    else
      execvp(command[0], command.data());
    fail(std::string("cannot run ") + command[0] + ": " + std::strerror(errno));
  }
  g_program = child;
  qvdriver::StartKernelDevice(kernel);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, StopProgram);
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  close(pipe_fds[1]);
  close(errors);
  close(exec_report[1]);
  std::string not_started;
  char report[512];
  for (ssize_t n; (n = read(exec_report[0], report, sizeof report)) != 0;)
    if (n > 0)
      not_started.append(report, static_cast<std::size_t>(n));
    else if (errno != EINTR)
      break;
  close(exec_report[0]);
  if (!not_started.empty()) {
    waitpid(child, nullptr, 0);
    qvdriver::StopKernelDevice(kernel);
    sound.Stop();
    xserver.Stop();
    Refuse(not_started);
  }

  const double started = NowMs(), deadline = started + timeout_s * 1000.0;
  watch.factor = !wrap.empty() ? kWrappedFactor : 1;
  if (expect_end_ms > 0) watch.expect_ms = expect_end_ms;
  watch.steps = &steps;
  bool open_pipe = true, timed_out = false;
  std::string hung;  // what showed the hang before the bound
  int status = 0;
  rusage usage{};
  for (;;) {
    const double now = NowMs();
    double left = deadline - now;
    hung = watch.Look(now);
    if (left <= 0 || !hung.empty()) {
      timed_out = true;
      break;
    }
    if (open_pipe) {
      pollfd p = {pipe_fds[0], POLLIN, 0};
      int ready = poll(&p, 1, static_cast<int>(left < 100 ? left + 1 : 100));
      if (ready > 0) {
        char buffer[4096];
        ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n > 0) {
          WriteAll(serial, buffer, static_cast<std::size_t>(n));
          if (echo) std::fwrite(buffer, 1, n, stdout), std::fflush(stdout);
        } else if (n == 0 || errno != EINTR) {
          open_pipe = false;
        }
      }
    } else {
      usleep(2000);
    }
    pid_t done = wait4(child, &status, WNOHANG, &usage);
    if (done == child) {
      // drain what is left in the pipe
      char buffer[4096];
      ssize_t n;
      fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
      while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
        WriteAll(serial, buffer, static_cast<std::size_t>(n));
        if (echo) std::fwrite(buffer, 1, n, stdout);
      }
      break;
    }
  }
  close(serial);

  int code;
  qvrecords::Outcome result;
  if (timed_out) {
    RecordWhereItStands(child, out);
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    const double run_ms = NowMs() - started;
    std::string report = HangReport(out, steps);
    if (hung.empty())
      std::fprintf(stderr, "quorvet-run: the program did not end within %d s and was killed: %s\n", timeout_s,
                   report.c_str());
    else
      std::fprintf(stderr, "quorvet-run: the program hung (%s) and was killed after %.1f s: %s\n", hung.c_str(),
                   run_ms / 1000, report.c_str());
    result.end = qvrecords::End::kTimeout, result.timeout_s = timeout_s, result.report = report;
    result.timed = true, result.run_ms = static_cast<long>(run_ms), result.expect_end_ms = expect_end_ms;
    result.sign = hung;
    code = 124;
  } else if (WIFEXITED(status)) {
    result.end = qvrecords::End::kExit, result.exit_status = WEXITSTATUS(status), result.max_rss_kb = usage.ru_maxrss;
    code = WEXITSTATUS(status);
  } else {
    result.end = qvrecords::End::kSignal, result.signal = WTERMSIG(status);
    code = 128 + WTERMSIG(status);
  }
  // A script the driver could not play as written fails the run, even when
  // the program ended well.
  const std::vector<std::string> script_errors = ScriptErrors(out);
  for (const std::string &error : script_errors) std::fprintf(stderr, "quorvet-run: script error: %s\n", error.c_str());
  if (!script_errors.empty() && code == 0) code = 2;
  qvdriver::StopKernelDevice(kernel);
  if (!qvrecords::WriteSheetOf(out, result))
    std::fprintf(stderr, "quorvet-run: cannot write %s in %s\n", qvrecords::kResultFile, out.c_str());
  if (null_sink) usleep(200000);  // the sink's last buffer reaches the recording
  sound.Stop();
  xserver.Stop();
  WriteWav(out);
  if (echo) std::printf("quorvet-run: results in %s\n", out.c_str());
  return code;
}
