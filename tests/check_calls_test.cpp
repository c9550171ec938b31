// The stack check's judging of the library calls a run recorded, on a real
// recorded run of the image screen (the screen that makes every kind of
// drawing call): as recorded, every call check passes; a calls.txt that lost a
// key or holds a spoiled value reads as an error naming the key, the record's
// kind and the file, and leaves no call check passing; a call's result just
// outside a bound of its check fails that check and no other.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "check/boundary/calls.h"
#include "check/boundary/event_calls.h"
#include "check/boundary/graphics_calls.h"
#include "check/references/text_reference.h"
#include "check/registry.h"
#include "datagen/digest.h"
#include "records/run_records.h"
#include "tests/support/menu.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using qvcheck::Check;
using qvcheck::Verdict;

const std::string kScreen = "image";
const std::string kScript = qv::OpenEntry(qv::kImageEntry) + "shot:image\nkey:space\nshot:menu\nkey:escape\n";

// The image screen's run with its calls recorded, made once for every test
// here: its folder copied out of the test kit's (which goes when the first
// test ends), and removed when the tests are done.
struct RecordedRun {
  qv::RunResult run;
  std::string dir;
  ~RecordedRun() {
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }
};

const RecordedRun &Recorded() {
  static const RecordedRun recorded = [] {
    RecordedRun r;
    qv::RunOptions options;
    options.env = {std::string(qvrecords::kEnvRecord) + "=1"};
    r.run = qv::Run(kScript, options);
    char tmpl[] = "/tmp/quorvet-calls-run.XXXXXX";
    if (mkdtemp(tmpl) != nullptr) {
      r.dir = tmpl;
      std::error_code error;
      fs::copy(r.run.dir, r.dir, fs::copy_options::recursive, error);
      if (error) ADD_FAILURE() << "could not copy " << r.run.dir << ": " << error.message();
    }
    return r;
  }();
  return recorded;
}

// The program's font, which the renders are held to.
bool OpenFont(std::string &error) {
  for (const char *file : datagen::kDataFiles) {
    const std::string name = file;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ttf") == 0)
      return qvcheck::OpenReferenceFont(std::string(QV_RUN_DIR) + "/quorvet/" + name, error);
  }
  error = "no font among the data files";
  return false;
}

// The check's judging of the screen's calls, as the check does after the run.
std::vector<Check> JudgeCalls(const qvrecords::RunFolder &folder) {
  qvcheck::RunFolder run;
  run.row = qvcheck::RowNamed(kScreen);
  run.plan.name = kScreen, run.plan.script = kScript, run.dir = folder.dir, run.records = folder;
  const qvcheck::Calls calls = qvcheck::LoadCalls(folder);
  std::vector<Check> checks = qvcheck::JudgeGraphicsCalls(run.row->screen, calls);
  std::vector<Check> events = qvcheck::JudgeEvents(run, calls);
  checks.insert(checks.end(), events.begin(), events.end());
  return checks;
}

std::string Table(const std::vector<Check> &checks) {
  std::string t;
  for (const Check &c : checks)
    t += std::string(c.verdict == Verdict::kPass ? "pass "
                     : Failed(c.verdict)         ? "FAIL "
                                                 : "skip ") +
         c.id + ": " + c.measured + (c.detail.empty() ? "" : " -- " + c.detail) + "\n";
  return t;
}

class RecordedCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Recorded().run.Ended()) << qv::Describe(Recorded().run);
    ASSERT_FALSE(Recorded().dir.empty());
    std::string error;
    ASSERT_TRUE(OpenFont(error)) << error;
  }
};

TEST_F(RecordedCalls, AsRecordedEveryCallCheckPasses) {
  const qvrecords::RunFolder folder = qvrecords::ReadRunFolder(Recorded().dir);
  ASSERT_TRUE(folder.ok()) << folder.error;
  ASSERT_TRUE(folder.calls_log);
  const std::vector<Check> checks = JudgeCalls(folder);
  ASSERT_FALSE(checks.empty());
  for (const Check &c : checks) EXPECT_EQ(c.verdict, Verdict::kPass) << Table(checks);
}

struct SpoiledCall {
  const char *kind;       // the first record of this kind is spoiled
  const char *key;        // the key as written
  const char *written;    // what its word becomes: "" drops it, else "key=value" or another name
  const char *complaint;  // what the reading must say after the key
};

void PrintTo(const SpoiledCall &c, std::ostream *os) { *os << c.kind << " " << c.key; }

class RecordedCallsSpoiled : public RecordedCalls, public ::testing::WithParamInterface<SpoiledCall> {
 protected:
  void TearDown() override {
    if (!copy_.empty()) fs::remove_all(copy_);
  }
  std::string copy_;
};

