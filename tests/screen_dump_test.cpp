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
#include <cstdint>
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

// The check's own half: the image screen run through SDL's fbcon (on the
// driver's stand-in) with every request answered by the shot just saved, as
// a display that shows the frame; then the kept folder judged as a board's
// (runs.txt naming it) with the dumps as kept, one with its line 120
// dropped, and one missing. The same folder judged as the check's own has
// no screendump check.
std::string ImageWithEveryDumpTheShot(std::string &log) {
  char tmpl[] = "/tmp/qv-screen-dump-check.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return "";
  const std::string out = tmpl, dir = out + "/dumps", shots = out + "/runs/image/" + qvrecords::kShotsDir;
  fs::create_directories(dir);
  std::atomic<bool> stop{false};
  std::thread answering([&] {
    std::set<std::string> seen;
    while (!stop) {
      for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
        if (e.path().extension() != ".want" || seen.count(e.path().string()) != 0) continue;
        // The shot this flip showed is the last one steps.txt names.
        const std::string steps = qv::ReadFile(out + "/runs/image/" + qvrecords::kStepsFile);
        const std::size_t at = steps.rfind("shot-saved shot=");
        if (at == std::string::npos) continue;
        const std::string name = steps.substr(at + 16, steps.find(' ', at + 16) - at - 16);
        qvframe::Frame shot;
        bool exact = false;
        std::string error;
        if (!qvframe::LoadPng(shots + "/" + name + ".png", shot, exact, error)) continue;
        std::string ppm = "P6\n" + std::to_string(shot.w) + " " + std::to_string(shot.h) + "\n255\n";
        for (std::uint16_t p : shot.px) {
          const qvframe::Rgb c = qvframe::Unpack565(p);
          ppm += {char(c.r), char(c.g), char(c.b)};
        }
        const std::string base = (e.path().parent_path() / e.path().stem()).string();
        qv::WriteFile(base + ".part", ppm);
        fs::rename(base + ".part", base + ".ppm");
        seen.insert(e.path().string());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // A cross build runs the check under its emulator.
  std::vector<std::string> argv = {"env", std::string(qvrecords::kEnvScreenDump) + "=" + dir};
  for (const std::string &word : qv::EmulatorPrefix()) argv.push_back(word);
  argv.insert(argv.end(), {QV_CHECK, "--runner", QV_RUNNER, "--out", out, "--only", "image", "--video", "fbcon"});
  qv::RunProgram(argv, out + "/check.log");
  stop = true;
  answering.join();
  log = qv::ReadFile(out + "/check.log");
  return out;
}

struct Judged {
  int status = -1;
  std::string table, xml;
};
Judged JudgeAgain(const std::string &out, const std::string &again) {
  fs::remove_all(again);
  fs::create_directories(again);
  Judged j;
  std::vector<std::string> argv = qv::EmulatorPrefix();
  argv.insert(argv.end(), {QV_CHECK, "--judge", out, "--out", again});
  j.status = qv::RunProgram(argv, again + "/check.log");
  j.table = qv::ReadFile(again + "/checks.tsv");
  j.xml = qv::ReadFile(again + "/results.xml");
  return j;
}

// The row of a check in checks.tsv; empty when there is none.
std::string RowOf(const std::string &table, const std::string &id) {
  const std::size_t at = table.find("\t" + id + "\t");
  if (at == std::string::npos) return "";
  const std::size_t start = table.rfind('\n', at) + 1;
  return table.substr(start, table.find('\n', at) - start);
}

TEST(ScreenDump, TheJudgeHoldsABoardsDumpsAgainstTheShots) {
  std::string log;
  const std::string out = ImageWithEveryDumpTheShot(log);
  ASSERT_FALSE(out.empty());
  const std::string screen = out + "/runs/image/" + qvrecords::kScreenDir;
  ASSERT_TRUE(fs::exists(screen + "/image.png")) << log;
  const std::string id = "image.sdl.display.screen";

  const Judged own = JudgeAgain(out, out + "/own");
  EXPECT_NE(RowOf(own.table, "image.sdl.display.frame"), "") << own.table;
  EXPECT_EQ(RowOf(own.table, id), "") << "the check's own runs have no board";
  EXPECT_EQ(own.xml.find("<property name=\"board\""), std::string::npos);

  qv::WriteFile(out + "/runs/runs.txt", qv::ReadFile(out + "/runs/runs.txt") + "board=test-board\nkernel=6.1.0-test\n");
  const Judged board = JudgeAgain(out, out + "/board");
  EXPECT_NE(RowOf(board.table, id).find("\tpass\t"), std::string::npos) << RowOf(board.table, id);
  EXPECT_NE(RowOf(board.table, id).find("shots exact in test-board's screendump"), std::string::npos);
  EXPECT_NE(board.xml.find("<property name=\"kernel\" value=\"6.1.0-test\"/>"), std::string::npos) << board.xml;

  // The screen as a display that drops its line 120 shows it.
  qvframe::Frame dump;
  bool exact = false;
  std::string error;
  ASSERT_TRUE(qvframe::LoadPng(screen + "/image.png", dump, exact, error)) << error;
  for (int y = 120; y + 1 < dump.h; ++y)
    for (int x = 0; x < dump.w; ++x) dump.At(x, y) = dump.At(x, y + 1);
  ASSERT_TRUE(qvframe::SavePng(dump, screen + "/image.png"));
  const Judged dropped = JudgeAgain(out, out + "/dropped");
  EXPECT_EQ(dropped.status, 1);
  EXPECT_NE(RowOf(dropped.table, id).find("\tfail\t"), std::string::npos) << RowOf(dropped.table, id);
  EXPECT_NE(RowOf(dropped.table, id).find("shot image: "), std::string::npos) << RowOf(dropped.table, id);
  EXPECT_NE(dropped.xml.find("runs/image/screen/image.png]]"), std::string::npos) << "the dump is not attached";

  fs::remove(screen + "/image.png");
  const Judged missing = JudgeAgain(out, out + "/missing");
  EXPECT_NE(RowOf(missing.table, id).find("shot image: no screendump"), std::string::npos) << RowOf(missing.table, id);
  fs::remove_all(out);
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
