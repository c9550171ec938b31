// The stack check against planted faults: each fault of the fault library
// breaks one library feature in the real program, and the check must fail
// that library's checks, saying what differed, and no other library's. On the
// stack as installed, every check passes.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "expected/screens.h"
#include "records/run_records.h"
#include "tests/support/run.h"

namespace {

struct Case {
  std::string classname;
  std::string name;
  bool failed = false;
  bool errored = false;  // the run behind it crashed or hung
  bool skipped = false;
  bool wall_clock = false;  // its bound runs on the wall clock (checks.tsv says)
  std::string message;
};

std::string Unxml(std::string s) {
  const std::pair<const char *, const char *> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto &[from, to] : entities)
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
      s.replace(at, std::strlen(from), to);
  return s;
}

std::string Attribute(const std::string &element, const std::string &name) {
  std::size_t at = element.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  at += name.size() + 3;
  return Unxml(element.substr(at, element.find('"', at) - at));
}

// The testcases of the check's results.xml.
std::vector<Case> ReadResults(const std::string &path) {
  std::string xml = qv::ReadFile(path);
  std::vector<Case> cases;
  for (std::size_t at = xml.find("<testcase "); at != std::string::npos; at = xml.find("<testcase ", at + 1)) {
    std::size_t end = xml.find("</testcase>", at);
    std::string block = xml.substr(at, end - at);
    Case c;
    std::string head = block.substr(0, block.find('>'));
    // "quorvet-check.SDL_image": the tool, then the library, on every stack alike.
    c.classname = Attribute(head, "classname");
    EXPECT_EQ(c.classname.rfind("quorvet-check.", 0), 0u) << c.classname;
    c.classname = c.classname.substr(c.classname.find('.') + 1);
    c.name = Attribute(head, "name");
    for (const char *kind : {"<failure ", "<error "}) {
      std::size_t at = block.find(kind);
      if (at == std::string::npos) continue;
      (kind[1] == 'f' ? c.failed : c.errored) = true;
      c.message = Attribute(block.substr(at, block.find('>', at) - at), "message");
    }
    c.skipped = block.find("<skipped ") != std::string::npos;
    cases.push_back(c);
  }
  return cases;
}

struct CheckRun {
  int status = -1;
  std::string out;
  std::vector<Case> cases;
  std::string log;
};

// Output folders, removed at the end when every test passed (kept to look
// at otherwise).
struct Folders : testing::Environment {
  std::vector<std::string> made;
  void TearDown() override {
    if (!testing::UnitTest::GetInstance()->Passed()) return;
    for (const std::string &f : made) std::filesystem::remove_all(f);
  }
};
Folders &g_folders = *static_cast<Folders *>(testing::AddGlobalTestEnvironment(new Folders));

std::string FreshFolder(const char *what) {
  std::string pattern = std::string("/tmp/quorvet-check-") + what + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) return "";
  g_folders.made.push_back(name.data());
  return name.data();
}

// Runs the whole check, with a fault preloaded when one is named. Fewer
// screens at once than a user's run, since the suite runs beside it.
CheckRun RunCheck(const std::string &fault, const std::vector<std::string> &extra = {}) {
  CheckRun run;
  run.out = FreshFolder(fault.empty() ? "clean" : fault.c_str());
  std::vector<std::string> argv = {"env"};
  if (!fault.empty()) {
    std::string preload = QV_FAULTS;
    if (const char *old = std::getenv("LD_PRELOAD"); old != nullptr && *old) preload += std::string(":") + old;
    argv.push_back("LD_PRELOAD=" + preload);
    argv.push_back("QV_FAULT=" + fault);
  }
  // A cross build runs the check under its emulator, and the check starts
  // the runner through the build's wrapper for it.
  for (const std::string &word : qv::EmulatorPrefix()) argv.push_back(word);
  for (const char *a : {QV_CHECK, "--runner", QV_RUNNER, "--out"}) argv.push_back(a);
  argv.push_back(run.out);
  for (const std::string &a : extra) argv.push_back(a);
  if (std::find(extra.begin(), extra.end(), "--jobs") == extra.end()) argv.insert(argv.end(), {"--jobs", "4"});
  run.status = qv::RunProgram(argv, run.out + "/check.log");
  run.log = qv::ReadFile(run.out + "/check.log");
  run.cases = ReadResults(run.out + "/results.xml");
  // Which checks run on the wall clock: the table's clock column, by screen and name.
  std::set<std::string> wall;
  std::istringstream rows(qv::ReadFile(run.out + "/checks.tsv"));
  for (std::string row; std::getline(rows, row);) {
    std::vector<std::string> cell;
    std::istringstream cells(row);
    for (std::string field; std::getline(cells, field, '\t');) cell.push_back(field);
    if (cell.size() > 8 && cell[8] == "wall") wall.insert(cell[1] + ": " + cell[2]);
  }
  for (Case &c : run.cases) c.wall_clock = wall.count(c.name) > 0;
  return run;
}

// Checks bounded by the wall clock: a busy machine (the suite runs beside
// these tests, and the machine is shared) makes their pauses late, so they
// count only where a fault aims at them (ticks-fast, device-fail).
bool OnTheWallClock(const Case &c) { return c.wall_clock; }

std::string Failures(const CheckRun &run) {
  std::string text;
  for (const Case &c : run.cases)
    if (c.failed || c.errored) text += "  " + c.classname + " | " + c.name + " | " + c.message + "\n";
  return text.empty() ? "  (none)\n" : text;
}

// The clean stack, once per test program: a fault's failures are counted
// against it, so that a runtime's own known differences (sdl12-compat's) are
// not taken for the fault's.
const CheckRun &Clean() {
  static const CheckRun clean = RunCheck("");
  return clean;
}

// The ids of the checks in checks.tsv (its eighth column), in their order.
std::vector<std::string> IdsOf(const CheckRun &run, const std::string &screen = "") {
  std::istringstream rows(qv::ReadFile(run.out + "/checks.tsv"));
  std::vector<std::string> ids;
  bool head = true;
  for (std::string row; std::getline(rows, row); head = false) {
    std::vector<std::string> cell;
    std::istringstream cells(row);
    for (std::string field; std::getline(cells, field, '\t');) cell.push_back(field);
    const std::string id = cell.size() > 7 ? cell[7] : "";
    if (head)
      EXPECT_EQ(id, "id") << row;
    else if (screen.empty() || id.rfind(screen + ".", 0) == 0)
      ids.push_back(id);
  }
  return ids;
}

// A check's row of checks.tsv by its id, its cells in order (library,
// screen, name, verdict, measured, bound, detail, id, ...); empty when none.
std::vector<std::string> RowOf(const CheckRun &run, const std::string &id) {
  std::istringstream rows(qv::ReadFile(run.out + "/checks.tsv"));
  for (std::string row; std::getline(rows, row);) {
    std::vector<std::string> cell;
    std::istringstream cells(row);
    for (std::string field; std::getline(cells, field, '\t');) cell.push_back(field);
    if (cell.size() > 7 && cell[7] == id) return cell;
  }
  return {};
}
constexpr std::size_t kMeasured = 4, kDetail = 6;

// By screen and sentence: the library a crash is given to depends on where
// it was caught, which a heap spoiled long before moves from run to run.
std::set<std::string> FailingNames(const CheckRun &run) {
  std::set<std::string> names;
  for (const Case &c : run.cases)
    if (c.failed || c.errored) names.insert(c.name);
  return names;
}