// A copy of the recorded run whose calls.txt lost a key, or holds a spoiled
// value, in one record: the reading names it, and no call check passes on
// what is left (the lost `unfilled` of a fill would read as none unfilled).
TEST_P(RecordedCallsSpoiled, LeavesNoCallCheckPassing) {
  const SpoiledCall &c = GetParam();
  char tmpl[] = "/tmp/quorvet-calls.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  copy_ = tmpl;
  fs::copy(Recorded().dir, copy_, fs::copy_options::recursive);
  const std::string path = qvrecords::In(copy_, qvrecords::kCallsFile);
  std::string text = qv::ReadFile(path);
  const std::string start = std::string(c.kind) + " ";
  std::size_t line = text.rfind(start, 0) == 0 ? 0 : text.find("\n" + start);
  ASSERT_NE(line, std::string::npos) << "no '" << c.kind << "' record in " << path;
  line += line == 0 ? 0 : 1;
  const std::size_t end_of_line = text.find('\n', line);
  const std::size_t at = text.find(" " + std::string(c.key) + "=", line);
  ASSERT_LT(at, end_of_line) << "no key '" << c.key << "' in the first '" << c.kind << "' record";
  const std::size_t end = text.find_first_of(" \n", at + 1);
  text.replace(at, end - at, *c.written ? " " + std::string(c.written) : "");
  qv::WriteFile(path, text);

  const qvrecords::RunFolder folder = qvrecords::ReadRunFolder(copy_);
  const std::string complaint = path + ": key '" + c.key + "' " + c.complaint + " in a '" + c.kind + "' record";
  EXPECT_NE(folder.error.find(complaint), std::string::npos) << folder.error;
  const std::vector<Check> checks = JudgeCalls(folder);
  ASSERT_FALSE(checks.empty());
  int errors = 0;
  for (const Check &k : checks) {
    EXPECT_NE(k.verdict, Verdict::kPass) << k.id << "\n" << Table(checks);
    if (k.verdict != Verdict::kError) continue;
    ++errors;
    EXPECT_NE(k.detail.find(complaint), std::string::npos) << k.id << ": " << k.detail;
  }
  EXPECT_GT(errors, 0) << Table(checks);
}

INSTANTIATE_TEST_SUITE_P(
    , RecordedCallsSpoiled,
    ::testing::Values(SpoiledCall{"fill-rect", "unfilled", "", "is missing"},
                      SpoiledCall{"blit", "after", "after=second", "is not a whole number: 'second'"},
                      SpoiledCall{"surface", "w", "width=32", "is missing"},
                      SpoiledCall{"ttf-render", "mode", "mode=outline",
                                  "is 'outline', not one of blended, solid, shaded"},
                      SpoiledCall{"rotozoom", "zoomx", "zoomx=double", "is not a number: 'double'"},
                      SpoiledCall{"map-rgb", "result", "result=0xzz", "is not a whole number: '0xzz'"},
                      SpoiledCall{"flip", "stray", "", "is missing"}, SpoiledCall{"event", "key", "", "is missing"}),
    [](const ::testing::TestParamInfo<SpoiledCall> &info) {
      return qv::TestName(std::string(info.param.kind) + "_" + info.param.key);
    });

// Just past a bound: a copy of the recorded run with one call's result moved
// a few units past what its check allows, the inputs of every other call
// left as they were. Each row fails the one check it names (in its library)
// and leaves every other call check passing, so widening that bound fails it.
struct PastBound {
  const char *name;
  const char *check;  // the failing check's id, after "image.calls."
  const char *says;   // part of its detail
  // Moves the result in the copy's surfaces; calls: the recorded calls.
  std::function<void(const qvcheck::Calls &calls, const std::string &copy)> spoil;
};

void PrintTo(const PastBound &c, std::ostream *os) { *os << c.name; }

// The raw pixels of the surface of this id in the copy, changed byte by
// byte: change(bytes, bytes per pixel) on the whole file.
void ChangeSurface(const qvcheck::Calls &calls, const std::string &copy, long id,
                   const std::function<void(std::string &, int)> &change) {
  const qvcheck::Surface *s = calls.Find(id);
  ASSERT_NE(s, nullptr) << "no surface " << id;
  std::string file;
  for (const qvrecords::CallSurface &r : calls.log.surfaces)
    if (r.id == id) file = r.file;
  ASSERT_FALSE(file.empty()) << "no file for surface " << id;
  const std::string path = qvrecords::In(copy, file.c_str());
  std::string bytes = qv::ReadFile(path);
  ASSERT_EQ(bytes.size(), s->bytes.size()) << path;
  change(bytes, s->BytesPerPixel());
  qv::WriteFile(path, bytes);
}

// A channel moved by `by` away from its nearer end, so that it never clips.
int Away(int v, int by, int top) { return v <= top / 2 ? v + by : v - by; }

