// The driver's half of a board's screendumps (driver/screen_dump.cpp): with
// QV_SCREEN_DUMP naming a folder, each shot's flip asks there for the
// emulator's dump of the display and waits for it, and the run keeps the
// answer as screen/NAME.png. Here the test answers as scripts/board.sh does
// for QEMU (NAME.want seen and left alone, NAME.ppm written whole by a
// rename), each answer a picture of its own, so that each kept dump shows
// which request it was; the driver leaves neither file behind.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "records/frame565.h"
#include "records/records.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;

// Answers each request in `dir` with a 320 x 240 PPM of the next colour,
// until stopped; counts the answers.
void Answer(const std::string &dir, const std::vector<qvframe::Rgb> &colours, std::atomic<bool> &stop,
            std::atomic<int> &answered) {
  std::set<std::string> seen;
  while (!stop) {
    for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
      if (e.path().extension() != ".want" || answered >= static_cast<int>(colours.size())) continue;
      if (!seen.insert(e.path().string()).second) continue;
      const std::string base = (e.path().parent_path() / e.path().stem()).string();
      const qvframe::Rgb c = colours[static_cast<std::size_t>(answered.load())];
      std::string ppm = "P6\n320 240\n255\n";
      for (int i = 0; i < 320 * 240; ++i) ppm += {char(c.r), char(c.g), char(c.b)};
      FILE *f = std::fopen((base + ".part").c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(ppm.data(), 1, ppm.size(), f);
      std::fclose(f);
      fs::rename(base + ".part", base + ".ppm");
      ++answered;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(ScreenDump, EachShotsFlipWaitsForTheDumpAndKeepsItBesideTheShot) {
  char tmpl[] = "/tmp/qv-screen-dump.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::vector<qvframe::Rgb> colours = {{248, 0, 0}, {0, 252, 0}};
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::thread answering(Answer, dir, colours, std::ref(stop), std::ref(answered));
  qv::RunOptions options;
  options.video = "fbcon";
  options.env = {std::string(qvrecords::kEnvScreenDump) + "=" + dir};
  const qv::RunResult run = qv::Run("shot:menu\nkey:down\nwait:100 shot:second\nkey:escape\n", options);
  stop = true;
  answering.join();
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.outcome.exit_status, 0) << qv::Describe(run);
  EXPECT_EQ(answered, 2);
  EXPECT_TRUE(fs::is_empty(dir)) << "requests or answers left in " << dir;
  const char *shots[] = {"menu", "second"};
  for (std::size_t i = 0; i < 2; ++i) {
    qvframe::Frame dump;
    bool exact = false;
    std::string error;
    const std::string path = run.dir + "/" + qvrecords::kScreenDir + "/" + shots[i] + ".png";
    ASSERT_TRUE(qvframe::LoadPng(path, dump, exact, error)) << error;
    EXPECT_EQ(dump.w, 320);
    EXPECT_EQ(dump.h, 240);
    const std::uint16_t want = qvframe::Pack565(colours[i].r, colours[i].g, colours[i].b);
    EXPECT_EQ(dump.At(0, 0), want) << path;
    EXPECT_EQ(dump.At(319, 239), want) << path;
    EXPECT_TRUE(fs::exists(run.dir + "/" + qvrecords::kShotsDir + "/" + shots[i] + ".png"));
  }
  fs::remove_all(dir);
}

// Without the folder the driver asks nothing and keeps no dumps.
TEST(ScreenDump, NoFolderNoDumps) {
  qv::RunOptions options;
  options.video = "fbcon";
  const qv::RunResult run = qv::Run("shot:menu\nkey:escape\n", options);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_TRUE(fs::exists(run.dir + "/" + qvrecords::kShotsDir + "/menu.png"));
  EXPECT_FALSE(fs::exists(run.dir + "/" + qvrecords::kScreenDir));
}

}  // namespace
