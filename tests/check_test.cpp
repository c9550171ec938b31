// The stack check against planted faults: each fault of the fault library
// breaks one library feature in the real program, and the check must fail
// that library's checks, saying what differed, and no other library's. On the
// stack as installed, every check passes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

struct Case {
  std::string classname;
  std::string name;
  bool failed = false;
  bool skipped = false;
  std::string message;
};

std::string Unxml(std::string s) {
  const std::pair<const char *, const char *> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto &[from, to] : entities)
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) s.replace(at, std::strlen(from), to);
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
    c.classname = Attribute(head, "classname");
    c.name = Attribute(head, "name");
    std::size_t failure = block.find("<failure ");
    if (failure != std::string::npos) {
      c.failed = true;
      c.message = Attribute(block.substr(failure, block.find('>', failure) - failure), "message");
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
  return run;
}

// Checks bounded by the wall clock: a busy machine (the suite runs beside
// these tests, and the machine is shared) makes their pauses late, so they
// count only where a fault aims at them (ticks-fast, device-fail).
bool OnTheWallClock(const Case &c) {
  for (const char *name : {"redraw rate", "real time", "command spacing", "5-second count"})
    if (c.name.find(name) != std::string::npos) return true;
  return false;
}

std::string Failures(const CheckRun &run) {
  std::string text;
  for (const Case &c : run.cases)
    if (c.failed) text += "  " + c.classname + " | " + c.name + " | " + c.message + "\n";
  return text.empty() ? "  (none)\n" : text;
}

// The clean stack, once per test program: a fault's failures are counted
// against it, so that a runtime's own known differences (sdl12-compat's) are
// not taken for the fault's.
const CheckRun &Clean() {
  static const CheckRun clean = RunCheck("");
  return clean;
}

std::set<std::string> FailingNames(const CheckRun &run) {
  std::set<std::string> names;
  for (const Case &c : run.cases)
    if (c.failed) names.insert(c.classname + " " + c.name);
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
      EXPECT_FALSE(c.failed) << c.classname << " " << c.name << ": " << c.message;
    }
  }
  for (const char *library : {"SDL", "SDL_ttf", "SDL_image", "SDL_gfx", "SDL_mixer", "device"})
    EXPECT_EQ(libraries.count(library), 1u) << "no check of " << library;
  EXPECT_NE(clean.log.find("timing: whole check"), std::string::npos) << clean.log;

  // Every check has an id of its own, the key that --compare and the expectations go by.
  std::istringstream rows(qv::ReadFile(clean.out + "/checks.tsv"));
  std::string row;
  std::getline(rows, row);
  ASSERT_NE(row.rfind("\tid"), std::string::npos) << row;
  std::set<std::string> ids;
  std::size_t count = 0;
  for (; std::getline(rows, row); ++count) {
    const std::string id = row.substr(row.rfind('\t') + 1);
    EXPECT_FALSE(id.empty()) << row;
    EXPECT_EQ(id.find_first_of(" ()"), std::string::npos) << "an id is a key, not a sentence: " << row;
    EXPECT_TRUE(ids.insert(id).second) << "id used twice: " << row;
  }
  EXPECT_EQ(count, clean.cases.size());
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
    if (!c.failed || known.count(c.classname + " " + c.name)) continue;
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
                    Fault{"text-shift", "SDL_ttf", "the ink is drawn (1,0) from where FreeType places it"},
                    Fault{"text-opaque", "SDL_ttf", "the anti-aliasing is lost"},
                    Fault{"zoom-factor", "SDL_gfx", "as if zoomed by 1.50"},
                    Fault{"zoom-truncate", "SDL_gfx", "truncated instead of rounded up"},
                    Fault{"key-ignored", "SDL", "the key is not set"},
                    Fault{"ticks-fast", "SDL", "the tick counter runs"},
                    Fault{"device-fail", "device", "no command reached the device"},
                    // SDL's own paths: each fails SDL at the call, and the frames drawn
                    // with it are skipped, not blamed on the library that drew them.
                    Fault{"convert-red-blue", "SDL", "two channels exchanged (red and blue)"},
                    Fault{"blit-alpha-lost", "SDL", "are not blended by their alpha"},
                    Fault{"blit-shifted", "SDL", "it is misplaced by (1,0)"},
                    Fault{"maprgb-green-low", "SDL", "(255,255,255) in 16 bpp gave 0xffdf, not 0xffff"},
                    Fault{"delay-short", "SDL", "SDL_Delay returns before its time"},
                    Fault{"key-down-lost", "SDL", "event delivery: the script's keys asked for TestSDLImage"}),
    [](const testing::TestParamInfo<Fault> &info) {
      std::string name = info.param.name;
      for (char &c : name)
        if (c == '-') c = '_';
      return name;
    });