TEST(StackCheck, EveryCheckPassesOnTheStackAsInstalled) {
  const CheckRun &clean = Clean();
  ASSERT_FALSE(clean.cases.empty()) << clean.log;
  EXPECT_EQ(clean.status, FailingNames(clean).empty() ? 0 : 1) << Failures(clean) << clean.log;
  std::set<std::string> libraries;
  for (const Case &c : clean.cases) {
    libraries.insert(c.classname);
    if (!OnTheWallClock(c)) {
      EXPECT_FALSE(c.failed || c.errored) << c.classname << " " << c.name << ": " << c.message;
    }
  }
  for (const char *library : {"SDL", "SDL_ttf", "SDL_image", "SDL_gfx", "SDL_mixer", "device"})
    EXPECT_EQ(libraries.count(library), 1u) << "no check of " << library;
  EXPECT_NE(clean.log.find("timing: whole check"), std::string::npos) << clean.log;
  // The same timing as the bench reads it: the longest screen ran within the screens' time, and that within the whole.
  std::string unread;
  const std::optional<qvrecords::TimingSheet> timing =
      qvrecords::ReadSheetOf<qvrecords::TimingSheet>(clean.out, unread);
  ASSERT_TRUE(timing && unread.empty()) << unread;
  EXPECT_FALSE(timing->longest.empty());
  EXPECT_GT(timing->longest_ms, 0);
  EXPECT_LE(timing->longest_ms, timing->screens_ms);
  EXPECT_LE(timing->screens_ms, timing->whole_ms);

  // Every check has an id of its own, the key that --compare and the expectations go by.
  const std::vector<std::string> ids = IdsOf(clean);
  std::set<std::string> unique;
  for (const std::string &id : ids) {
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(id.find_first_of(" ()"), std::string::npos) << "an id is a key, not a sentence: " << id;
    EXPECT_TRUE(unique.insert(id).second) << "id used twice: " << id;
  }
  EXPECT_EQ(ids.size(), clean.cases.size());
  // The checks on the wall clock say so: the timer's count, the commands' spacing, the redraw rates.
  std::set<std::string> wall;
  for (const Case &c : clean.cases)
    if (c.wall_clock) wall.insert(c.name);
  for (const char *name :
       {"timer: 5-second count against the monotonic clock", "controls: command spacing", "font: menu redraw rate"})
    EXPECT_EQ(wall.count(name), 1u) << name;
  EXPECT_EQ(wall.count("image: PNG plain at (4,5)"), 0u);

  // The device's commands are judged where they reached it: at the kernel natively, where the runner's
  // listener answers for the device; under an emulator, which answers the device's ioctl itself, at the
  // program's call, and the check says so.
  const std::vector<std::string> commands = RowOf(clean, "controls.commands");
  ASSERT_GT(commands.size(), kDetail) << clean.log;
  const qvrecords::RunFolder controls = qvrecords::ReadRunFolder(clean.out + "/runs/controls");
  ASSERT_TRUE(controls.ok() && controls.kernel_view) << controls.error;
  if (qv::EmulatorPrefix().empty()) {
    EXPECT_EQ(commands[kDetail], "device seen at the kernel");
    EXPECT_EQ(commands[kMeasured], "0,1,2,3,2,3,2,3 at the kernel");
    ASSERT_EQ(controls.kernel_commands.size(), expected::kCommands.size());
    for (std::size_t i = 0; i < expected::kCommands.size(); ++i) {
      EXPECT_EQ(controls.kernel_commands[i].argument, static_cast<unsigned long>(expected::kCommands[i])) << i;
      EXPECT_EQ(controls.kernel_commands[i].request, expected::kCommandRequest) << i;
    }
  } else {
    EXPECT_EQ(commands[kDetail],
              "device seen at the program's call: the program runs under an emulator, which answers an ioctl it "
              "has no translation for itself");
    EXPECT_TRUE(controls.kernel_commands.empty());
  }
}

// --list names the screens a whole check runs, each once, and the stack-wide checks.
TEST(StackCheck, ListNamesTheScreensAWholeCheckRuns) {
  std::vector<std::string> argv = qv::EmulatorPrefix();
  argv.insert(argv.end(), {QV_CHECK, "--list"});
  std::istringstream listed(qv::ProgramOutput(argv));
  std::set<std::string> names, ran, judged;
  for (std::string line; std::getline(listed, line);) names.insert(line.substr(0, line.find(' ')));
  ASSERT_EQ(names.count("stack"), 1u);
  names.erase("stack");
  for (const auto &entry : std::filesystem::directory_iterator(Clean().out + "/runs"))
    if (entry.is_directory() && entry.path().filename().string()[0] != '.') ran.insert(entry.path().filename());
  for (const Case &c : Clean().cases) judged.insert(c.name.substr(0, c.name.find(':')));
  judged.erase("stack");
  EXPECT_EQ(names, ran);
  EXPECT_EQ(names, judged);
  std::set<std::string> screens;  // the nine test screens, as expected/ states them
  for (const expected::Screen &screen : expected::kScreens) screens.insert(screen.name);
  EXPECT_EQ(names, screens);
}

// The README's table of what the check judges names every library a check
// is filed under, and no other ("each" stands for all of them).
TEST(StackCheck, TheReadmeTableNamesEveryLibraryItJudges) {
  const CheckRun &clean = Clean();
  ASSERT_FALSE(clean.cases.empty()) << clean.log;
  std::set<std::string> judged, listed;
  for (const Case &c : clean.cases) judged.insert(c.classname);
  std::istringstream readme(qv::ReadFile(std::string(QV_SOURCE_DIR) + "/README.md"));
  bool in_table = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("| library (", 0) == 0) {
      in_table = true;
    } else if (in_table && line.rfind("|---", 0) != 0) {
      if (line.rfind("| ", 0) != 0) break;
      listed.insert(line.substr(2, line.find(" |", 2) - 2));
    }
  }
  listed.erase("each");
  EXPECT_EQ(listed, judged);
}

struct Fault {
  const char *name;
  const char *library;  // the only library whose checks may fail
  const char *says;     // part of what a failing check says
};

void PrintTo(const Fault &fault, std::ostream *os) { *os << fault.name; }

class StackCheckFault : public testing::TestWithParam<Fault> {};

