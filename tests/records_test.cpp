// The driver's records: what the writer writes the reader reads back, and a
// record with a renamed or spoiled key fails the reading test with the key's
// and the file's name instead of reading as 0.
#include "driver/records.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/run.h"
#include "tests/support/serial.h"

namespace {

namespace fs = std::filesystem;
namespace keys = qvrecords::keys;
namespace kinds = qvrecords::steps;
using qvrecords::In;
using qvrecords::Record;

TEST(Records, ValuesWithSpacesAndSignsSurviveALine) {
  Record written{kinds::kStep, {}};
  written.Add(keys::kMark, "a b=c%d").Add(keys::kShot, "").Add(keys::kFlips, 7).Add(keys::kMs, 2.5);
  Record read = qvrecords::ParseLine(qvrecords::FormatLine(written));
  EXPECT_EQ(read.kind, kinds::kStep);
  ASSERT_EQ(read.fields.size(), 4u);
  EXPECT_EQ(*read.Find(keys::kMark), "a b=c%d");
  EXPECT_EQ(*read.Find(keys::kShot), "");
  qvrecords::Reader reader("steps.txt");
  EXPECT_EQ(reader.Int(read, keys::kFlips), 7);
  EXPECT_DOUBLE_EQ(reader.Real(read, keys::kMs), 2.5);
  EXPECT_TRUE(reader.ok()) << reader.error();
}

TEST(Records, ASheetKeepsARepeatedKeyInOrder) {
  Record written;
  written.Add(keys::kArg, "first one").Add(keys::kArg, "").Add(keys::kArg, "third\nline");
  Record read = qvrecords::ParseSheet(qvrecords::FormatSheet(written));
  EXPECT_EQ(read.All(keys::kArg), (std::vector<std::string>{"first one", "", "third\nline"}));
}

TEST(Records, AnEmptyValueIsNotANumber) {
  Record r = qvrecords::ParseSheet("rate=\n");
  qvrecords::Reader reader("audio.txt");
  reader.Int(r, keys::kRate);
  EXPECT_EQ(reader.error(), "audio.txt: key 'rate' is not a whole number: ''");
}

// A run folder as the driver and the runner leave it, written through the
// same writer.
void WriteRunFolder(const std::string &dir) {
  fs::create_directories(In(dir, qvrecords::kShotsDir));
  Record step{kinds::kStep, {}};
  step.Add(keys::kIndex, 0).Add(keys::kLine, 1).Add(keys::kMark, "m").Add(keys::kPoint, "flip");
  step.Add(keys::kMs, 12.5)
      .Add(keys::kTicks, 4294967295u)
      .Add(keys::kFlips, 3)
      .Add(keys::kFrames, 2048)
      .Add(keys::kShot, "")
      .Add(keys::kFailed, 0);
  Record command{kinds::kCommand, {}};
  command.Add(keys::kValue, 5).AddHex(keys::kRequest, 0x4d0e).Add(keys::kMs, 20.0);
  std::ofstream(In(dir, qvrecords::kStepsFile))
      << qvrecords::FormatLine(Record{kinds::kStart, {}}.Add(keys::kSteps, 1)) << "\n"
      << qvrecords::FormatLine(step) << "\n"
      << qvrecords::FormatLine(command) << "\n";
  qvrecords::WriteSheet(In(dir, qvrecords::kAudioFile),
                        Record{}.Add(keys::kRate, 22050).Add(keys::kChannels, 2).Add(keys::kFormat, 0x8010));
  qvrecords::WriteSheet(In(dir, qvrecords::kExecFile), Record{}
                                                           .Add(keys::kPath, "/usr/gp2x/gp2xmenu")
                                                           .Add(keys::kCwd, "/usr/gp2x")
                                                           .Add(keys::kArgc, 1)
                                                           .Add(keys::kMs, 30.0)
                                                           .Add(keys::kArg, "gp2xmenu"));
  qvrecords::WriteSheet(In(dir, qvrecords::kResultFile),
                        Record{}.Add(keys::kEnd, keys::kEndExit).Add(keys::kExit, 0).Add(keys::kMaxRssKb, 9000));
  std::ofstream(In(dir, qvrecords::kStdoutFile)) << qv::kWavLines.started << "\n";
}

class RecordsRunFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quorvet-records.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    run_.dir = tmpl;
    WriteRunFolder(run_.dir);
  }
  void TearDown() override { fs::remove_all(run_.dir); }
  qv::RunResult run_;
};

