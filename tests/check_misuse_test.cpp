// The stack check misused as a careful user would misuse it: a wrong option,
// a folder that is not the data folder, a blank font, a folder in use, a full
// or read-only disk, quotes and $(...) in paths, a Ctrl-C, a program that
// prints bytes that are not text. Each ends with its status and one clear
// line, leaves nothing running and gives no verdict it did not judge.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "datagen/digest.h"
#include "quorvet/version.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
};

// One folder for the whole program, removed when every test passed.
const std::string &Root() {
  static const std::string root = [] {
    char name[] = "/tmp/quorvet-misuse.XXXXXX";
    return std::string(mkdtemp(name) ? name : "");
  }();
  return root;
}

struct RootRemover : testing::Environment {
  void TearDown() override {
    if (testing::UnitTest::GetInstance()->Passed()) fs::remove_all(Root());
  }
};
const auto *g_remover = testing::AddGlobalTestEnvironment(new RootRemover);

std::string Fresh(const std::string &name) {
  const std::string dir = Root() + "/" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Starts argv (no shell) with standard output and error into files.
pid_t Start(const std::vector<std::string> &argv, const std::string &out, const std::string &err) {
  std::vector<std::string> args = argv;
  std::vector<char *> pointers;
  for (std::string &a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1), dup2(e, 2), close(o), close(e);
    execvp(pointers[0], pointers.data());
    _exit(127);
  }
  return child;
}

Outcome Finish(pid_t child, const std::string &out, const std::string &err) {
  Outcome o;
  int status = 0;
  if (waitpid(child, &status, 0) == child) o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  o.out = qv::ReadFile(out);
  o.err = qv::ReadFile(err);
  return o;
}

