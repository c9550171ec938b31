// The stack check and its runner among other users: links planted where they
// write, a folder that is another user's or open to all. Nothing outside
// their own files is written, and a folder that others can write into is
// refused with one line naming its owner and mode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;

// One folder for the whole program (private, as mkdtemp makes it), removed
// when every test passed.
const std::string &Root() {
  static const std::string root = [] {
    char name[] = "/tmp/quorvet-safety.XXXXXX";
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
  chmod(dir.c_str(), 0755);
  return dir;
}

struct Outcome {
  int status = -1;
  std::string err;
};

// Runs argv (no shell), its standard error into a file beside the folder.
Outcome RunTool(const std::vector<std::string> &argv, const std::string &dir) {
  const std::string err = dir + ".stderr";
  std::vector<std::string> args = argv;
  std::vector<char *> pointers;
  for (std::string &a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 1), dup2(e, 2), close(null), close(e);
    execvp(pointers[0], pointers.data());
    _exit(127);
  }
  Outcome o;
  int status = 0;
  if (waitpid(child, &status, 0) == child) o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  o.err = qv::ReadFile(err);
  return o;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl = text.find('\n'); nl != std::string::npos; start = nl + 1, nl = text.find('\n', start))
    if (nl > start) lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

enum class Tool { kCheck, kRunner };

// The check of one quick screen, or the runner playing the menu's escape,
// into out.
std::vector<std::string> ToolArgs(Tool tool, const std::string &out) {
  if (tool == Tool::kCheck) return {QV_CHECK, "--runner", QV_RUNNER, "--out", out, "--only", "font"};
  const std::string script = Root() + "/escape.txt";
  qv::WriteFile(script, "key:escape\n");
  return {QV_RUNNER, "--out", out, "--cwd", QV_RUN_DIR, "--timeout", "30", script, QV_PROGRAM};
}

constexpr const char *kVictim = "another user's file, which no check may touch\n";

struct Plant {
  const char *name;
  Tool tool;
  const char *link;  // in the output folder, to the victim
  int status;
  const char *says;  // words of the one line on standard error, when it fails
};

void PrintTo(const Plant &p, std::ostream *os) { *os << p.name; }

// A link planted where the check or the runner writes, pointing at a file of
// another user's.
const Plant kPlants[] = {
    {"Lock", Tool::kCheck, ".quorvet-check.lock", 2, ".quorvet-check.lock is a symbolic link"},
    {"Probe", Tool::kCheck, ".quorvet-check-probe", 0, ""},
    {"ResultsPart", Tool::kCheck, ".results.xml.part", 0, ""},
    {"TablePart", Tool::kCheck, ".checks.tsv.part", 0, ""},
    {"ReportPart", Tool::kCheck, ".report.html.part", 0, ""},
    {"RunnerStdout", Tool::kRunner, "stdout.txt", 0, ""},
    {"RunnerStderr", Tool::kRunner, "stderr.txt", 0, ""},
};

class PlantedLink : public testing::TestWithParam<Plant> {
 protected:
  void SetUp() override {
    if (!qv::EmulatorPrefix().empty()) GTEST_SKIP() << "the check's own proofs run natively";
  }
};

