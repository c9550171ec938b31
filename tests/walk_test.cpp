// The headless walk: every walk script plays to its end against the real
// binary, and a script that fails does not stop the walk, which then reports
// it, prints its summary and fails.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/records.h"
#include "tests/support/run.h"
#include "tests/support/serial.h"

namespace {

namespace fs = std::filesystem;

const std::string kWalkScripts = QV_SOURCE_DIR "/scripts/walk";
const std::string kWalk = QV_SOURCE_DIR "/scripts/walk.sh";
const std::string kBuild = QV_RUN_DIR "/..";

std::vector<std::string> WalkScripts() {
  std::vector<std::string> names;
  for (const fs::directory_entry &e : fs::directory_iterator(kWalkScripts))
    if (e.path().extension() == ".txt") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Steps of a script: its lines with a word on them.
std::size_t StepsIn(const std::string &script) {
  std::istringstream lines(script);
  std::size_t n = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.substr(0, line.find('#')).find_first_not_of(" \t\r") != std::string::npos) ++n;
  return n;
}

class WalkScript : public ::testing::TestWithParam<std::string> {};

TEST_P(WalkScript, PlaysToItsEnd) {
  const std::string script = qv::ReadFile(kWalkScripts + "/" + GetParam() + ".txt");
  ASSERT_FALSE(script.empty());
  qv::RunOptions options;
  options.gpio = true;
  options.fake_joystick = true;
  options.timeout_s = 120;
  qv::RunResult run = qv::Run(script, options);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.exit_status, 0) << qv::Describe(run);
  EXPECT_EQ(run.steps.size(), StepsIn(script)) << "every step delivered\n" << qv::Describe(run);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines[0], qv::kSerialLine);
}

INSTANTIATE_TEST_SUITE_P(, WalkScript, ::testing::ValuesIn(WalkScripts()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           std::string name = "Script" + info.param;
                           for (char &c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// A folder of walk scripts to walk: the menu's, and whatever a test adds.
class Walk : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quorvet-walk-test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    scripts_ = dir_ + "/scripts";
    out_ = dir_ + "/out";
    fs::create_directories(scripts_);
    fs::copy_file(kWalkScripts + "/00-menu.txt", scripts_ + "/00-menu.txt");
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  // Walks the folder; returns the walk's status, and what it said in said.
  int WalkThem(std::string &said) {
    const int status = qv::RunProgram({"bash", kWalk, kBuild, out_, scripts_}, dir_ + "/walk.txt");
    said = qv::ReadFile(dir_ + "/walk.txt");
    return status;
  }
  std::string dir_, scripts_, out_;
};

// A script the runner refuses and one that never quits stand between two good
// ones: all four run, both failures are reported, the summary names them.
TEST_F(Walk, AFailingScriptDoesNotStopTheWalk) {
  qv::WriteFile(scripts_ + "/01-broken.txt", "key:down\nkey:no-such-key\n");
  qv::WriteFile(scripts_ + "/02-endless.txt", "shot:menu\n");  // never quits
  qv::WriteFile(scripts_ + "/03-last.txt", "shot:last key:escape\n");
  // The endless script is killed after 5 s rather than the walk's usual 120.
  setenv("QUORVET_WALK_TIMEOUT", "5", 1);
  std::string said;
  const int status = WalkThem(said);
  unsetenv("QUORVET_WALK_TIMEOUT");
  EXPECT_NE(status, 0) << said;
  EXPECT_NE(said.find("walk: 01-broken failed with status 2"), std::string::npos) << said;
  EXPECT_NE(said.find("walk: 02-endless failed with status 124"), std::string::npos) << said;
  EXPECT_NE(said.find("walk: 2 of 4 scripts ran cleanly; failed: 01-broken 02-endless"), std::string::npos) << said;
  // The scripts after the failures ran too.
  EXPECT_TRUE(fs::exists(out_ + "/03-last-last.png")) << said;
  const std::string serial = qv::ReadFile(out_ + "/serial.log");
  EXPECT_NE(serial.find("== 03-last\n" + std::string(qv::kSerialLine)), std::string::npos) << serial;
  EXPECT_NE(serial.find("== 01-broken\n(no serial lines"), std::string::npos) << serial;
}

TEST_F(Walk, AllScriptsCleanSaySoAndSucceed) {
  std::string said;
  EXPECT_EQ(WalkThem(said), 0) << said;
  EXPECT_NE(said.find("walk: all 1 scripts ran cleanly"), std::string::npos) << said;
}

}  // namespace