TEST_P(StackCheckFault, FailsItsLibraryAndNoOther) {
  const Fault &fault = GetParam();
  const std::set<std::string> known = FailingNames(Clean());
  CheckRun run = RunCheck(fault.name);
  ASSERT_FALSE(run.cases.empty()) << run.log;
  EXPECT_EQ(run.status, 1) << Failures(run);
  bool said = false;
  int failed = 0;
  for (const Case &c : run.cases) {
    if (!(c.failed || c.errored) || known.count(c.name)) continue;
    if (OnTheWallClock(c) && c.classname != fault.library) continue;
    ++failed;
    EXPECT_EQ(c.classname, fault.library) << c.name << ": " << c.message;
    said = said || c.message.find(fault.says) != std::string::npos;
  }
  EXPECT_GT(failed, 0) << "no check caught " << fault.name;
  EXPECT_TRUE(said) << "no failure says '" << fault.says << "':\n" << Failures(run);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StackCheckFault,
    testing::Values(Fault{"jpeg-missing", "SDL_image", "the picture did not load"},
                    Fault{"png-red-blue", "SDL_image", "red and blue are swapped"},
                    Fault{"jpeg-blocky", "SDL_image", "the picture is blocky"},
                    Fault{"jpeg-studio-range", "SDL_image", "the range is off: every channel maps 0..255 onto 16..2"},
                    Fault{"text-shift", "SDL_ttf", "the ink is drawn (1,0) from where FreeType places it"},
                    Fault{"text-opaque", "SDL_ttf", "the anti-aliasing is lost"},
                    Fault{"zoom-factor", "SDL_gfx", "as if zoomed by 1.50"},
                    Fault{"zoom-truncate", "SDL_gfx", "truncated instead of rounded up"},
                    Fault{"key-ignored", "SDL", "the key is not set"},
                    Fault{"ticks-fast", "SDL", "the tick counter runs"},
                    Fault{"device-fail", "device", "no command reached the device"},
                    // After the driver, on the way to the kernel: the program's call is right, what the
                    // kernel got is not.
                    Fault{"device-arg-flipped", "device",
                          "the command reached the kernel changed: the program sent 0,1,2,3,2,3,2,3, the kernel got "
                          "1,0,3,2,3,2,3,2"},
                    // The runner reads what a pointer that reached the kernel points to.
                    Fault{"device-arg-pointer", "device", "(pointing to 0),0x"},
                    // SDL's own paths: each fails SDL at the call, and the frames drawn
                    // with it are skipped, not blamed on the library that drew them.
                    Fault{"convert-red-blue", "SDL", "two channels exchanged (red and blue)"},
                    Fault{"blit-alpha-lost", "SDL", "are not blended by their alpha"},
                    Fault{"blit-shifted", "SDL", "it is misplaced by (1,0)"},
                    Fault{"blit-spills", "SDL", "changed 32 px outside the rectangle it may draw ((4,5) 32 x 32)"},
                    Fault{"flip-row-dropped", "SDL", "row 120 was dropped: the rows below it moved up one"},
                    Fault{"maprgb-green-low", "SDL", "(255,255,255) in 16 bpp gave 0xffdf, not 0xffff"},
                    Fault{"delay-short", "SDL", "SDL_Delay returns before its time"},
                    Fault{"key-down-lost", "SDL", "event delivery: the script's keys asked for TestSDLImage"},
                    Fault{"button-as-axis", "SDL", "a button reported as an axis"},
                    Fault{"ticks-stall", "SDL", "the tick counter stood still"}),
    [](const testing::TestParamInfo<Fault> &info) {
      std::string name = info.param.name;
      for (char &c : name)
        if (c == '-') c = '_';
      return name;
    });

// The device's command on its stand-in file answered as qemu-user answers
// an ioctl it cannot translate (ENOSYS, where natively /dev/null says
// ENOTTY), with a library behind the driver that passes the call on: the
// commands reach the stand-in all the same. The answer is made by a seccomp
// filter on this test's own process (each test is a process of its own),
// which the check, its runners and their programs inherit.
TEST(StackCheckDevice, TheStandInTakesTheCommandHoweverItsFileAnswers) {
  if (!qv::EmulatorPrefix().empty()) GTEST_SKIP() << "the filter is the emulator's answer, made natively";
  constexpr unsigned long kDeviceCommand = 0x80047600;  // the handheld's device command ioctl
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ioctl, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kDeviceCommand, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
  ASSERT_EQ(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
  ASSERT_EQ(prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program), 0) << std::strerror(errno);
  CheckRun run = RunCheck("none", {"--only", "controls"});
  ASSERT_FALSE(run.cases.empty()) << run.log;
  EXPECT_EQ(run.status, 0) << Failures(run);
  for (const Case &c : run.cases) EXPECT_FALSE(c.failed || c.errored) << c.name << ": " << c.message;
  // The filter answers before the runner's listener can: the commands are seen at the program's call.
  const std::vector<std::string> commands = RowOf(run, "controls.commands");
  ASSERT_GT(commands.size(), kDetail) << run.log;
  EXPECT_EQ(commands[kDetail],
            "device seen at the program's call: the device's command was answered before it reached the runner's "
            "listener: Function not implemented");
  EXPECT_EQ(commands[kMeasured], "0,1,2,3,2,3,2,3 at the program's call");
}

// Where the kernel has no seccomp user notification (an old kernel; the filter below makes seccomp() fail as
// there), the runner says so in the run's records and the commands are judged at the program's call, which
// the check states: the device passes, not as seen at the kernel.
TEST(StackCheckDevice, WithoutSeccompNotificationTheCommandsAreSeenAtTheProgramsCall) {
  if (!qv::EmulatorPrefix().empty()) GTEST_SKIP() << "the filter is made natively";
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_seccomp, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
  ASSERT_EQ(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
  ASSERT_EQ(prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program), 0) << std::strerror(errno);
  CheckRun run = RunCheck("", {"--only", "controls"});
  ASSERT_FALSE(run.cases.empty()) << run.log;
  EXPECT_EQ(run.status, 0) << Failures(run);
  for (const Case &c : run.cases) EXPECT_FALSE(c.failed || c.errored) << c.name << ": " << c.message;
  const std::vector<std::string> commands = RowOf(run, "controls.commands");
  ASSERT_GT(commands.size(), kDetail) << run.log;
  EXPECT_EQ(commands[kDetail],
            "device seen at the program's call: no seccomp user notification here: Function not implemented");
  EXPECT_EQ(commands[kMeasured], "0,1,2,3,2,3,2,3 at the program's call");
  const qvrecords::RunFolder controls = qvrecords::ReadRunFolder(run.out + "/runs/controls");
  ASSERT_TRUE(controls.ok() && controls.kernel_view) << controls.error;
  EXPECT_EQ(controls.kernel_view->view, "program");
  EXPECT_TRUE(controls.kernel_commands.empty());
  EXPECT_EQ(controls.commands.size(), expected::kCommands.size());
}

// A crash or a hang planted inside one library call: the screen's run check
// is given to that library and names the call in flight, and a crash the
// library's own code it died in.
struct InCall {
  const char *fault;
  const char *screen;   // the screen that makes the call, run alone
  const char *library;  // the run check's library
  const char *call;
  const char *object;  // the start of the shared object a crash is in; nullptr for a hang
};

void PrintTo(const InCall &c, std::ostream *os) { *os << c.fault; }

class StackCheckInCall : public testing::TestWithParam<InCall> {};