TEST_F(RecordsRunFolder, AWholeFolderReads) {
  qv::ReadRecords(run_);
  EXPECT_EQ(run_.exit_status, 0);
  EXPECT_EQ(run_.max_rss_kb, 9000);
  ASSERT_EQ(run_.steps.size(), 1u);
  EXPECT_EQ(run_.steps[0].mark, "m");
  EXPECT_EQ(run_.steps[0].frames, 2048);
  EXPECT_EQ(run_.steps[0].ticks, 4294967295u);
  ASSERT_EQ(run_.commands.size(), 1u);
  EXPECT_EQ(run_.commands[0].request, 0x4d0eu);
  EXPECT_EQ(run_.audio.rate, 22050);
  EXPECT_EQ(run_.exec.argv, std::vector<std::string>{"gp2xmenu"});
  EXPECT_EQ(run_.lines, std::vector<std::string>{qv::kWavLines.started});
}

struct SpoiledKey {
  const char *file;
  const char *key;        // the key as written
  const char *written;    // what it becomes: another name, or "key=value" for a spoiled value
  const char *complaint;  // what the failure must say after the file's path
};

class RecordsSpoiledKey : public RecordsRunFolder, public ::testing::WithParamInterface<SpoiledKey> {};

TEST_P(RecordsSpoiledKey, FailsNamingTheKeyAndTheFile) {
  const SpoiledKey &c = GetParam();
  const std::string path = In(run_.dir, c.file);
  std::string text = qv::ReadFile(path);
  // the key's whole "key=value" word, at a line's start or after a space
  std::string spoiled = text;
  const std::string word = std::string(c.key) + "=";
  for (std::size_t at = spoiled.find(word); at != std::string::npos; at = spoiled.find(word, at + 1)) {
    if (at > 0 && spoiled[at - 1] != ' ' && spoiled[at - 1] != '\n') continue;
    const std::size_t end = spoiled.find_first_of(" \n", at);
    spoiled.replace(at, (end == std::string::npos ? spoiled.size() : end) - at, c.written);
    break;
  }
  ASSERT_NE(spoiled, text) << c.key << " is not in " << path;
  std::ofstream(path, std::ios::trunc) << spoiled;
  EXPECT_NONFATAL_FAILURE(qv::ReadRecords(run_), path + ": key '" + c.key + "' " + c.complaint);
}

INSTANTIATE_TEST_SUITE_P(
    , RecordsSpoiledKey,
    ::testing::Values(
        SpoiledKey{qvrecords::kAudioFile, keys::kRate, "sample_rate=22050", "is missing"},
        SpoiledKey{qvrecords::kAudioFile, keys::kChannels, "channels=two", "is not a whole number: 'two'"},
        SpoiledKey{qvrecords::kStepsFile, keys::kFrames, "frame=2048", "is missing in a 'step' record"},
        SpoiledKey{qvrecords::kStepsFile, keys::kPoint, "point=later", "is 'later', not one of flip, poll"},
        SpoiledKey{qvrecords::kStepsFile, keys::kRequest, "req=0x4d0e", "is missing in a 'command' record"},
        SpoiledKey{qvrecords::kExecFile, keys::kCwd, "dir=/usr/gp2x", "is missing"},
        SpoiledKey{qvrecords::kResultFile, keys::kMaxRssKb, "maxrss=9000", "is missing"},
        SpoiledKey{qvrecords::kResultFile, keys::kEnd, "ended=exit", "is missing"}),
    [](const ::testing::TestParamInfo<SpoiledKey> &info) {
      std::string name = std::string(info.param.file) + "_" + info.param.key;
      for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

}  // namespace