TEST(StackCheck, ACrashedScreenFailsItsOwnChecksAndTheRestGoOn) {
  CheckRun run = RunCheck("image-crash", {"--only", "image,font"});
  ASSERT_FALSE(run.cases.empty()) << run.log;
  EXPECT_EQ(run.status, 1);
  int image_failed = 0;
  for (const Case &c : run.cases) {
    bool image = c.name.rfind("image: ", 0) == 0;
    if (image) {
      ++image_failed;
      EXPECT_TRUE(c.failed) << c.name;
      // A sanitizer build turns the signal into an exit of its own.
      bool said = c.message.find("killed by signal 11") != std::string::npos ||
                  c.message.find("exited with status") != std::string::npos;
      EXPECT_TRUE(said) << c.name << ": " << c.message;
      EXPECT_NE(c.message.find("TestSDLImage function started."), std::string::npos) << c.message;
    } else {
      EXPECT_FALSE(c.failed) << c.name << ": " << c.message;
    }
  }
  EXPECT_GT(image_failed, 0);
}

TEST(StackCheck, AHungScreenFailsWithItsBoundAndTheRestGoOn) {
  CheckRun run = RunCheck("image-hang", {"--only", "image,font"});
  ASSERT_FALSE(run.cases.empty()) << run.log;
  EXPECT_EQ(run.status, 1);
  for (const Case &c : run.cases) {
    if (c.name.rfind("image: ", 0) == 0) {
      EXPECT_TRUE(c.failed) << c.name;
      EXPECT_NE(c.message.find("hung past its bound of 20 s after 'TestSDLImage function started.'"),
                std::string::npos)
          << c.name << ": " << c.message;
    } else {
      EXPECT_FALSE(c.failed) << c.name << ": " << c.message;
    }
  }
}

TEST(StackCheck, CompareShowsTheChangedChecksFirst) {
  CheckRun clean = RunCheck("", {"--only", "image"});
  CheckRun faulty = RunCheck("png-red-blue", {"--only", "image"});
  std::vector<std::string> compare = qv::EmulatorPrefix();
  compare.insert(compare.end(), {QV_CHECK, "--compare", clean.out, faulty.out});
  std::string shown = qv::ProgramOutput(compare);
  std::size_t changed = shown.find("* SDL_image image: PNG plain at (4,5):  pass");
  std::size_t unchanged = shown.find("  SDL_image image: BMP plain at (4,40):  pass");
  ASSERT_NE(changed, std::string::npos) << shown;
  ASSERT_NE(unchanged, std::string::npos) << shown;
  EXPECT_LT(changed, unchanged) << shown;
  EXPECT_NE(shown.find("|  fail"), std::string::npos) << shown;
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
  std::vector<std::string> argv = {"chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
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

  std::map<std::string, std::array<int, 3>> by_library;
  std::array<int, 3> all = {0, 0, 0};
  for (const Case &c : run.cases) {
    int i = c.failed ? 1 : c.skipped ? 2 : 0;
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