TEST_P(StackCheckInCall, NamesTheLibraryAndTheCall) {
  const InCall &in = GetParam();
  CheckRun run = RunCheck(in.fault, {"--only", in.screen});
  ASSERT_FALSE(run.cases.empty()) << run.log;
  const std::string name = std::string(in.screen) + ": the run ends by itself";
  const auto found = std::find_if(run.cases.begin(), run.cases.end(), [&](const Case &c) { return c.name == name; });
  ASSERT_NE(found, run.cases.end()) << run.log;
  EXPECT_TRUE(found->errored) << found->message;
  EXPECT_EQ(found->classname, in.library) << found->message;
  EXPECT_NE(found->message.find(std::string("inside ") + in.call), std::string::npos) << found->message;
  if (in.object != nullptr) {
    EXPECT_NE(found->message.find(std::string("crashed in ") + in.object), std::string::npos) << found->message;
    EXPECT_NE(found->message.find("top frames"), std::string::npos) << found->message;
  } else {
    // A hung thread that answers the driver in time is placed by its frames; one that does not (seen on
    // sdl12-compat under a loaded machine) by its call in flight and the system call it waits in.
    const bool framed =
        found->message.find("hung in ") != std::string::npos && found->message.find("top frames") != std::string::npos;
    EXPECT_TRUE(framed || found->message.find(", waiting in ") != std::string::npos) << found->message;
    // Seen by the call that did not return, within 10 s of the screen's expected end rather than at its bound:
    // the run's own result.txt says how long it went and what end the check gave it.
    const qvrecords::RunFolder records = qvrecords::ReadRunFolder(run.out + "/runs/" + in.screen);
    ASSERT_TRUE(records.outcome.TimedOut()) << records.outcome.Describe();
    ASSERT_TRUE(records.outcome.timed) << records.error;
    EXPECT_EQ(records.outcome.sign.rfind(std::string(in.call) + " did not return in ", 0), 0u) << records.outcome.sign;
    EXPECT_NE(found->message.find("hung: " + records.outcome.sign), std::string::npos) << found->message;
    EXPECT_GT(records.outcome.expect_end_ms, 0);
    EXPECT_LE(records.outcome.run_ms, records.outcome.expect_end_ms + 10000) << records.outcome.sign;
    EXPECT_LT(records.outcome.run_ms, records.outcome.timeout_s * 1000L) << records.outcome.sign;
  }
  const std::string xml = qv::ReadFile(run.out + "/results.xml");
  EXPECT_NE(xml.find(in.object != nullptr ? "<error type=\"crash\"" : "<error type=\"timeout\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Faults, StackCheckInCall,
                         testing::Values(InCall{"fill-crash", "font", "SDL", "SDL_FillRect", "libSDL-"},
                                         InCall{"fill-hang", "font", "SDL", "SDL_FillRect", nullptr},
                                         InCall{"render-crash", "font", "SDL_ttf", "TTF_RenderText_Blended",
                                                "libSDL_ttf"},
                                         InCall{"render-hang", "font", "SDL_ttf", "TTF_RenderText_Blended", nullptr},
                                         InCall{"load-crash", "image", "SDL_image", "IMG_Load", "libSDL_image"},
                                         InCall{"load-hang", "image", "SDL_image", "IMG_Load", nullptr},
                                         InCall{"zoom-crash", "image", "SDL_gfx", "rotozoomSurfaceXY", "libSDL_gfx"},
                                         InCall{"zoom-hang", "image", "SDL_gfx", "rotozoomSurfaceXY", nullptr},
                                         InCall{"music-crash", "ogg", "SDL_mixer", "Mix_PlayMusic", "libSDL_mixer"},
                                         InCall{"music-hang", "ogg", "SDL_mixer", "Mix_PlayMusic", nullptr}),
                         [](const testing::TestParamInfo<InCall> &info) {
                           std::string name = info.param.fault;
                           for (char &c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// The check's results.xml against the common JUnit schema.
void ExpectValidJUnit(const CheckRun &run) {
  ASSERT_TRUE(qv::OnPath("xmllint")) << "xmllint is missing: scripts/setup.sh installs it";
  std::string schema = std::string(QV_SOURCE_DIR) + "/tests/junit.xsd";
  EXPECT_EQ(
      qv::RunProgram({"xmllint", "--noout", "--schema", schema, run.out + "/results.xml"}, run.out + "/xmllint.log"), 0)
      << qv::ReadFile(run.out + "/xmllint.log");
  std::string xml = qv::ReadFile(run.out + "/results.xml");
  std::size_t suites = xml.find("<testsuites ");
  ASSERT_NE(suites, std::string::npos);
  EXPECT_EQ(xml.substr(suites, xml.find('>', suites) - suites).find("skipped="), std::string::npos);
  // The suite names the stack, so that two runtimes' results do not collide.
  std::string suite = Attribute(xml.substr(xml.find("<testsuite ")), "name");
  EXPECT_TRUE(suite.rfind("quorvet-check.sdl-1.2.", 0) == 0 || suite.rfind("quorvet-check.sdl12-compat-1.2.", 0) == 0)
      << suite;
  for (const char *property : {"runtime", "SDL", "SDL_mixer", "machine", "data", "quorvet.version", "driver.video",
                               "driver.audio", "command", "warnings", "time."})
    EXPECT_NE(xml.find("<property name=\"" + std::string(property)), std::string::npos) << property;
  EXPECT_NE(xml.find("<property name=\"command\" value=\"" + std::string(QV_CHECK) + " --runner "), std::string::npos);
  EXPECT_NE(Attribute(xml.substr(xml.find("<testsuite ")), "timestamp"), "");
  // A case's time is its screen's, which its cases share: 0 on each, the screen's a property of the suite.
  EXPECT_EQ(xml.find("time=\"0.000\"\" hostname"), std::string::npos) << "a suite without its time";
  for (std::size_t at = xml.find("<testcase "); at != std::string::npos; at = xml.find("<testcase ", at + 1))
    EXPECT_EQ(Attribute(xml.substr(at, xml.find('>', at) - at), "time"), "0");
  // Messages are plain text: no markup-like signs for a viewer to show raw.
  for (std::size_t at = xml.find(" message=\""); at != std::string::npos; at = xml.find(" message=\"", at + 1)) {
    const std::string message = xml.substr(at, xml.find('"', at + 10) - at);
    EXPECT_EQ(message.find("&lt;"), std::string::npos) << message;
    EXPECT_EQ(message.find("&gt;"), std::string::npos) << message;
  }
}

// Through SDL's real fbcon driver, on the driver's stand-in for the
// framebuffer console: the handheld's own double-buffered hardware surface,
// and the display read back at every flip.
const std::vector<std::string> kThroughFbcon = {"--video", "fbcon"};
constexpr const char *kDisplayChecks[] = {"the display shows the frame", "the display still shows it at the next flip"};

const CheckRun &CleanThroughFbcon() {
  static const CheckRun clean = RunCheck("", kThroughFbcon);
  return clean;
}

bool IsDisplayCheck(const Case &c) {
  for (const char *name : kDisplayChecks)
    if (c.name.size() > std::strlen(name) &&
        c.name.compare(c.name.size() - std::strlen(name), std::string::npos, name) == 0)
      return true;
  return false;
}

TEST(StackCheckDisplay, EveryCheckPassesThroughFbcon) {
  if (!qv::EmulatorPrefix().empty()) GTEST_SKIP() << "the whole check through fbcon is proved natively";
  const CheckRun &clean = CleanThroughFbcon();
  ASSERT_FALSE(clean.cases.empty()) << clean.log;
  std::set<std::string> display;
  for (const Case &c : clean.cases) {
    if (c.classname == "SDL" &&
        (IsDisplayCheck(c) || c.name.find("the video mode got is the one asked") != std::string::npos))
      display.insert(c.name);
    if (!OnTheWallClock(c)) {
      EXPECT_FALSE(c.failed) << c.classname << " " << c.name << ": " << c.message;
    }
  }
  for (const expected::Screen &screen : expected::kScreens)
    for (const char *name : {kDisplayChecks[0], kDisplayChecks[1], "the video mode got is the one asked"})
      EXPECT_EQ(display.count(std::string(screen.name) + ": " + name), 1u) << screen.name << ": " << name;
}

class StackCheckDisplayFault : public testing::TestWithParam<const char *> {};

// A video driver that spoils the frame on its way to the display fails the
// display checks of every screen, and nothing else: the frames the program
// drew are intact.
TEST_P(StackCheckDisplayFault, FailsTheDisplayChecksAndNoOther) {
  if (!qv::EmulatorPrefix().empty()) GTEST_SKIP() << "proofs of the check itself run natively";
  const std::set<std::string> known = FailingNames(CleanThroughFbcon());
  CheckRun run = RunCheck(GetParam(), kThroughFbcon);
  ASSERT_FALSE(run.cases.empty()) << run.log;
  EXPECT_EQ(run.status, 1) << Failures(run);
  std::set<std::string> failed;
  for (const Case &c : run.cases) {
    if (!c.failed || known.count(c.classname + " " + c.name) || OnTheWallClock(c)) continue;
    EXPECT_TRUE(c.classname == "SDL" && IsDisplayCheck(c)) << c.classname << " " << c.name << ": " << c.message;
    failed.insert(c.name);
  }
  for (const expected::Screen &screen : expected::kScreens) {
    const std::string name = std::string(screen.name) + ": " + kDisplayChecks[0];
    EXPECT_EQ(failed.count(name), 1u) << name << " did not fail:\n" << Failures(run);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, StackCheckDisplayFault, testing::Values("display-line-dropped", "display-565-swapped"),
                         [](const testing::TestParamInfo<const char *> &info) {
                           std::string name = info.param;
                           for (char &c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// Through SDL's real pulse driver, into a null sink of each run's own whose
// monitor is recorded: the mix as tapped must reach the sink bit for bit.
const std::vector<std::string> kThroughPulse = {"--audio", "pulse"};
constexpr const char *kSpeakerCheck = "the speaker got the mix";
constexpr std::array<const char *, 4> kAudioScreens = {"wav", "ogg", "mp3", "mod"};

bool HavePulse() { return qv::OnPath("pulseaudio") && qv::OnPath("parec"); }

const CheckRun &CleanThroughPulse() {
  static const CheckRun clean = RunCheck("", kThroughPulse);
  return clean;
}

TEST(StackCheckSpeaker, EveryCheckPassesThroughPulse) {
  if (!qv::EmulatorPrefix().empty()) GTEST_SKIP() << "the whole check through pulse is proved natively";
  if (!HavePulse()) GTEST_SKIP() << "PulseAudio is not installed (scripts/setup.sh installs it)";
  const CheckRun &clean = CleanThroughPulse();
  ASSERT_FALSE(clean.cases.empty()) << clean.log;
  std::set<std::string> speaker;
  for (const Case &c : clean.cases) {
    if (c.classname == "SDL" && c.name.find(kSpeakerCheck) != std::string::npos) speaker.insert(c.name);
    if (!OnTheWallClock(c)) {
      EXPECT_FALSE(c.failed) << c.classname << " " << c.name << ": " << c.message;
    }
  }
  for (const char *screen : kAudioScreens)
    EXPECT_EQ(speaker.count(std::string(screen) + ": " + kSpeakerCheck), 1u) << screen;
}

class StackCheckSpeakerFault : public testing::TestWithParam<const char *> {};

// An audio driver that loses samples, or opens the device at another rate,
// fails the speaker check of every audio screen and no other check: the mix
// itself is intact.
TEST_P(StackCheckSpeakerFault, FailsTheSpeakerChecksAndNoOther) {
  if (!qv::EmulatorPrefix().empty()) GTEST_SKIP() << "proofs of the check itself run natively";
  if (!HavePulse()) GTEST_SKIP() << "PulseAudio is not installed (scripts/setup.sh installs it)";
  const std::set<std::string> known = FailingNames(CleanThroughPulse());
  CheckRun run = RunCheck(GetParam(), kThroughPulse);
  ASSERT_FALSE(run.cases.empty()) << run.log;
  EXPECT_EQ(run.status, 1) << Failures(run);
  std::set<std::string> failed;
  for (const Case &c : run.cases) {
    if (!c.failed || known.count(c.classname + " " + c.name) || OnTheWallClock(c)) continue;
    EXPECT_TRUE(c.classname == "SDL" && c.name.find(kSpeakerCheck) != std::string::npos)
        << c.classname << " " << c.name << ": " << c.message;
    failed.insert(c.name);
  }
  for (const char *screen : kAudioScreens) {
    const std::string name = std::string(screen) + ": " + kSpeakerCheck;
    EXPECT_EQ(failed.count(name), 1u) << name << " did not fail:\n" << Failures(run);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, StackCheckSpeakerFault, testing::Values("speaker-samples-dropped", "speaker-rate-off"),
                         [](const testing::TestParamInfo<const char *> &info) {
                           std::string name = info.param;
                           for (char &c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// A screen whose run crashed or hung: its run's check fails, saying how the
// run ended after which serial line; its other checks are skipped, saying the
// same; the set of checks is the clean run's; the other screens pass.
// kind: the verdict that says how the run ended ("crash", "timeout"), in
// checks.tsv and as results.xml's error type.
void ExpectOneErrorAndTheRestSkipped(const CheckRun &run, const std::vector<std::string> &ended_as,
                                     const std::string &kind) {
  ASSERT_FALSE(run.cases.empty()) << run.log;
  ExpectValidJUnit(run);
  EXPECT_EQ(run.status, 1);
  int errors = 0, skipped = 0;
  for (const Case &c : run.cases) {
    if (c.name.rfind("image: ", 0) != 0) {
      EXPECT_FALSE(c.failed || c.errored) << c.name << ": " << c.message;
      continue;
    }
    if (c.name == "image: the run ends by itself") {
      ++errors;
      EXPECT_TRUE(c.errored) << c.name;
      bool said = false;
      for (const std::string &end : ended_as) said = said || c.message.find(end) != std::string::npos;
      EXPECT_TRUE(said) << c.name << ": " << c.message;
      EXPECT_NE(c.message.find("after 'TestSDLImage function started.'"), std::string::npos) << c.message;
    } else {
      ++skipped;
      EXPECT_TRUE(c.skipped && !c.failed && !c.errored) << c.name << ": " << c.message;
    }
  }
  EXPECT_EQ(errors, 1);
  EXPECT_GT(skipped, 0);
  EXPECT_EQ(IdsOf(run, "image"), IdsOf(Clean(), "image"));
  const std::string table = qv::ReadFile(run.out + "/checks.tsv");
  EXPECT_NE(table.find("\t" + kind + "\t"), std::string::npos) << table;
  EXPECT_EQ(table.find("\terror\t"), std::string::npos) << table;
  const std::string xml = qv::ReadFile(run.out + "/results.xml");
  EXPECT_NE(xml.find("<error type=\"" + kind + "\""), std::string::npos) << xml;
}

// A heap spoiled by one library and found spoiled by the allocator inside
// another's call (sdl12-compat's MP3 screen: SDL_mixer's decoder writes past
// its buffer through SDL_ConvertAudio; glibc aborts later, often inside
// TTF_RenderText_Blended): the check reruns the screen under memcheck and
// gives the run to the library whose block was written past, with the call
// and the frames; never to the call in flight. Where the MP3 plays, its run
// ends by itself.
TEST(StackCheck, AHeapSpoiledEarlierIsTheLibraryWhoseBlockWasWrittenPast) {
  const CheckRun &clean = Clean();
  ASSERT_FALSE(clean.cases.empty()) << clean.log;
  const auto run = std::find_if(clean.cases.begin(), clean.cases.end(),
                                [](const Case &c) { return c.name == "mp3: the run ends by itself"; });
  ASSERT_NE(run, clean.cases.end()) << Failures(clean);
  if (qv::Mp3PlaybackCrash().empty()) {
    EXPECT_FALSE(run->failed || run->errored) << run->classname << ": " << run->message;
    return;
  }
  ASSERT_TRUE(run->errored) << run->message;
  bool valgrind = false;
  std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(path, dir, ':');)
    valgrind = valgrind || access((dir + "/valgrind").c_str(), X_OK) == 0;
  if (!valgrind) {
    EXPECT_EQ(run->classname, "run") << run->message;
    EXPECT_NE(run->message.find("heap corrupted; the writer not located: no valgrind"), std::string::npos)
        << run->message;
    return;
  }
  EXPECT_EQ(run->classname, "SDL_mixer") << run->message;
  for (const char *said : {"heap corrupted: SDL_mixer's block of ",
                           " bytes past its end by SDL_ConvertAudio, called from mad_getSamples in music_mixer",
                           "the writing frames, innermost first: ", "(SDL_ConvertAudio), libSDL_mixer-1.2.so.",
                           "; the allocator found it spoiled later"})
    EXPECT_NE(run->message.find(said), std::string::npos) << said << " in: " << run->message;
  // What memcheck said is kept beside the run; the run's own standard error stays the screen's evidence.
  const std::string report = qv::ReadFile(clean.out + "/runs/.memcheck/mp3/stderr.txt");
  EXPECT_NE(report.find("Invalid write of size"), std::string::npos) << report.substr(0, 2000);
  const std::string xml = qv::ReadFile(clean.out + "/results.xml");
  EXPECT_NE(xml.find("<system-err>"), std::string::npos);
}

TEST(StackCheck, ACrashedScreenIsOneErrorItsChecksSkippedAndTheRestGoOn) {
  // A sanitizer build turns the signal into an exit of its own.
  ExpectOneErrorAndTheRestSkipped(RunCheck("image-crash", {"--only", "image,font"}),
                                  {"killed by signal 11", "exited with status"}, "crash");
}

TEST(StackCheck, AHungScreenIsOneErrorSeenBeforeItsBoundAndTheRestGoOn) {
  ExpectOneErrorAndTheRestSkipped(RunCheck("image-hang", {"--only", "image,font"}),
                                  {"hung: IMG_Load did not return in "}, "timeout");
}

// A program slow to start (7 s before main, as on a booted board) is the
// machine's: the screen's expected end counts from its first progress, and
// nothing hangs.
TEST(StackCheck, AProgramSlowToStartIsNotTakenForAHang) {
  const CheckRun run = RunCheck("start-slow", {"--only", "image"});
  for (const Case &c : run.cases) EXPECT_FALSE(c.errored) << c.name << ": " << c.message << "\n" << run.log;
  const qvrecords::RunFolder image = qvrecords::ReadRunFolder(run.out + "/runs/image");
  ASSERT_TRUE(image.ok()) << image.error;
  EXPECT_TRUE(image.outcome.Clean()) << image.outcome.Describe();
  // The sleep happened: the run outlasted the screen's expected end and the stall allowed after it.
  const std::string timing = qv::ReadFile(run.out + "/timing.txt");
  const std::size_t at = timing.find("longest_ms=");
  ASSERT_NE(at, std::string::npos) << timing;
  EXPECT_GE(std::atof(timing.c_str() + at + std::strlen("longest_ms=")), 7000) << timing;
}

// The runs a check kept, judged again with --judge and nothing run: the same
// checks, ids, verdicts and measured values, byte for byte.
TEST(StackCheck, JudgeOfAKeptFolderGivesTheChecksOfTheCheckThatRanIt) {
  const CheckRun &clean = Clean();
  ASSERT_FALSE(clean.cases.empty()) << clean.log;
  const std::string again = FreshFolder("judged");
  std::vector<std::string> argv = qv::EmulatorPrefix();
  argv.insert(argv.end(), {QV_CHECK, "--judge", clean.out, "--out", again});
  const int status = qv::RunProgram(argv, again + "/check.log");
  EXPECT_EQ(status, clean.status) << qv::ReadFile(again + "/check.log");
  EXPECT_EQ(qv::ReadFile(again + "/checks.tsv"), qv::ReadFile(clean.out + "/checks.tsv"));
  // Its report points at the runs where they are kept.
  EXPECT_NE(qv::ReadFile(again + "/report.html").find("runs/font/stderr.txt"), std::string::npos);
}

// Killed with SIGKILL, a check leaves valid results for the screens it had
// judged, and the next check into that folder runs.
TEST(StackCheck, KilledMidRunItLeavesTheScreensJudgedAndTheNextCheckRuns) {
  const std::string out = FreshFolder("killed");
  std::vector<std::string> argv = qv::EmulatorPrefix();
  argv.insert(argv.end(), {QV_CHECK, "--runner", QV_RUNNER, "--out", out, "--only", "image,timer"});
  std::vector<char *> words;
  for (std::string &w : argv) words.push_back(w.data());
  words.push_back(nullptr);
  const pid_t check = fork();
  ASSERT_GE(check, 0);
  if (check == 0) {
    std::freopen("/dev/null", "w", stdout);
    execvp(words[0], words.data());
    _exit(127);
  }
  // The image screen is judged within a second or two; the timer's run takes
  // five seconds more.
  bool judged = false;
  for (int i = 0; i < 600 && !judged; ++i) {
    usleep(50 * 1000);
    judged = qv::ReadFile(out + "/checks.tsv").find("\timage\t") != std::string::npos;
  }
  kill(check, SIGKILL);
  int status = 0;
  waitpid(check, &status, 0);
  ASSERT_TRUE(judged) << "no screen judged within 30 s";
  const std::string table = qv::ReadFile(out + "/checks.tsv");
  EXPECT_EQ(table.find("\ttimer\t"), std::string::npos) << "the timer screen cannot have ended yet";
  std::vector<Case> cases = ReadResults(out + "/results.xml");
  EXPECT_FALSE(cases.empty());
  for (const Case &c : cases) EXPECT_EQ(c.name.rfind("image: ", 0), 0u) << c.name;
  // The next check takes the folder and gives its verdicts (a runtime's known
  // differences may fail one: 1), where a folder it refused would be 2.
  std::vector<std::string> next = qv::EmulatorPrefix();
  next.insert(next.end(), {QV_CHECK, "--runner", QV_RUNNER, "--out", out, "--only", "image"});
  const int next_status = qv::RunProgram(next, out + ".next.log");
  EXPECT_TRUE(next_status == 0 || next_status == 1) << next_status << "\n" << qv::ReadFile(out + ".next.log");
  EXPECT_FALSE(ReadResults(out + "/results.xml").empty());
}

std::vector<std::string> LinesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl = text.find('\n'); nl != std::string::npos; start = nl + 1, nl = text.find('\n', start))
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

// Whether the whole text matches the pattern: '#' stands for one or more
// digits, '*' for any run of characters, '|' between alternatives of the whole
// pattern; the rest is literal.
bool Matches(const std::string &text, const std::string &pattern) {
  if (std::size_t bar = pattern.find('|'); bar != std::string::npos)
    return Matches(text, pattern.substr(0, bar)) || Matches(text, pattern.substr(bar + 1));
  std::function<bool(std::size_t, std::size_t)> at = [&](std::size_t t, std::size_t p) -> bool {
    if (p == pattern.size()) return t == text.size();
    if (pattern[p] == '*') {
      for (std::size_t k = t; k <= text.size(); ++k)
        if (at(k, p + 1)) return true;
      return false;
    }
    if (pattern[p] == '#') {
      std::size_t k = t;
      while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k;
      for (; k > t; --k)
        if (at(k, p + 1)) return true;
      return false;
    }
    return t < text.size() && text[t] == pattern[p] && at(t + 1, p + 1);
  };
  return at(0, 0);
}

TEST(StackCheck, TellsAtTheEndWhatFailedWhereItsEvidenceIsAndHowManyOfEach) {
  CheckRun run = RunCheck("png-red-blue", {"--only", "image,font"});
  ASSERT_FALSE(run.cases.empty()) << run.log;
  ExpectValidJUnit(run);
  std::vector<std::string> lines = LinesOf(run.log);
  // A line per screen as its run ends, then the failures again, then the summary.
  // The swap is SDL_image's decode, judged at the call; the frames drawn from
  // it rest on that call and are skipped.
  // sdl12-compat adds its own difference of the keyed, zoomed copy.
  const std::string image_line =
      "FAIL  image     # passed, 1 failed, 2 skipped in #.# s|FAIL  image     # passed, 2 failed, 3 skipped in #.# s";
  const std::string font_line =
      "PASS  font      # passed* in #.# s|WARN  font      # passed* in #.# s|FAIL  font      # passed* in #.# s";
  const std::string recap_line = "1 check did not pass:|2 checks did not pass:";
  std::size_t image = lines.size(), font = lines.size(), recap = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (Matches(lines[i], image_line)) image = i;
    if (Matches(lines[i], font_line)) font = i;
    if (Matches(lines[i], recap_line)) recap = i;
    EXPECT_LE(lines[i].size(), 120u) << lines[i];
    EXPECT_EQ(lines[i].find('\033'), std::string::npos) << "colour off a terminal: " << lines[i];
  }
  ASSERT_LT(image, lines.size()) << run.log;
  ASSERT_LT(font, lines.size()) << run.log;
  ASSERT_LT(recap, lines.size()) << run.log;
  EXPECT_LT(std::max(image, font), recap);
  std::string after;
  // Folded lines go on indented by 8: read back as one.
  for (std::size_t i = recap; i < lines.size(); ++i)
    after += lines[i].rfind("        ", 0) == 0 ? " " + lines[i].substr(8) : "\n" + lines[i];
  after += "\n";
  EXPECT_NE(after.find("FAIL SDL_image  image: IMG_Load(quorvet.png) decodes the picture\n      what differed: 433 of "
                       "1024 px of the decoded surface"),
            std::string::npos)
      << after;
  EXPECT_NE(after.find("red and blue are swapped"), std::string::npos) << after;
  EXPECT_NE(after.find("evidence: frames/image-image-{captured,expected,difference}.png; runs/image/"),
            std::string::npos)
      << after;
  bool summary = false;
  for (const std::string &line : LinesOf(after))
    summary = summary || Matches(line,
                                 "# passed, 1 failed, 2 skipped, 0 errors in #.# s|"
                                 "# passed, 2 failed, 3 skipped, 0 errors in #.# s");
  EXPECT_TRUE(summary) << after;
  EXPECT_NE(after.find("results in " + run.out), std::string::npos) << after;
  for (const char *file : {"frames/image-image-captured.png", "frames/image-image-difference.png",
                           "runs/image/stderr.txt", "runs/image/stdout.txt"})
    EXPECT_TRUE(std::filesystem::exists(run.out + "/" + file)) << file;

  // -q: the summary alone. A reused folder keeps nothing of the last run.
  std::vector<std::string> argv = qv::EmulatorPrefix();
  argv.insert(argv.end(), {QV_CHECK, "--runner", QV_RUNNER, "--out", run.out, "--only", "font", "-q"});
  EXPECT_EQ(qv::RunProgram(argv, run.out + ".quiet.log"), 0);
  std::string quiet = qv::ReadFile(run.out + ".quiet.log");
  std::filesystem::remove(run.out + ".quiet.log");
  EXPECT_EQ(quiet.find("PASS  font"), std::string::npos) << quiet;
  EXPECT_EQ(LinesOf(quiet).size(), 2u) << quiet;
  EXPECT_TRUE(Matches(LinesOf(quiet).front(), "# passed, 0 failed, 0 skipped, 0 errors in #.# s")) << quiet;
  EXPECT_FALSE(std::filesystem::exists(run.out + "/runs/image")) << "the last run's image run is still there";
  EXPECT_FALSE(std::filesystem::exists(run.out + "/frames/image-image-captured.png"));
  EXPECT_EQ(qv::ReadFile(run.out + "/results.xml").find("image: "), std::string::npos);

  // A folder that is not a check's but holds a name it writes is refused,
  // and left as it was.
  std::string other = FreshFolder("other");
  std::filesystem::create_directory(other + "/frames");
  qv::WriteFile(other + "/frames/notes.txt", "mine");
  argv = qv::EmulatorPrefix();
  argv.insert(argv.end(), {QV_CHECK, "--runner", QV_RUNNER, "--out", other, "--only", "font"});
  EXPECT_EQ(qv::RunProgram(argv, "/dev/null"), 2);
  EXPECT_EQ(qv::ReadFile(other + "/frames/notes.txt"), "mine");
  EXPECT_FALSE(std::filesystem::exists(other + "/results.xml"));
}

// Colour on a terminal only, and not with NO_COLOR set: the check under
// script(1), which gives it a terminal.
TEST(StackCheck, ColoursItsVerdictsOnATerminalOnlyAndNotWithNoColor) {
  ASSERT_TRUE(qv::OnPath("script")) << "script is missing: util-linux has it";
  const std::string out = FreshFolder("colour");
  std::string command;
  for (const std::string &word : qv::EmulatorPrefix()) command += word + " ";
  command += std::string(QV_CHECK) + " --runner " + QV_RUNNER + " --out " + out + " --only font";
  for (const char *no_color : {"", "1"}) {
    const std::string log = out + ".tty.log";
    qv::RunProgram({"env", std::string("NO_COLOR=") + no_color, "TERM=xterm", "script", "-qec", command, log},
                   "/dev/null");
    const std::string shown = qv::ReadFile(log);
    std::filesystem::remove(log);
    ASSERT_NE(shown.find("font"), std::string::npos) << shown;
    if (*no_color == '\0')
      EXPECT_NE(shown.find("\033[32mPASS"), std::string::npos) << "no colour on a terminal:\n" << shown;
    else
      EXPECT_EQ(shown.find("\033["), std::string::npos) << "colour with NO_COLOR set:\n" << shown;
  }
}

// A figure that moved by more than the stated share under the same verdict is
// listed; one that moved less is only counted. Tables written by hand, as a
// check writes them.
TEST(StackCheck, CompareListsFiguresThatMovedEvenWhenBothPass) {
  const std::string a = FreshFolder("moved-a"), b = FreshFolder("moved-b");
  const std::string head = "library\tscreen\tname\tverdict\tmeasured\tbound\tdetail\tid\n";
  qv::WriteFile(a + "/checks.tsv", head + "SDL\tfont\tredraw rate\tpass\t12000 frames/s\tfigure\t\tfont.redraw\n" +
                                       "SDL\ttimer\t5-second count\tpass\t5000 ms\t4950-5250 ms\t\ttimer.count\n");
  qv::WriteFile(b + "/checks.tsv", head + "SDL\tfont\tredraw rate\tpass\t3000 frames/s\tfigure\t\tfont.redraw\n" +
                                       "SDL\ttimer\t5-second count\tpass\t5100 ms\t4950-5250 ms\t\ttimer.count\n");
  qv::WriteFile(a + "/about.tsv", "runtime\tsdl-1.2.15\nmachine\tx86_64\n");
  qv::WriteFile(b + "/about.tsv", "runtime\tsdl-1.2.15\nmachine\tarmv7l\n");
  std::vector<std::string> argv = qv::EmulatorPrefix();
  argv.insert(argv.end(), {QV_CHECK, "--compare", a, b});
  EXPECT_EQ(qv::RunProgram(argv, a + "/compare.log"), 0) << "a moved figure is no regression";
  const std::string shown = qv::ReadFile(a + "/compare.log");
  EXPECT_NE(shown.find("A: sdl-1.2.15 on x86_64"), std::string::npos) << shown;
  EXPECT_NE(shown.find("B: sdl-1.2.15 on armv7l"), std::string::npos) << shown;
  std::size_t moved = shown.find("figures that moved by more than 25%, same verdict (1):");
  ASSERT_NE(moved, std::string::npos) << shown;
  EXPECT_NE(shown.find("~ SDL font: redraw rate:", moved), std::string::npos) << shown;
  EXPECT_NE(shown.find("B: pass [3000 frames/s]", moved), std::string::npos) << shown;
  EXPECT_EQ(shown.find("5-second count"), std::string::npos) << "a small move is listed:\n" << shown;
  EXPECT_NE(shown.find("1 figures moved, 1 unchanged"), std::string::npos) << shown;
}

TEST(StackCheck, CompareLabelsEachSideAndPutsRegressionsFirstWithBothValues) {
  CheckRun clean = RunCheck("", {"--only", "image"});
  CheckRun faulty = RunCheck("png-red-blue", {"--only", "image"});
  auto compare = [](const std::vector<std::string> &folders, int &status) {
    std::vector<std::string> argv = qv::EmulatorPrefix();
    argv.insert(argv.end(), {QV_CHECK, "--compare"});
    argv.insert(argv.end(), folders.begin(), folders.end());
    std::string log = folders.front() + ".compare.log";
    status = qv::RunProgram(argv, log);
    std::string shown = qv::ReadFile(log);
    std::filesystem::remove(log);
    return shown;
  };
  int status = -1;
  std::string shown = compare({clean.out, faulty.out}, status);
  EXPECT_EQ(status, 1) << "a regression fails the comparison\n" << shown;
  EXPECT_TRUE(Matches(LinesOf(shown).front(), "A: sdl-1.2.# on *  *|A: sdl12-compat-1.2.# on *  *")) << shown;
  EXPECT_NE(shown.find("\nB: "), std::string::npos) << shown;
  // The pictures drawn from the wrong decode are not judged: no regressions of their own.
  std::size_t regression = shown.find("regressions, worse in B (1):\n- SDL_image image: IMG_Load(quorvet.png)");
  ASSERT_NE(regression, std::string::npos) << shown;
  EXPECT_NE(shown.find("      A: pass [0 px differ]\n      B: fail [433 px differ]", regression), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("red and blue are swapped", regression), std::string::npos) << shown;
  // Unchanged checks are counted, not listed, unless asked for.
  EXPECT_EQ(shown.find("BMP plain at (4,40)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("1 regressions, 0 fixes, 0 only in B, "), std::string::npos) << shown;
  EXPECT_NE(shown.find("not judged in B (2):"), std::string::npos) << shown;
  std::string verbose = compare({clean.out, faulty.out, "-v"}, status);
  EXPECT_NE(verbose.find("SDL_image image: BMP plain at (4,40): pass"), std::string::npos) << verbose;

  // The other way round it is a fix, which passes.
  std::string fixed = compare({faulty.out, clean.out}, status);
  EXPECT_EQ(status, 0) << fixed;
  EXPECT_NE(fixed.find("fixes, better in B (3):"), std::string::npos) << fixed;

  // Three folders: a matrix, the first the baseline.
  std::string matrix = compare({clean.out, faulty.out, clean.out}, status);
  EXPECT_EQ(status, 1) << matrix;
  EXPECT_NE(matrix.find("pass  fail! pass   SDL_image image: IMG_Load(quorvet.png) decodes the picture"),
            std::string::npos)
      << matrix;
  EXPECT_NE(matrix.find("pass  skip  pass   SDL_image image: PNG plain at (4,5)"), std::string::npos) << matrix;
  EXPECT_NE(matrix.find("1 regressions against [1]"), std::string::npos) << matrix;
}

}  // namespace

namespace {

int Count(const std::string &text, const std::string &what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The value of a data- attribute of the first element that has the marker.
std::string DataOf(const std::string &dom, const std::string &marker, const std::string &name) {
  std::size_t at = dom.find(marker);
  if (at == std::string::npos) return "?";
  std::size_t start = dom.rfind('<', at);
  return Attribute(dom.substr(start, dom.find('>', at) - start), name);
}

TEST(StackCheckReport, OpensInChromiumWithEveryImageShownAndTheSummaryOfResultsXml) {
  ASSERT_TRUE(qv::OnPath("chromium")) << "chromium is missing: scripts/setup.sh installs it";
  // A fault, so that the summary has failures to agree on.
  CheckRun run = RunCheck("png-red-blue", {"--only", "font,image,stack"});
  ASSERT_FALSE(run.cases.empty()) << run.log;
  std::vector<std::string> argv = {"chromium",
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + FreshFolder("chromium")};
  if (geteuid() == 0) argv.push_back("--no-sandbox");
  argv.push_back("--dump-dom");
  argv.push_back("file://" + run.out + "/report.html");
  std::string dom = qv::ProgramOutput(argv);
  ASSERT_NE(dom.find("id=\"summary\""), std::string::npos) << dom.substr(0, 2000);

  // Every image loaded: the page marks each on load and on error.
  int images = Count(dom, "<img ");
  EXPECT_GE(images, 3 * 3) << "captured, expected and difference of each frame";
  EXPECT_EQ(Count(dom, "data-shown=\"1\""), images) << Count(dom, "data-shown=\"0\"") << " images did not load";

  // The header names the stack; the failing check has its own frames beside it.
  const std::size_t h1 = dom.find("<h1>");
  ASSERT_NE(h1, std::string::npos);
  EXPECT_TRUE(Matches(dom.substr(h1, dom.find("</h1>", h1) - h1),
                      "<h1>quorvet stack check: sdl-1.2.# on *|<h1>quorvet stack check: sdl12-compat-1.2.# on *"))
      << dom.substr(0, 2000);
  std::size_t row = dom.find("<td>IMG_Load(quorvet.png) decodes the picture</td>");
  ASSERT_NE(row, std::string::npos);
  std::size_t from = dom.rfind("<section ", row), to = dom.find("</section>", row);
  ASSERT_NE(from, std::string::npos) << "the failing row is not in a section of its own";
  EXPECT_NE(dom.substr(from, dom.find('>', from) - from).find("failure"), std::string::npos);
  ASSERT_LT(dom.rfind("</section>", row) == std::string::npos ? 0 : dom.rfind("</section>", row), from);
  const std::string section = dom.substr(from, to - from);
  for (const char *kind : {"captured", "expected", "difference"})
    EXPECT_NE(section.find("src=\"frames/image-image-" + std::string(kind) + ".png\""), std::string::npos)
        << kind << " is not beside the failing row:\n"
        << section;
  EXPECT_EQ(Count(section, "data-shown=\"1\""), 3) << section;
  for (const char *link : {"runs/image/stderr.txt", "runs/image/stdout.txt"})
    EXPECT_NE(section.find(link), std::string::npos) << link;

  std::map<std::string, std::array<int, 3>> by_library;
  std::array<int, 3> all = {0, 0, 0};
  for (const Case &c : run.cases) {
    int i = c.failed || c.errored ? 1 : c.skipped ? 2 : 0;
    by_library[c.classname][i]++;
    all[i]++;
  }
  EXPECT_GT(all[1], 0);
  const char *kinds[] = {"data-pass", "data-fail", "data-skip"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(DataOf(dom, "id=\"summary\"", kinds[i]), std::to_string(all[i])) << kinds[i];
    for (const auto &[library, n] : by_library)
      EXPECT_EQ(DataOf(dom, "data-library=\"" + library + "\"", kinds[i]), std::to_string(n[i]))
          << library << " " << kinds[i];
  }
}

}  // namespace