const PastBound kPastBound[] = {
    // The first render's partly covered pixels 4 units off FreeType's
    // coverage (bit 2 of alpha flipped: the five bits a blit onto 565 uses
    // are kept, so the blits of the text judge as before). Held exactly.
    {"text_alpha_off", "render", "the coverage differs from FreeType's",
     [](const qvcheck::Calls &calls, const std::string &copy) {
       ASSERT_FALSE(calls.log.renders.empty());
       const qvcheck::Surface *s = calls.Find(calls.log.renders.front().out);
       ASSERT_NE(s, nullptr);
       const int a_byte = __builtin_ctz(s->amask) / 8;
       ChangeSurface(calls, copy, s->id, [&](std::string &bytes, int n) {
         for (std::size_t at = 0; at + n <= bytes.size(); at += n) {
           const int a = static_cast<unsigned char>(bytes[at + a_byte]);
           if (a > 0 && a < 255) bytes[at + a_byte] = static_cast<char>(a ^ 4);
         }
       });
     }},
    // The zoomed copy's colours 16 units off in each channel: past the
    // slack of 8 (a correct SDL_gfx is up to 7 off), within 24.
    {"zoom_colour_off", "rotozoom.content", "are not the input turned 90 degrees anticlockwise and zoomed",
     [](const qvcheck::Calls &calls, const std::string &copy) {
       ASSERT_FALSE(calls.log.rotozooms.empty());
       const qvcheck::Surface *s = calls.Find(calls.log.rotozooms.front().out);
       ASSERT_NE(s, nullptr);
       ASSERT_EQ(s->bpp, 32);
       const int a_byte = __builtin_ctz(s->amask) / 8;
       ChangeSurface(calls, copy, s->id, [&](std::string &bytes, int n) {
         for (std::size_t at = 0; at + n <= bytes.size(); at += n)
           for (int k = 0; k < 4; ++k)
             if (k != a_byte)
               bytes[at + k] = static_cast<char>(Away(static_cast<unsigned char>(bytes[at + k]), 16, 255));
       });
     }},
    // The zoomed copy's blit (SDL's generic blender) 2 units of green off
    // in every pixel it drew: past the blender's 1 unit, within 3.
    {"blend_two_off", "blit.alpha", "units: the blended pixels differ from the check's own blend",
     [](const qvcheck::Calls &calls, const std::string &copy) {
       int changed = 0;
       for (const qvrecords::BlitCall &r : calls.log.blits) {
         const qvcheck::Surface *src = calls.Find(r.src);
         if (src == nullptr || src->amask == 0 || !(src->flags & qvcheck::kSrcAlpha) || src->rmask == 0x00FF0000)
           continue;
         const qvcheck::Surface *after = calls.Find(r.after);
         ASSERT_NE(after, nullptr);
         ASSERT_TRUE(after->Is565());
         ChangeSurface(calls, copy, after->id, [&](std::string &bytes, int n) {
           for (std::size_t at = 0; at + n <= bytes.size(); at += n) {
             const int p = static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
             const int q = (p & ~0x7E0) | Away(p >> 5 & 0x3F, 2, 63) << 5;
             bytes[at] = static_cast<char>(q & 0xFF), bytes[at + 1] = static_cast<char>(q >> 8);
           }
         });
         ++changed;
       }
       ASSERT_GT(changed, 0) << "no blit through the generic blender was recorded";
     }},
};

class RecordedCallsPastBound : public RecordedCalls, public ::testing::WithParamInterface<PastBound> {
 protected:
  void TearDown() override {
    if (!copy_.empty()) fs::remove_all(copy_);
  }
  std::string copy_;
};

TEST_P(RecordedCallsPastBound, FailsItsCheckAndNoOther) {
  const PastBound &c = GetParam();
  char tmpl[] = "/tmp/quorvet-calls.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  copy_ = tmpl;
  fs::copy(Recorded().dir, copy_, fs::copy_options::recursive);
  const qvrecords::RunFolder recorded = qvrecords::ReadRunFolder(copy_);
  ASSERT_TRUE(recorded.ok()) << recorded.error;
  // The other checks keep their verdicts as recorded (a runtime's own known
  // difference among them).
  std::map<std::string, Verdict> as_recorded;
  for (const Check &k : JudgeCalls(recorded)) as_recorded[k.id] = k.verdict;
  c.spoil(qvcheck::LoadCalls(recorded), copy_);
  if (HasFatalFailure()) return;

  const qvrecords::RunFolder folder = qvrecords::ReadRunFolder(copy_);
  ASSERT_TRUE(folder.ok()) << folder.error;
  const std::vector<Check> checks = JudgeCalls(folder);
  const std::string id = kScreen + ".calls." + c.check;
  bool found = false;
  for (const Check &k : checks) {
    if (k.id != id) {
      EXPECT_EQ(k.verdict, as_recorded.count(k.id) ? as_recorded[k.id] : Verdict::kPass) << k.id << "\n"
                                                                                         << Table(checks);
      continue;
    }
    found = true;
    EXPECT_EQ(k.verdict, Verdict::kFail) << Table(checks);
    EXPECT_NE(k.detail.find(c.says), std::string::npos) << k.detail;
  }
  EXPECT_TRUE(found) << "no check " << id << "\n" << Table(checks);
}

INSTANTIATE_TEST_SUITE_P(, RecordedCallsPastBound, ::testing::ValuesIn(kPastBound),
                         [](const ::testing::TestParamInfo<PastBound> &info) { return std::string(info.param.name); });

}  // namespace