TEST_P(PlantedLink, IsNeverFollowed) {
  const Plant &p = GetParam();
  const std::string dir = Fresh(std::string("plant-") + p.name);
  const std::string victim = dir + "/victim", out = dir + "/out";
  qv::WriteFile(victim, kVictim);
  fs::create_directory(out);
  ASSERT_EQ(symlink(victim.c_str(), (out + "/" + p.link).c_str()), 0);
  const Outcome o = RunTool(ToolArgs(p.tool, out), dir);
  EXPECT_EQ(o.status, p.status) << o.err;
  EXPECT_EQ(qv::ReadFile(victim), kVictim) << "the planted " << p.link << " was followed";
  if (p.status != 0) {
    const std::vector<std::string> lines = Lines(o.err);
    ASSERT_EQ(lines.size(), 1u) << o.err;
    EXPECT_NE(lines[0].find(p.says), std::string::npos) << lines[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedLink, testing::ValuesIn(kPlants),
                         [](const testing::TestParamInfo<Plant> &info) { return std::string(info.param.name); });

struct Folder {
  const char *name;
  Tool tool;
  mode_t mode;
  uid_t owner;       // -1: this user
  const char *says;  // words of the one line on standard error
};

void PrintTo(const Folder &f, std::ostream *os) { *os << f.name; }

constexpr uid_t kMe = static_cast<uid_t>(-1);
constexpr uid_t kNobody = 65534;

// An output folder that another user could plant links in.
const Folder kFolders[] = {
    {"CheckOpenToAll", Tool::kCheck, 0777, kMe, "mode 0777"},
    {"CheckGroupWritable", Tool::kCheck, 0775, kMe, "mode 0775"},
    {"CheckAnotherUsers", Tool::kCheck, 0755, kNobody, "(uid 65534), mode 0755"},
    {"RunnerOpenToAll", Tool::kRunner, 0777, kMe, "mode 0777"},
    {"RunnerAnotherUsers", Tool::kRunner, 0755, kNobody, "(uid 65534), mode 0755"},
};

class SharedFolder : public testing::TestWithParam<Folder> {
 protected:
  void SetUp() override {
    if (!qv::EmulatorPrefix().empty()) GTEST_SKIP() << "the check's own proofs run natively";
  }
};

TEST_P(SharedFolder, IsRefusedNamingItsOwnerAndMode) {
  const Folder &f = GetParam();
  const std::string dir = Fresh(std::string("folder-") + f.name);
  const std::string out = dir + "/out";
  fs::create_directory(out);
  ASSERT_EQ(chmod(out.c_str(), f.mode), 0);
  if (f.owner != kMe && chown(out.c_str(), f.owner, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "cannot give a folder to another user here (needs root)";
  const Outcome o = RunTool(ToolArgs(f.tool, out), dir);
  EXPECT_EQ(o.status, 2) << o.err;
  const std::vector<std::string> lines = Lines(o.err);
  ASSERT_EQ(lines.size(), 1u) << o.err;
  EXPECT_NE(lines[0].find(out), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(f.says), std::string::npos) << lines[0];
  EXPECT_TRUE(fs::is_empty(out)) << "something was written into the folder";
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedFolder, testing::ValuesIn(kFolders),
                         [](const testing::TestParamInfo<Folder> &info) { return std::string(info.param.name); });

// A folder the check or the runner makes is its user's alone, whatever the
// umask: the check then writes into it.
TEST(OwnFolder, AFolderMadeUnderAGroupUmaskIsTheUsersAlone) {
  if (!qv::EmulatorPrefix().empty()) GTEST_SKIP() << "the check's own proofs run natively";
  for (Tool tool : {Tool::kCheck, Tool::kRunner}) {
    const std::string dir = Fresh(tool == Tool::kCheck ? "umask-check" : "umask-runner");
    const std::string out = dir + "/new/out";
    std::vector<std::string> argv = {"sh", "-c", "umask 002; exec \"$@\"", "sh"};
    for (const std::string &a : ToolArgs(tool, out)) argv.push_back(a);
    const Outcome o = RunTool(argv, dir);
    EXPECT_EQ(o.status, 0) << o.err;
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 022, 0u) << out;
  }
}

// The run's own X server takes only clients that hold the run's cookie: a
// program of the run (here a shell that asks the server twice) is let in with
// the XAUTHORITY it is given and refused without it.
TEST(OwnXServer, RefusesAClientWithoutTheRunsCookie) {
  if (!qv::EmulatorPrefix().empty()) GTEST_SKIP() << "the check's own proofs run natively";
  for (const char *tool : {"Xvfb", "xdpyinfo"})
    if (!qv::OnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh installs it)";
  const std::string dir = Fresh("xserver");
  const std::string program = dir + "/asks-the-server", script = dir + "/script.txt";
  qv::WriteFile(program,
                "#!/bin/sh\n"
                "xdpyinfo >/dev/null 2>&1 && echo cookie:let-in || echo cookie:refused\n"
                "XAUTHORITY=/nonexistent xdpyinfo >/dev/null 2>&1 && echo none:let-in || echo none:refused\n");
  fs::permissions(program, fs::perms::owner_all);
  qv::WriteFile(script, "key:escape\n");
  const Outcome o = RunTool(
      {QV_RUNNER, "--out", dir + "/run", "--video", "x11", "--xvfb", "16", "--timeout", "30", script, program}, dir);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(qv::ReadFile(dir + "/run/stdout.txt"), "cookie:let-in\nnone:refused\n");
  struct stat st {};
  ASSERT_EQ(stat((dir + "/run/xauthority").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The processes not yet ended that carry the text in their command line or
// environment: a run's program, runner, X server, sound server and recorder
// all name their folder under it.
struct Kill {
  const char *name;
  Tool tool;
  std::vector<std::string> args;  // beyond the folder
  std::vector<const char *> needs;
};

void PrintTo(const Kill &k, std::ostream *os) { *os << k.name; }

const Kill kKills[] = {
    {"Check", Tool::kCheck, {"--only", "font,input,timer,controls"}, {}},
    {"CheckOnItsOwnServers",
     Tool::kCheck,
     {"--only", "timer,controls", "--video", "x11", "--xvfb", "16", "--audio", "pulse"},
     {"Xvfb", "pulseaudio", "parec"}},
    {"Runner", Tool::kRunner, {}, {}},
    {"RunnerOnItsOwnServers",
     Tool::kRunner,
     {"--video", "x11", "--xvfb", "16", "--audio", "pulse", "--null-sink"},
     {"Xvfb", "pulseaudio", "parec"}},
};

class KilledMidRun : public testing::TestWithParam<Kill> {
 protected:
  void SetUp() override {
    if (!qv::EmulatorPrefix().empty()) GTEST_SKIP() << "the check's own proofs run natively";
    for (const char *tool : GetParam().needs)
      if (!qv::OnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh installs it)";
  }
};

// Killed by SIGKILL while its runs go on (it can do nothing then), the check
// takes its runners with it and each runner its program and servers: within
// a second nothing of it is left running, so nothing writes into its folder.
TEST_P(KilledMidRun, LeavesNothingRunning) {
  const Kill &k = GetParam();
  const std::string dir = Fresh(std::string("killed-") + k.name);
  const std::string out = dir + "/out";
  std::vector<std::string> argv;
  if (k.tool == Tool::kCheck) {
    argv = {QV_CHECK, "--runner", QV_RUNNER, "--out", out};
  } else {
    qv::WriteFile(dir + "/script.txt", "wait:60000 mark:never\n");
    argv = {QV_RUNNER, "--out", out, "--cwd", QV_RUN_DIR, "--timeout", "120"};
  }
  argv.insert(argv.end(), k.args.begin(), k.args.end());
  if (k.tool == Tool::kRunner) argv.insert(argv.end(), {dir + "/script.txt", QV_PROGRAM});
  std::vector<char *> pointers;
  for (std::string &a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  pid_t started = fork();
  if (started == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1), dup2(null, 2), close(null);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  ASSERT_GT(started, 0);
  // Killed once a program prints its serial lines, with every server up.
  const std::string serial = out + (k.tool == Tool::kCheck ? "/runs/controls/stdout.txt" : "/stdout.txt");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (qv::ReadFile(serial).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::vector<std::string> running = qv::LeftRunning(out);
  kill(started, SIGKILL);
  waitpid(started, nullptr, 0);
  ASSERT_FALSE(qv::ReadFile(serial).empty()) << "the run never started";
  EXPECT_GE(running.size(), k.needs.size() + 1) << "fewer processes than the run needs";
  std::vector<std::string> left = qv::LeftRunning(out);
  for (int tries = 0; tries < 100 && !left.empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    left = qv::LeftRunning(out);
  }
  EXPECT_EQ(left, std::vector<std::string>{}) << "still running a second after the kill";
  // A failing case leaves nothing behind for ever.
  for (const std::string &process : left) kill(std::atoi(process.c_str()), SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Cases, KilledMidRun, testing::ValuesIn(kKills),
                         [](const testing::TestParamInfo<Kill> &info) { return std::string(info.param.name); });

struct UserFolder {
  const char *name;
  std::vector<const char *> files;  // the user's, in the output folder
  int status;
  const char *says;  // words of the one line on standard error, when refused
};

void PrintTo(const UserFolder &u, std::ostream *os) { *os << u.name; }

// A user's own folder named as --out: a file of the name of a result makes it
// no check's folder; whatever the check does there, the user's files stay.
const UserFolder kUserFolders[] = {
    {"HoldingAChecksTsv",
     {"checks.tsv", "runs/me.jpg", "frames/me.jpg", "font/me.jpg", "photos/me.jpg"},
     2,
     "holds checks.tsv but no .quorvet-check"},
    {"HoldingARunsFolder", {"runs/me.jpg"}, 2, "holds runs but no .quorvet-check"},
    {"HoldingFoldersNamedLikeScreens", {"font/me.jpg", "timer/me.jpg", "photos/me.jpg", "notes.txt"}, 0, ""},
};

class UsersFolder : public testing::TestWithParam<UserFolder> {
 protected:
  void SetUp() override {
    if (!qv::EmulatorPrefix().empty()) GTEST_SKIP() << "the check's own proofs run natively";
  }
};

TEST_P(UsersFolder, KeepsEveryFileOfTheUsers) {
  const UserFolder &u = GetParam();
  const std::string dir = Fresh(std::string("user-") + u.name), out = dir + "/out";
  for (const char *file : u.files) {
    fs::create_directories(fs::path(out + "/" + file).parent_path());
    qv::WriteFile(out + "/" + file, std::string("the user's ") + file);
  }
  const Outcome o = RunTool(ToolArgs(Tool::kCheck, out), dir);
  EXPECT_EQ(o.status, u.status) << o.err;
  if (u.status != 0) {
    const std::vector<std::string> lines = Lines(o.err);
    ASSERT_EQ(lines.size(), 1u) << o.err;
    EXPECT_NE(lines[0].find(u.says), std::string::npos) << lines[0];
  }
  for (const char *file : u.files)
    EXPECT_EQ(qv::ReadFile(out + "/" + file), std::string("the user's ") + file) << file << " was touched";
}

INSTANTIATE_TEST_SUITE_P(Cases, UsersFolder, testing::ValuesIn(kUserFolders),
                         [](const testing::TestParamInfo<UserFolder> &info) { return std::string(info.param.name); });

// A folder a check wrote (its marker there) loses the previous check's
// results when a check writes into it again, and nothing else of it.
TEST(OwnFolder, AFolderACheckWroteLosesOnlyItsResults) {
  if (!qv::EmulatorPrefix().empty()) GTEST_SKIP() << "the check's own proofs run natively";
  const std::string dir = Fresh("rewritten"), out = dir + "/out";
  ASSERT_EQ(RunTool(ToolArgs(Tool::kCheck, out), dir).status, 0);
  ASSERT_TRUE(fs::is_regular_file(out + "/.quorvet-check"));
  qv::WriteFile(out + "/runs/left-by-the-last-check.txt", "stale");
  for (const char *file : {"font/me.jpg", "photos/me.jpg"}) {
    fs::create_directories(fs::path(out + "/" + file).parent_path());
    qv::WriteFile(out + "/" + file, "the user's");
  }
  const Outcome o = RunTool(ToolArgs(Tool::kCheck, out), dir);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(fs::exists(out + "/runs/left-by-the-last-check.txt"));
  EXPECT_TRUE(fs::exists(out + "/results.xml"));
  for (const char *file : {"font/me.jpg", "photos/me.jpg"}) EXPECT_EQ(qv::ReadFile(out + "/" + file), "the user's");
}

}  // namespace