std::vector<std::string> CheckArgs(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {QV_CHECK, "--runner", QV_RUNNER};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

Outcome RunCheck(const std::vector<std::string> &argv, const std::string &name) {
  const std::string out = Root() + "/" + name + ".stdout", err = Root() + "/" + name + ".stderr";
  return Finish(Start(argv, out, err), out, err);
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl = text.find('\n'); nl != std::string::npos; start = nl + 1, nl = text.find('\n', start))
    if (nl > start) lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Asserts that nothing is left running under the marker, and ends what is,
// so that a failing case leaves no program behind for ever.
void ExpectNothingLeft(const std::string &marker) {
  std::vector<std::string> left = qv::LeftRunning(marker);
  for (int tries = 0; tries < 100 && !left.empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    left = qv::LeftRunning(marker);
  }
  EXPECT_EQ(left, std::vector<std::string>{});
  for (const std::string &process : left) kill(std::atoi(process.c_str()), SIGKILL);
}

bool ValidUtf8(const std::string &s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = s[i];
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

bool HasControlBytes(const std::string &s) {
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return true;
  return false;
}

std::string DataCopy(const std::string &where) {
  const std::string dir = Fresh(where);
  fs::copy(std::string(QV_RUN_DIR) + "/quorvet", dir, fs::copy_options::recursive);
  return dir;
}

// The check's arguments for a copy of the build's data folder in the case's
// folder, spoiled so.
std::vector<std::string> WithSpoiledData(const std::string &dir, const std::function<void(const std::string &)> &spoil,
                                         const std::vector<std::string> &extra = {}) {
  const std::string data = DataCopy(dir.substr(Root().size() + 1) + "/data");
  spoil(data);
  std::vector<std::string> args = {"--out", dir + "/out", "--data", data};
  args.insert(args.end(), extra.begin(), extra.end());
  return CheckArgs(args);
}

// The font with one bit flipped in its header (the glyph offsets' format):
// FreeType still opens it and draws no ink for half the characters.
void BlankTheFont(const std::string &data) {
  std::string font = qv::ReadFile(data + "/arial.ttf");
  const auto be16 = [&](std::size_t at) {
    return std::size_t(std::uint8_t(font[at])) << 8 | std::uint8_t(font[at + 1]);
  };
  const auto be32 = [&](std::size_t at) { return be16(at) << 16 | be16(at + 2); };
  for (std::size_t t = 0; t < be16(4); ++t)
    if (font.compare(12 + 16 * t, 4, "head") == 0) font[be32(12 + 16 * t + 8) + 51] ^= 1;
  qv::WriteFile(data + "/arial.ttf", font);
}

// The folder's SHA256SUMS stated anew for the files it now holds, as a forger
// would.
void ForgeDigests(const std::string &data) {
  std::string sums;
  for (const char *name : datagen::kDataFiles)
    sums += datagen::Sha256(qv::ReadFile(data + "/" + name)) + "  " + name + "\n";
  qv::WriteFile(data + "/" + datagen::kDigestsFile, sums);
}

// A foreign folder whose file holds another data file's bytes: a picture or a
// sound in a format it is not named for.
std::function<std::vector<std::string>(const std::string &)> ForeignWith(const char *file, const char *bytes_of) {
  return [file, bytes_of](const std::string &d) {
    return WithSpoiledData(d,
                           [file, bytes_of](const std::string &data) {
                             qv::WriteFile(data + "/" + file, qv::ReadFile(data + "/" + bytes_of));
                           },
                           {"--foreign-data", "--only", "font"});
  };
}

// A file of the text, executable, at the path; the path.
std::string Executable(const std::string &path, const std::string &text) {
  qv::WriteFile(path, text);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// The start of an ARM executable's ELF header and nothing more: a file that
// a machine of another kind does not run.
std::string ArmElfHeader() {
  std::string header("\177ELF\1\1\1", 7);
  header.resize(16, '\0');
  header += std::string("\2\0\50\0", 4);  // e_type ET_EXEC at 16, e_machine EM_ARM at 18
  header.resize(2048, '\0');
  return header;
}

void WriteTable(const std::string &dir, const std::string &text) {
  fs::create_directories(dir);
  qv::WriteFile(dir + "/checks.tsv", text);
}

constexpr const char *kHeader = "library\tscreen\tname\tverdict\tmeasured\tbound\tdetail\n";

struct Misuse {
  const char *name;
  // Makes what the case needs under its folder and gives the check's arguments.
  std::function<std::vector<std::string>(const std::string &dir)> args;
  int status;
  const char *says;  // words of the one line on standard error
};
// The case's name, not its bytes: CTest's names stay the same from build to build.
void PrintTo(const Misuse &m, std::ostream *os) { *os << m.name; }

std::vector<int> g_held_locks;

const Misuse kMisuses[] = {
    {"JobsNotANumber",
     [](const std::string &d) {
       return CheckArgs({"--out", d, "--jobs", "abc"});
     },
     2, "--jobs needs a whole number"},
    {"JobsNegative",
     [](const std::string &d) {
       return CheckArgs({"--out", d, "--jobs", "-3"});
     },
     2, "not '-3'"},
    {"UnknownOption",
     [](const std::string &d) {
       return CheckArgs({"--out", d, "--colour"});
     },
     2, "unknown option '--colour'"},
    {"NoOut",
     [](const std::string &) {
       return CheckArgs({"--only", "font"});
     },
     2, "--out DIR is needed"},
    {"OutWithoutValue", [](const std::string &) { return CheckArgs({"--out"}); }, 2, "--out needs a path"},
    {"HtmlWithoutCompare",
     [](const std::string &d) {
       return CheckArgs({"--out", d, "--html", d + "/matrix.html"});
     },
     2, "--html writes the matrix of --compare"},
    {"OnlySelectsNothing",
     [](const std::string &d) {
       return CheckArgs({"--out", d, "--only", ","});
     },
     2, "selects no screen"},
    {"OnlyUnknownScreen",
     [](const std::string &d) {
       return CheckArgs({"--out", d, "--only", "font,fonts"});
     },
     2, "no screen 'fonts'"},
    {"OnlyAScreenTwice",
     [](const std::string &d) {
       return CheckArgs({"--out", d, "--only", "font,input,font"});
     },
     2, "--only names the screen 'font' twice"},
    {"OnlyStackTwice",
     [](const std::string &d) {
       return CheckArgs({"--out", d, "--only", "stack,font,stack"});
     },
     2, "--only names the screen 'stack' twice"},
    {"CompareEmpty",
     [](const std::string &d) {
       WriteTable(d + "/a", "");
       WriteTable(d + "/b", kHeader);
       return CheckArgs({"--compare", d + "/a", d + "/b"});
     },
     2, "checks.tsv: empty"},
    {"CompareHeaderOnly",
     [](const std::string &d) {
       WriteTable(d + "/a", kHeader);
       return CheckArgs({"--compare", d + "/a", d + "/a"});
     },
     2, "the header and no check"},
    {"CompareDirectory",
     [](const std::string &d) {
       fs::create_directories(d + "/a/checks.tsv");
       return CheckArgs({"--compare", d + "/a", d + "/a"});
     },
     2, "checks.tsv: not a file"},
    {"CompareMalformedLine",
     [](const std::string &d) {
       WriteTable(d + "/a", std::string(kHeader) + "SDL\tfont\tx\tpass\t1\t2\t\nSDL\tfont y pass\n");
       return CheckArgs({"--compare", d + "/a", d + "/a"});
     },
     2, "checks.tsv:3: 2 fields, not 7"},
    {"CompareMangledVerdict",
     [](const std::string &d) {
       WriteTable(d + "/a", std::string(kHeader) + "SDL\tfont\tx\tpsas\t1\t2\t\n");
       return CheckArgs({"--compare", d + "/a", d + "/a"});
     },
     2, "checks.tsv:2: verdict 'psas'"},
    {"ProgramNotExecutable",
     [](const std::string &d) {
       fs::copy_file(QV_PROGRAM, d + "/quorvet.gpe");
       fs::permissions(d + "/quorvet.gpe", fs::perms::owner_read | fs::perms::owner_write);
       return CheckArgs(
           {"--out", d + "/out", "--program", d + "/quorvet.gpe", "--data", std::string(QV_RUN_DIR) + "/quorvet"});
     },
     2, "is there but not executable"},
    {"ProgramMissing",
     [](const std::string &d) {
       return CheckArgs({"--out", d + "/out", "--program", d + "/none.gpe"});
     },
     2, "is not there"},
    {"DataEmpty",
     [](const std::string &d) {
       return CheckArgs({"--out", d + "/out", "--data", d});
     },
     2, "holds no data file"},
    {"DataFileMissing",
     [](const std::string &d) {
       return WithSpoiledData(d, [](const std::string &data) { fs::remove(data + "/music.ogg"); });
     },
     2, "lacks music.ogg"},
    {"DataFileAFifo",
     [](const std::string &d) {
       return WithSpoiledData(d, [](const std::string &data) {
         fs::remove(data + "/music.mp3");
         mkfifo((data + "/music.mp3").c_str(), 0644);
       });
     },
     2, "holds music.mp3 as something else than a regular file"},
    {"DataForgedWithItsOwnDigests",
     [](const std::string &d) {
       return WithSpoiledData(d, [](const std::string &data) {
         BlankTheFont(data);
         ForgeDigests(data);
       });
     },
     2, "arial.ttf: not the build's"},
    {"ForeignPngThatIsAJpeg", ForeignWith("quorvet.png", "quorvet.jpg"), 2, "quorvet.png is not a PNG picture"},
    {"ForeignJpegThatIsAPng", ForeignWith("quorvet.jpg", "quorvet.png"), 2, "quorvet.jpg is not a JPEG picture"},
    {"ForeignBmpThatIsAPng", ForeignWith("quorvet.bmp", "quorvet.png"), 2, "quorvet.bmp is not a BMP picture"},
    {"ForeignWavThatIsAnOgg", ForeignWith("sound.wav", "music.ogg"), 2, "sound.wav is not a WAV sound"},
    {"ForeignOggThatIsAWav", ForeignWith("music.ogg", "sound.wav"), 2, "music.ogg is not an Ogg stream"},
    {"ForeignMp3ThatIsAWav", ForeignWith("music.mp3", "sound.wav"), 2, "music.mp3 is not an MP3 stream"},
    {"ForeignModThatIsAWav", ForeignWith("music.mod", "sound.wav"), 2, "music.mod is not a ProTracker module"},
    {"ForeignFontThatIsAPng", ForeignWith("arial.ttf", "quorvet.png"), 2, "arial.ttf is not a TrueType font"},
    {"BlankFont", [](const std::string &d) { return WithSpoiledData(d, BlankTheFont); }, 2,
     "arial.ttf: not the build's"},
    {"BlankFontDeclaredForeign",
     [](const std::string &d) {
       return WithSpoiledData(d, BlankTheFont, {"--foreign-data", "--only", "font,timer"});
     },
     2, "draws no ink"},
    // The check's own setup that cannot run a screen: one line, status 2, no library blamed.
    {"RunnerInterpreterMissing",
     [](const std::string &d) {
       return CheckArgs({"--out", d + "/out", "--runner", Executable(d + "/runner", "#!/no/such/interpreter\n")});
     },
     2, "the runner does not start: cannot start"},
    {"RunnerForAnotherMachine",
     [](const std::string &d) {
       return CheckArgs({"--out", d + "/out", "--runner", Executable(d + "/runner", ArmElfHeader())});
     },
     2, "Exec format error"},
    {"RunnerEndsWithItsWords",
     [](const std::string &d) {
       return CheckArgs({"--out", d + "/out", "--runner",
                         Executable(d + "/runner", "#!/bin/sh\necho 'quorvet-run: it cannot go on' >&2\nexit 3\n")});
     },
     2, "gave no screen a result (exit status 3): quorvet-run: it cannot go on"},
    // As under qemu-arm without binfmt_misc: the runner ends as an exec that failed, saying nothing.
    {"RunnerEndsSilently",
     [](const std::string &d) {
       return CheckArgs(
           {"--out", d + "/out", "--only", "font,wav", "--runner", Executable(d + "/runner", "#!/bin/sh\nexit 127\n")});
     },
     2, "(exit status 127, nothing said in "},
    {"ProgramForAnotherMachine",
     [](const std::string &d) {
       return CheckArgs({"--out", d + "/out", "--program", Executable(d + "/quorvet.gpe", ArmElfHeader()), "--data",
                         std::string(QV_RUN_DIR) + "/quorvet"});
     },
     2, "/quorvet.gpe: Exec format error"},
    {"OutIsAFile",
     [](const std::string &d) {
       qv::WriteFile(d + "/file", "x");
       return CheckArgs({"--out", d + "/file", "--only", "font"});
     },
     2, "is not a folder"},
    {"OutInUse",
     [](const std::string &d) {
       int fd = ::open((d + "/.quorvet-check.lock").c_str(), O_RDWR | O_CREAT, 0644);
       flock(fd, LOCK_EX);
       g_held_locks.push_back(fd);
       return CheckArgs({"--out", d, "--only", "font"});
     },
     2, "is in use by another quorvet-check"},
};

class CheckMisuse : public testing::TestWithParam<Misuse> {
 protected:
  void SetUp() override {
    if (!qv::EmulatorPrefix().empty()) GTEST_SKIP() << "the check's own proofs run natively";
  }
};

TEST_P(CheckMisuse, EndsWithItsStatusAndOneLineAndNoVerdict) {
  const Misuse &m = GetParam();
  const std::string dir = Fresh(m.name);
  const Outcome o = RunCheck(m.args(dir), m.name);
  EXPECT_EQ(o.status, m.status) << o.err;
  const std::vector<std::string> lines = Lines(o.err);
  ASSERT_EQ(lines.size(), 1u) << o.err;
  EXPECT_EQ(lines[0].rfind("quorvet-check: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(m.says), std::string::npos) << lines[0];
  EXPECT_EQ(o.out, "") << "a verdict on standard output";
  for (const char *result : {"results.xml", "checks.tsv", "report.html"})
    EXPECT_FALSE(fs::exists(dir + "/" + result) || fs::exists(dir + "/out/" + result)) << result;
  ExpectNothingLeft(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckMisuse, testing::ValuesIn(kMisuses),
                         [](const testing::TestParamInfo<Misuse> &info) { return std::string(info.param.name); });

class CheckUse : public testing::Test {
 protected:
  void SetUp() override {
    if (!qv::EmulatorPrefix().empty()) GTEST_SKIP() << "the check's own proofs run natively";
  }
};

TEST_F(CheckUse, HelpGoesToStandardOutputWithStatusZero) {
  const Outcome o = RunCheck(CheckArgs({"--help"}), "help");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_NE(o.out.find("usage: quorvet-check --out DIR"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("--foreign-data"), std::string::npos) << o.out;
}

TEST_F(CheckUse, VersionIsQuorvetsOnStandardOutput) {
  const Outcome o = RunCheck(CheckArgs({"--version"}), "version");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "quorvet-check " QUORVET_VERSION "\n");
}

// Quotes, spaces and $(...) in the output and data folders, the data folder
// not named quorvet: nothing of them runs, and every check passes.
TEST_F(CheckUse, PathsWithQuotesSpacesAndCommandsWork) {
  const std::string dir = Fresh("it's a \"folder\" $(touch pwned) `touch pwned2`");
  const std::string data = DataCopy(fs::path(dir).filename().string() + "/my data; $(touch pwned3)");
  const Outcome o = RunCheck(CheckArgs({"--out", dir + "/out 'x'", "--data", data, "--only", "font,input"}), "paths");
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find(" passed, 0 failed, "), std::string::npos) << o.out;
  EXPECT_TRUE(fs::exists(dir + "/out 'x'/results.xml"));
  for (const char *made : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_FALSE(fs::exists(made)) << made;
    EXPECT_FALSE(fs::exists(Root() + "/" + made)) << made;
  }
}

// A data file that is not the build's: the screens that read it are not
// judged, saying so, and the check does not pass.
TEST_F(CheckUse, ADataFileNotTheBuildsLeavesItsScreenNotJudged) {
  const std::string dir = Fresh("foreign-mod");
  const std::string data = DataCopy("foreign-mod/data");
  std::string module = qv::ReadFile(data + "/music.mod");
  module[module.size() / 2] ^= 0x10;
  qv::WriteFile(data + "/music.mod", module);
  const Outcome o = RunCheck(CheckArgs({"--out", dir + "/out", "--data", data, "--only", "font,mod"}), "foreign-mod");
  EXPECT_EQ(o.status, 2) << o.out << o.err;
  EXPECT_NE(o.err.find("music.mod: not the build's"), std::string::npos) << o.err;
  const std::string table = qv::ReadFile(dir + "/out/checks.tsv");
  int mod = 0, font_passed = 0;
  for (const std::string &line : Lines(table)) {
    if (line.find("\tmod\t") != std::string::npos) {
      ++mod;
      EXPECT_NE(line.find("\tskip\t"), std::string::npos) << line;
      EXPECT_NE(line.find("not judged: the screen reads music.mod"), std::string::npos) << line;
    }
    font_passed += line.find("\tfont\t") != std::string::npos && line.find("\tpass\t") != std::string::npos;
  }
  EXPECT_GT(mod, 0) << table;
  EXPECT_GT(font_passed, 0) << table;
}

// A folder forged to pass: a data file changed and the folder's SHA256SUMS
// stated anew to match. The check knows the build's digests itself: the
// screen that reads the file is not judged, and the check does not pass.
TEST_F(CheckUse, AForgedDataFolderDoesNotPass) {
  const std::string dir = Fresh("forged-mod");
  const std::string data = DataCopy("forged-mod/data");
  std::string module = qv::ReadFile(data + "/music.mod");
  module[module.size() / 2] ^= 0x10;
  qv::WriteFile(data + "/music.mod", module);
  ForgeDigests(data);
  const Outcome o = RunCheck(CheckArgs({"--out", dir + "/out", "--data", data, "--only", "font,mod"}), "forged-mod");
  EXPECT_EQ(o.status, 2) << o.out << o.err;
  EXPECT_NE(o.err.find("music.mod: not the build's"), std::string::npos) << o.err;
  EXPECT_EQ(o.out.find(" passed, 0 failed, 0 skipped"), std::string::npos) << o.out;
}

// A program whose serial lines are not text: every output is valid UTF-8,
// results.xml is well formed, and no control byte reaches the terminal.
TEST_F(CheckUse, BytesThatAreNotTextReachNoOutput) {
  const std::string dir = Fresh("bytes");
  const std::string program = dir + "/prints-bytes";
  qv::WriteFile(program,
                "#!/bin/sh\nprintf 'caf\\351 \\033[2J\\033]0;title\\007 \\377\\376 <&> \\302\\205\\n'\nexit 3\n");
  fs::permissions(program, fs::perms::owner_all);
  const Outcome o = RunCheck(CheckArgs({"--out", dir + "/out", "--program", program, "--data",
                                        std::string(QV_RUN_DIR) + "/quorvet", "--only", "font,input"}),
                             "bytes");
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_FALSE(HasControlBytes(o.out + o.err)) << o.out;
  EXPECT_NE(o.out.find("caf\xEF\xBF\xBD"), std::string::npos) << o.out;
  for (const char *file : {"results.xml", "checks.tsv", "report.html"}) {
    const std::string text = qv::ReadFile(dir + "/out/" + file);
    EXPECT_FALSE(text.empty()) << file;
    EXPECT_TRUE(ValidUtf8(text)) << file;
    EXPECT_FALSE(HasControlBytes(text)) << file;
  }
  if (qv::OnPath("xmllint")) {
    EXPECT_EQ(qv::RunProgram({"xmllint", "--noout", dir + "/out/results.xml"}), 0);
  }
}

// Stopped while its screens run: the runs end with their programs, the
// results of what was judged are written with the rest marked as not run,
// and the status is the signal's.
class CheckStopped : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!qv::EmulatorPrefix().empty()) GTEST_SKIP() << "the check's own proofs run natively";
  }
};

TEST_P(CheckStopped, WritesWhatItJudgedMarksTheRestAndEndsItsRuns) {
  const int signal = GetParam();
  const std::string dir = Fresh("stopped-" + std::to_string(signal));
  const std::string out = dir + "/stdout", err = dir + "/stderr";
  pid_t check = Start(CheckArgs({"--out", dir + "/out", "--only", "font,input,timer,controls"}), out, err);
  // Stopped once the short screens have ended and the timer still counts.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(dir + "/out/runs/font/result.txt") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_FALSE(qv::LeftRunning(dir).empty()) << "the runs ended before the signal";
  kill(check, signal);
  const Outcome o = Finish(check, out, err);
  EXPECT_EQ(o.status, 128 + signal) << o.err;
  EXPECT_NE(o.err.find("stopped by " + std::string(signal == SIGINT ? "SIGINT" : "SIGTERM")), std::string::npos)
      << o.err;
  ExpectNothingLeft(dir);
  const std::string table = qv::ReadFile(dir + "/out/checks.tsv");
  int judged = 0, not_run = 0;
  for (const std::string &line : Lines(table)) {
    EXPECT_EQ(line.find("\tfail\t"), std::string::npos) << line;
    judged += line.find("\tfont\t") != std::string::npos && line.find("\tpass\t") != std::string::npos;
    not_run += line.find("\ttimer\t") != std::string::npos && line.find("\tskip\t") != std::string::npos &&
               line.find("not run: the check was stopped") != std::string::npos;
  }
  EXPECT_GT(judged, 0) << table;
  EXPECT_GT(not_run, 0) << table;
  EXPECT_NE(qv::ReadFile(dir + "/out/results.xml").find("</testsuites>"), std::string::npos);
  EXPECT_NE(qv::ReadFile(dir + "/out/report.html").find("</html>"), std::string::npos);
}

// The ids of a check's checks.tsv, in its order.
std::vector<std::string> CheckIds(const std::string &out) {
  std::vector<std::string> ids;
  for (const std::string &line : Lines(qv::ReadFile(out + "/checks.tsv"))) {
    std::vector<std::string> fields;
    for (std::size_t from = 0, tab = 0; tab != std::string::npos; from = tab + 1)
      fields.push_back(line.substr(from, (tab = line.find('\t', from)) - from));
    if (fields.size() > 7 && fields[7] != "id") ids.push_back(fields[7]);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Stopped as its runs start: results.xml keeps every check the screens plan
// (those of their calls and of the screen opened too), the unjudged skipped,
// and says at the suite's level what stopped it.
TEST_P(CheckStopped, KeepsEveryPlannedCheckAndSaysWhatStoppedIt) {
  const int signal = GetParam();
  const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
  const std::string dir = Fresh("planned-" + std::to_string(signal));
  const std::vector<std::string> only = {"--only", "font,input"};
  std::vector<std::string> args = {"--out", dir + "/whole"};
  args.insert(args.end(), only.begin(), only.end());
  ASSERT_EQ(RunCheck(CheckArgs(args), "planned-whole").status, 0);
  args[1] = dir + "/out";
  const std::string out = dir + "/stdout", err = dir + "/stderr";
  const pid_t check = Start(CheckArgs(args), out, err);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(dir + "/out/runs/font") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(check, signal);
  const Outcome o = Finish(check, out, err);
  ASSERT_EQ(o.status, 128 + signal) << o.err;
  const std::vector<std::string> planned = CheckIds(dir + "/whole"), kept = CheckIds(dir + "/out");
  EXPECT_EQ(kept, planned);
  const std::string xml = qv::ReadFile(dir + "/out/results.xml");
  std::size_t cases = 0;
  for (std::size_t at = xml.find("<testcase "); at != std::string::npos; at = xml.find("<testcase ", at + 1)) ++cases;
  EXPECT_EQ(cases, planned.size() + 1) << xml;
  EXPECT_NE(xml.find("<property name=\"stopped\" value=\"" + name + "\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("name=\"quorvet-check: stopped by " + name + "\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<error type=\"stopped\""), std::string::npos) << xml;
  if (qv::OnPath("xmllint")) {
    const std::string schema = std::string(QV_SOURCE_DIR) + "/tests/junit.xsd";
    EXPECT_EQ(qv::RunProgram({"xmllint", "--noout", "--schema", schema, dir + "/out/results.xml"}), 0);
  }
}

// The runner alone, stopped while its program sits in the menu: it takes
// the program with it, though the program's process group is its own.
TEST_P(CheckStopped, ARunnerStoppedTakesItsProgram) {
  const int signal = GetParam();
  const std::string dir = Fresh("runner-" + std::to_string(signal));
  qv::WriteFile(dir + "/script.txt", "wait:60000 mark:never\n");
  const std::string out = dir + "/stdout", err = dir + "/stderr";
  pid_t runner = Start(
      {QV_RUNNER, "--out", dir + "/run", "--cwd", QV_RUN_DIR, "--timeout", "120", dir + "/script.txt", QV_PROGRAM}, out,
      err);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (qv::ReadFile(dir + "/run/stdout.txt").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(qv::LeftRunning(dir + "/run").empty()) << "the program is not running";
  kill(runner, signal);
  const Outcome o = Finish(runner, out, err);
  EXPECT_EQ(o.status, 128 + signal) << o.err;
  ExpectNothingLeft(dir + "/run");
}

INSTANTIATE_TEST_SUITE_P(Signals, CheckStopped, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int> &info) {
                           return std::string(info.param == SIGINT ? "Sigint" : "Sigterm");
                         });

// An output folder on a read-only or full file system (a tmpfs of this test's
// own, in a mount namespace of its own): the cause is named, no verdict.
struct Disk {
  const char *name;
  const char *mount_options;
  const char *says;
};
void PrintTo(const Disk &d, std::ostream *os) { *os << d.name; }

class CheckOnABadDisk : public testing::TestWithParam<Disk> {};

TEST_P(CheckOnABadDisk, NamesTheCauseAndGivesNoVerdict) {
  if (!qv::EmulatorPrefix().empty()) GTEST_SKIP() << "the check's own proofs run natively";
  const Disk &disk = GetParam();
  const std::string dir = Fresh(std::string("disk-") + disk.name);
  if (qv::RunProgram({"unshare", "--mount", "--propagation", "private", "true"}) != 0)
    GTEST_SKIP() << "no mount namespace here (needs root or user namespaces)";
  // The tmpfs is filled to the last block before the check starts (full) or
  // once its run has started (fills); the check runs inside the namespace,
  // with no shell between it and its paths.
  std::vector<std::string> argv = {"unshare",
                                   "--mount",
                                   "--propagation",
                                   "private",
                                   "sh",
                                   "-c",
                                   "mount -t tmpfs -o \"$1\" none \"$2\" || exit 99\n"
                                   "case \"$3\" in\n"
                                   "  full) dd if=/dev/zero of=\"$2/fill\" bs=4k 2>/dev/null ;;\n"
                                   "  fills) (while [ ! -d \"$2/out/runs/font\" ]; do sleep 0.01; done\n"
                                   "         dd if=/dev/zero of=\"$2/fill\" bs=4k 2>/dev/null) & ;;\n"
                                   "esac\n"
                                   "shift 3\n"
                                   "\"$@\"; status=$?; wait; exit $status\n",
                                   "sh",
                                   disk.mount_options,
                                   dir,
                                   disk.name};
  for (const std::string &a : CheckArgs({"--out", dir + "/out", "--only", "font"})) argv.push_back(a);
  const Outcome o = RunCheck(argv, std::string("disk-") + disk.name);
  EXPECT_EQ(o.status, 2) << o.err;
  const std::vector<std::string> lines = Lines(o.err);
  ASSERT_EQ(lines.size(), 1u) << o.err;
  EXPECT_NE(lines[0].find(disk.says), std::string::npos) << lines[0];
  EXPECT_EQ(o.out, "");
  ExpectNothingLeft(dir);
}

INSTANTIATE_TEST_SUITE_P(Disks, CheckOnABadDisk,
                         testing::Values(Disk{"readonly", "size=64m,ro", "Read-only file system"},
                                         Disk{"full", "size=1m", "No space left on device"},
                                         Disk{"fills", "size=40m", "No space left on device; no verdicts"},
                                         Disk{"small", "size=4m", "not enough room"}),
                         [](const testing::TestParamInfo<Disk> &info) { return std::string(info.param.name); });

// The handheld's menu program installed on the machine that runs the check
// (in a mount namespace of the test's own, over an overlay of /usr): one that
// stays for ever, one that leaves a child behind. Neither is started; every
// check passes and nothing is left running.
struct InstalledMenu {
  const char *name;
  const char *body;  // after "#!/bin/sh"; $noted is the file it notes its process in
};

void PrintTo(const InstalledMenu &m, std::ostream *os) { *os << m.name; }

class CheckWithAMenuProgram : public testing::TestWithParam<InstalledMenu> {};

TEST_P(CheckWithAMenuProgram, StartsItNotAndEveryCheckPasses) {
  if (!qv::EmulatorPrefix().empty()) GTEST_SKIP() << "the check's own proofs run natively";
  const InstalledMenu &menu = GetParam();
  const std::string dir = Fresh(std::string("menu-") + menu.name);
  if (qv::RunProgram({"unshare", "--mount", "--propagation", "private", "true"}) != 0)
    GTEST_SKIP() << "no mount namespace here (needs root or user namespaces)";
  const std::string started = dir + "/started";
  qv::WriteFile(dir + "/gp2xmenu", "#!/bin/sh\nnoted=" + started + "\n" + menu.body);
  std::vector<std::string> argv = {"unshare",
                                   "--mount",
                                   "--propagation",
                                   "private",
                                   "sh",
                                   "-c",
                                   "set -e\n"
                                   "mkdir \"$1/ovl\"\n"
                                   "mount -t tmpfs tmpfs \"$1/ovl\"\n"
                                   "mkdir \"$1/ovl/upper\" \"$1/ovl/work\"\n"
                                   "mount -t overlay overlay -o \"lowerdir=/usr,upperdir=$1/ovl/upper,"
                                   "workdir=$1/ovl/work\" /usr\n"
                                   "mkdir -p /usr/gp2x\n"
                                   "cp \"$1/gp2xmenu\" /usr/gp2x/gp2xmenu\n"
                                   "chmod 755 /usr/gp2x/gp2xmenu\n"
                                   "shift\n"
                                   "exec \"$@\"\n",
                                   "sh",
                                   dir};
  for (const std::string &a : CheckArgs({"--out", dir + "/out", "--jobs", "4"})) argv.push_back(a);
  const Outcome o = RunCheck(argv, std::string("menu-") + menu.name);
  // Every check passes, but a figure on the wall clock that a busy machine
  // (this suite beside it) moved.
  std::istringstream rows(qv::ReadFile(dir + "/out/checks.tsv"));
  int judged = 0;
  for (std::string row; std::getline(rows, row);) {
    std::vector<std::string> cell;
    std::istringstream cells(row);
    for (std::string field; std::getline(cells, field, '\t');) cell.push_back(field);
    if (cell.size() < 9 || cell[0] == "library") continue;
    ++judged;
    const bool passed = cell[3] == "pass" || cell[3] == "warn";
    EXPECT_TRUE(passed || cell[8] == "wall") << cell[7] << ": " << cell[3] << " " << cell[6];
  }
  EXPECT_GT(judged, 200) << o.out << o.err;
  EXPECT_TRUE(o.status == 0 || o.status == 1) << o.out << o.err;
  EXPECT_FALSE(fs::exists(started)) << "the menu program ran: " << qv::ReadFile(started);
  // The program is told why its exec failed where a menu program is there.
  EXPECT_NE(qv::ReadFile(dir + "/out/runs/font/stderr.txt").find("the driver stands in for the exec at exit"),
            std::string::npos);
  ExpectNothingLeft(dir);
}

INSTANTIATE_TEST_SUITE_P(Menus, CheckWithAMenuProgram,
                         testing::Values(InstalledMenu{"Stays", "echo $$ >> \"$noted\"\nwhile :; do sleep 1; done\n"},
                                         InstalledMenu{"LeavesAChild",
                                                       "(echo $$ >> \"$noted\"; while :; do sleep 1; done) "
                                                       "</dev/null >/dev/null 2>&1 &\nexit 0\n"}),
                         [](const testing::TestParamInfo<InstalledMenu> &info) {
                           return std::string(info.param.name);
                         });

// The program's display that never started, through the real drivers: the
// check says why once with the program's own words, and no library's check
// fails for what followed (the menu never opened). A driver the runtime does
// not have is not supported; an X display the screens share runs them one at
// a time.
struct NoDisplay {
  const char *name;
  std::vector<std::string> env;  // for env(1): what the check runs with
  std::vector<std::string> args;
  const char *needs;  // "compat": sdl12-compat installed; "xvfb": an X server of the test's own
  int status;
  const char *says;     // once on standard error
  const char *verdict;  // every screen's ".opened" verdict in checks.tsv; nullptr: no results
};

void PrintTo(const NoDisplay &c, std::ostream *os) { *os << c.name; }

const NoDisplay kNoDisplays[] = {
    {"NoSuchVideoDriver",
     {"SDL_VIDEODRIVER=nonsense"},
     {"--video", "device"},
     "",
     2,
     "SDL_Init: ",  // "No available video device" (classic), "nonsense not available" (sdl12-compat)
     nullptr},
    {"X11WithoutADisplay", {"-u", "DISPLAY"}, {"--video", "x11"}, "", 2, "DISPLAY is not set", nullptr},
    {"FbconUnderSdl12Compat", {}, {"--video", "fbcon"}, "compat", 0, "", "not-supported"},
    {"X11OnASharedDisplay",
     {},
     {"--video", "x11"},
     "xvfb",
     0,
     "the screens run one at a time on the X display",
     "pass"},
};

// The sdl12-compat libraries of this machine's own architecture, or "".
std::string CompatDir() {
  utsname names{};
  if (uname(&names) != 0) return "";
  std::error_code e;
  for (const auto &entry : fs::directory_iterator("/usr/lib", e))
    if (entry.path().filename().string().rfind(std::string(names.machine) + "-linux", 0) == 0 &&
        fs::exists(entry.path() / "sdl12-compat/libSDL-1.2.so.0"))
      return (entry.path() / "sdl12-compat").string();
  return "";
}

class CheckWithoutADisplay : public testing::TestWithParam<NoDisplay> {
 protected:
  void SetUp() override {
    if (!qv::EmulatorPrefix().empty()) GTEST_SKIP() << "the check's own proofs run natively";
  }
  void TearDown() override {
    if (xvfb_ > 0) kill(xvfb_, SIGTERM), waitpid(xvfb_, nullptr, 0);
  }
  // An X server of the test's own, shared by every screen: its display name.
  std::string StartXvfb() {
    int ready[2];
    if (pipe(ready) != 0) return "";
    xvfb_ = fork();
    if (xvfb_ == 0) {
      dup2(ready[1], 3);
      const int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1), dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x16", "-nolisten", "tcp", "-noreset", nullptr);
      _exit(127);
    }
    close(ready[1]);
    pollfd p = {ready[0], POLLIN, 0};
    char number[16] = {};
    if (poll(&p, 1, 15000) > 0) (void)!read(ready[0], number, sizeof number - 1);
    close(ready[0]);
    return number[0] == '\0' ? "" : ":" + std::to_string(std::atoi(number));
  }
  pid_t xvfb_ = -1;
};

TEST_P(CheckWithoutADisplay, SaysWhyOnceAndFailsNoLibrary) {
  const NoDisplay &c = GetParam();
  std::vector<std::string> argv = {"env"};
  argv.insert(argv.end(), c.env.begin(), c.env.end());
  if (std::string(c.needs) == "compat") {
    const std::string compat = CompatDir();
    if (compat.empty()) GTEST_SKIP() << "sdl12-compat is not installed";
    argv.push_back("LD_LIBRARY_PATH=" + compat);
  } else if (std::string(c.needs) == "xvfb") {
    if (!qv::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
    const std::string display = StartXvfb();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    argv.push_back("DISPLAY=" + display);
  }
  const std::string dir = Fresh(std::string("no-display-") + c.name);
  // Screens that pass on either runtime (sdl12-compat's image screen has a known fault of its own).
  const std::vector<std::string> check = CheckArgs({"--out", dir + "/out", "--only", "font,input"});
  argv.insert(argv.end(), check.begin(), check.end());
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const Outcome o = RunCheck(argv, std::string("no-display-") + c.name);
  EXPECT_EQ(o.status, c.status) << o.out << o.err;
  EXPECT_EQ(o.out.find("event delivery"), std::string::npos) << o.out;
  if (*c.says != '\0') {
    const std::size_t at = o.err.find(c.says);
    EXPECT_NE(at, std::string::npos) << o.err;
    EXPECT_EQ(o.err.find(c.says, at + 1), std::string::npos) << "said more than once:\n" << o.err;
  }
  if (c.verdict == nullptr) {
    EXPECT_FALSE(fs::exists(dir + "/out/checks.tsv")) << o.out;
    EXPECT_EQ(c.status, 2);
    return;
  }
  const std::string table = qv::ReadFile(dir + "/out/checks.tsv");
  int opened = 0;
  for (const std::string &line : Lines(table)) {
    EXPECT_EQ(line.find("\tfail\t"), std::string::npos) << line;
    if (line.find(".opened\t") == std::string::npos) continue;
    ++opened;
    EXPECT_NE(line.find(std::string("\t") + c.verdict + "\t"), std::string::npos) << line;
  }
  EXPECT_EQ(opened, 2) << table;
}

INSTANTIATE_TEST_SUITE_P(Causes, CheckWithoutADisplay, testing::ValuesIn(kNoDisplays),
                         [](const testing::TestParamInfo<NoDisplay> &info) { return std::string(info.param.name); });

// SDL's disk audio driver paced for the device's own rate: a buffer of the
// program's 128 frames lasts 5.8 ms on classic SDL's 22050 Hz device and
// 2.9 ms on sdl12-compat's 44100 Hz one. The program here says the delay the
// runner gave it.
struct DiskPace {
  const char *name;
  bool compat;
  const char *delay;
};

void PrintTo(const DiskPace &c, std::ostream *os) { *os << c.name; }

class RunnerDiskAudio : public testing::TestWithParam<DiskPace> {};

TEST_P(RunnerDiskAudio, PacesTheDeviceAtItsOwnRate) {
  if (!qv::EmulatorPrefix().empty()) GTEST_SKIP() << "the runner's own proofs run natively";
  const DiskPace &c = GetParam();
  // The classic case runs on the system's own SDL whatever runtime the suite puts first.
  std::vector<std::string> argv = {"env", "-u", "SDL_DISKAUDIODELAY", "-u", "LD_LIBRARY_PATH"};
  if (c.compat) {
    const std::string compat = CompatDir();
    if (compat.empty()) GTEST_SKIP() << "sdl12-compat is not installed";
    argv.push_back("LD_LIBRARY_PATH=" + compat);
  }
  const std::string dir = Fresh(std::string("disk-") + c.name);
  qv::WriteFile(dir + "/script.txt", "wait:10\n");
  const std::string program = dir + "/says-delay";
  qv::WriteFile(program, "#!/bin/sh\necho \"delay=$SDL_DISKAUDIODELAY\"\n");
  fs::permissions(program, fs::perms::owner_all);
  for (const char *word : {QV_RUNNER, "--out"}) argv.push_back(word);
  argv.insert(argv.end(), {dir + "/run", "--timeout", "20", "--audio", "disk", dir + "/script.txt", program});
  RunCheck(argv, std::string("disk-") + c.name);
  EXPECT_EQ(qv::ReadFile(dir + "/run/stdout.txt"), std::string("delay=") + c.delay + "\n");
}

INSTANTIATE_TEST_SUITE_P(Runtimes, RunnerDiskAudio,
                         testing::Values(DiskPace{"Classic", false, "6"}, DiskPace{"Sdl12Compat", true, "3"}),
                         [](const testing::TestParamInfo<DiskPace> &info) { return std::string(info.param.name); });

}  // namespace
