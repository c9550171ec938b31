// Starting and waiting for children (process/): a missing program is named,
// output lands in its file and never through a planted symlink, and a wait
// gives way to a stop signal, a deadline or the child's end.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "process/clock.h"
#include "process/spawn.h"
#include "process/stop.h"
#include "tests/support/run.h"

namespace {

std::string FreshFolder() {
  char tmpl[] = "/tmp/quorvet-process.XXXXXX";
  return mkdtemp(tmpl) != nullptr ? tmpl : "";
}

struct SpawnCase {
  const char *name;
  std::vector<std::string> argv;
  bool search_path;
  std::vector<std::string> env;  // the child's whole environment when not empty
  bool symlink_at_output;        // the output path is a symlink to a file holding "kept"
  const char *error;             // what the error names (with the output folder for "@"); empty: it starts
  const char *output;            // what the child leaves in its output file
};

const SpawnCase kSpawns[] = {
    {"MissingProgramIsNamed",
     {"/nonexistent/quorvet-nothing"},
     false,
     {},
     false,
     "cannot start /nonexistent/quorvet-nothing: No such file or directory",
     ""},
    {"MissingProgramOnPathIsNamed",
     {"quorvet-no-such-program"},
     true,
     {},
     false,
     "cannot start quorvet-no-such-program: No such file or directory",
     ""},
    {"OutputAndErrorGoToTheFile", {"/bin/sh", "-c", "echo out; echo err >&2"}, false, {}, false, "", "out\nerr\n"},
    {"ArgumentsGoAsTheyAre", {"printf", "%s|", "a b", "'q'", "$(x)", ";"}, true, {}, false, "", "a b|'q'|$(x)|;|"},
    {"EnvironmentIsTheGivenOne",
     {"/bin/sh", "-c", "echo \"$QV_ONE:${HOME-unset}\""},
     false,
     {"QV_ONE=1"},
     false,
     "",
     "1:unset\n"},
    {"SymlinkAtTheOutputIsRefused",
     {"/bin/sh", "-c", "echo overwritten"},
     false,
     {},
     true,
     "cannot start /bin/sh: @/output.txt: Too many levels of symbolic links",
     ""},
};

void PrintTo(const SpawnCase &c, std::ostream *out) { *out << c.name; }

class Spawn : public testing::TestWithParam<SpawnCase> {};

TEST_P(Spawn, StartsOrNamesWhyNot) {
  const SpawnCase &c = GetParam();
  const std::string dir = FreshFolder();
  ASSERT_FALSE(dir.empty());
  const std::string output = dir + "/output.txt", target = dir + "/target.txt";
  if (c.symlink_at_output) {
    qv::WriteFile(target, "kept");
    ASSERT_EQ(symlink(target.c_str(), output.c_str()), 0) << std::strerror(errno);
  }
  qvprocess::SpawnOptions options;
  options.argv = c.argv;
  options.search_path = c.search_path;
  if (!c.env.empty()) options.env = c.env;
  options.output = output;
  std::string error;
  const pid_t pid = qvprocess::Spawn(options, error);
  std::string wanted = c.error;
  if (const std::size_t at = wanted.find('@'); at != std::string::npos) wanted.replace(at, 1, dir);
  if (!wanted.empty()) {
    EXPECT_EQ(pid, -1);
    EXPECT_EQ(error, wanted);
  } else {
    ASSERT_GT(pid, 0) << error;
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(qv::ReadFile(output), c.output);
  }
  if (c.symlink_at_output) {
    EXPECT_EQ(qv::ReadFile(target), "kept") << "the file the symlink points to was written";
    EXPECT_TRUE(std::filesystem::is_symlink(output));
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, Spawn, testing::ValuesIn(kSpawns),
                         [](const testing::TestParamInfo<SpawnCase> &info) { return std::string(info.param.name); });

TEST(Spawn, OwnGroupPutsTheChildInAGroupOfItsOwn) {
  qvprocess::SpawnOptions options;
  options.argv = {"/bin/sleep", "30"};
  options.own_group = true;
  std::string error;
  const pid_t pid = qvprocess::Spawn(options, error);
  ASSERT_GT(pid, 0) << error;
  // posix_spawn returns once the child has exec'd, so its group is set by now.
  EXPECT_EQ(getpgid(pid), pid);
  EXPECT_NE(getpgid(pid), getpgrp());
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

struct WaitCase {
  const char *name;
  const char *script;  // the child's, run by /bin/sh; $PPID is the process waiting for it
  double deadline_ms;  // from the start; kNoDeadline: none
  int signal;          // the stop the wait ends on; 0: none
  int exit_status;     // with no signal, the child's status when the wait ends on its end, else -1
};

const WaitCase kWaits[] = {
    {"SigintEndsIt", "kill -INT $PPID; exec sleep 30", qvprocess::kNoDeadline, SIGINT, -1},
    {"SigtermEndsIt", "kill -TERM $PPID; exec sleep 30", qvprocess::kNoDeadline, SIGTERM, -1},
    {"SighupEndsIt", "kill -HUP $PPID; exec sleep 30", qvprocess::kNoDeadline, SIGHUP, -1},
    {"TheDeadlineEndsIt", "exec sleep 30", 200, 0, -1},
    {"TheChildsEndEndsIt", "exit 3", qvprocess::kNoDeadline, 0, 3},
};

// What the waiting process found, as its exit status: 0 when all was as the
// case says, else the number of the first thing that was not.
int WaitAsTheCaseSays(const WaitCase &c) {
  qvprocess::InstallStopHandlers();
  qvprocess::SpawnOptions options;
  options.argv = {"/bin/sh", "-c", c.script};
  options.own_group = true;
  std::string error;
  const pid_t pid = qvprocess::Spawn(options, error);
  if (pid <= 0) return 10;
  const double deadline =
      c.deadline_ms == qvprocess::kNoDeadline ? qvprocess::kNoDeadline : qvprocess::MonotonicMs() + c.deadline_ms;
  int status = 0;
  const pid_t done = qvprocess::WaitForChild(pid, status, deadline);
  int found = 0;
  if (c.signal != 0) {
    if (done != -1)
      found = 11;
    else if (qvprocess::StopSignal() != c.signal)
      found = 12;
  } else if (c.exit_status >= 0) {
    if (done != pid)
      found = 13;
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != c.exit_status)
      found = 14;
  } else {
    if (done != 0)
      found = 15;
    else if (qvprocess::StopSignal() != 0)
      found = 16;
  }
  // A wait that gave way left the child running.
  if (done != pid && waitpid(pid, nullptr, WNOHANG) != 0) found = found ? found : 17;
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return found;
}

void PrintTo(const WaitCase &c, std::ostream *out) { *out << c.name; }

class Wait : public testing::TestWithParam<WaitCase> {};

// Each case in a process of its own: a stop, once noted, stays noted.
TEST_P(Wait, GivesWayAsItShould) {
  const WaitCase &c = GetParam();
  const pid_t waiter = fork();
  ASSERT_GE(waiter, 0);
  if (waiter == 0) _exit(WaitAsTheCaseSays(c));
  int status = 0;
  ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
  ASSERT_TRUE(WIFEXITED(status)) << "the waiting process ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "11: the wait did not give way to the stop; 12: another stop was noted; "
                                       "13: it did not return the child; 14: not with its status; 15: the deadline "
                                       "did not end it; 16: a stop was noted; 17: the child was gone";
}

INSTANTIATE_TEST_SUITE_P(Cases, Wait, testing::ValuesIn(kWaits),
                         [](const testing::TestParamInfo<WaitCase> &info) { return std::string(info.param.name); });

TEST(StopSignal, NamesEachStopSignal) {
  EXPECT_EQ(qvprocess::SignalName(SIGINT), "SIGINT");
  EXPECT_EQ(qvprocess::SignalName(SIGTERM), "SIGTERM");
  EXPECT_EQ(qvprocess::SignalName(SIGHUP), "SIGHUP");
  EXPECT_EQ(qvprocess::SignalName(SIGUSR1), "signal " + std::to_string(SIGUSR1));
}

}  // namespace
