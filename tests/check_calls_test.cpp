// The stack check's judging of the library calls a run recorded, on a real
// recorded run of the image screen (the screen that makes every kind of
// drawing call): as recorded, every call check passes; a calls.txt that lost a
// key or holds a spoiled value reads as an error naming the key, the record's
// kind and the file, and leaves no call check passing; a call's result just
// outside a bound of its check fails that check and no other; a format,
// flag or key of a surface other than its library gives it, and events lost,
// repeated or changed in a burst, fail their check and name the kind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "check/boundary/blend.h"
#include "check/boundary/calls.h"
#include "check/boundary/event_calls.h"
#include "check/boundary/graphics_calls.h"
#include "check/graphics/graphics_checks.h"
#include "check/references/text_reference.h"
#include "check/references/zoom_model.h"
#include "check/registry.h"
#include "datagen/digest.h"
#include "records/run_records.h"
#include "results/numbers.h"
#include "tests/support/menu.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using qvcheck::Check;
using qvcheck::Verdict;

const std::string kScreen = "image";
// A first burst of five cursor moves that leaves the cursor where it was (so
// that the events are judged burst by burst on one of several events), then
// the image screen chosen.
const std::string kScript = "key:down key:up key:down key:up key:down\n" +
                            qv::OpenEntry(qv::kImageEntry, qv::kImageEntry) +
                            "shot:image\nkey:space\nshot:menu\nkey:escape\n";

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

// A key of the record of this kind whose `match` key has this value (the
// first of that kind when match is empty), given the value `value`.
void SetRecordKey(const std::string &copy, const std::string &kind, const std::string &match, const std::string &key,
                  const std::string &value) {
  const std::string path = qvrecords::In(copy, qvrecords::kCallsFile);
  std::string text = qv::ReadFile(path);
  std::size_t line = 0;
  for (;;) {
    ASSERT_LT(line, text.size()) << "no '" << kind << "' record with " << match << " in " << path;
    const std::size_t end = text.find('\n', line);
    const std::string record = text.substr(line, end - line);
    if (record.rfind(kind + " ", 0) == 0 &&
        (match.empty() || (record + " ").find(" " + match + " ") != std::string::npos)) {
      const std::size_t at = text.find(" " + key + "=", line);
      ASSERT_LT(at, end) << "no key '" << key << "' in " << record;
      const std::size_t value_end = text.find_first_of(" \n", at + 1);
      text.replace(at, value_end - at, " " + key + "=" + value);
      break;
    }
    line = end + 1;
  }
  qv::WriteFile(path, text);
}

// The surface of this id given these keys' values.
void SetSurface(const std::string &copy, long id, const std::vector<std::pair<std::string, std::string>> &values) {
  for (const auto &[key, value] : values) SetRecordKey(copy, "surface", "id=" + std::to_string(id), key, value);
}

// The surface IMG_Load returned for the file of this extension.
long LoadedSurface(const qvcheck::Calls &calls, const std::string &extension) {
  for (const qvrecords::ImgLoadCall &r : calls.log.loads)
    if (r.file.size() > extension.size() &&
        r.file.compare(r.file.size() - extension.size(), extension.size(), extension) == 0)
      return r.out;
  ADD_FAILURE() << "no IMG_Load of a " << extension;
  return -1;
}

// The zoomed copy's blit: its source has per-pixel alpha in SDL_gfx's RGBA.
const qvrecords::BlitCall *ZoomedBlit(const qvcheck::Calls &calls) {
  for (const qvrecords::BlitCall &r : calls.log.blits) {
    const qvcheck::Surface *src = calls.Find(r.src);
    if (src != nullptr && src->amask != 0 && (src->flags & qvcheck::kSrcAlpha) && src->rmask != 0x00FF0000) return &r;
  }
  return nullptr;
}

// The region a blit of the whole source left, written as SDL's blit of the
// same inputs would leave it with the source changed by `change` (the
// check's own model, blend.h).
void RedrawBlit(const qvcheck::Calls &calls, const std::string &copy, const qvrecords::BlitCall &r,
                const std::function<void(qvcheck::Surface &)> &change) {
  const qvcheck::Surface *src = calls.Find(r.src), *before = calls.Find(r.before), *after = calls.Find(r.after);
  ASSERT_TRUE(src != nullptr && before != nullptr && after != nullptr);
  ASSERT_TRUE(r.dx == r.rx && r.dy == r.ry && r.rw == src->w && r.rh == src->h) << "the blit is clipped";
  qvcheck::Surface changed = *src;
  change(changed);
  int tolerance = 0;
  std::string rule;
  const qvcheck::Surface drawn =
      qvcheck::ModelBlit(changed, 0, 0, *before, static_cast<int>(r.rx), static_cast<int>(r.ry), static_cast<int>(r.rx),
                         static_cast<int>(r.ry), src->w, src->h, tolerance, rule);
  ChangeSurface(calls, copy, after->id,
                [&](std::string &bytes, int) { bytes.assign(drawn.bytes.begin(), drawn.bytes.end()); });
}

// rotozoomSurfaceXY's copy made 16-bit 565 without alpha, its pixels
// narrowed to match.
void NarrowZoomedCopy(const qvcheck::Calls &calls, const std::string &copy) {
  ASSERT_FALSE(calls.log.rotozooms.empty());
  const qvcheck::Surface *s = calls.Find(calls.log.rotozooms.front().out);
  ASSERT_NE(s, nullptr);
  std::string narrowed;
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x) {
      int r, g, b, a;
      s->Rgba(x, y, r, g, b, a);
      const int p = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
      narrowed += static_cast<char>(p & 0xFF), narrowed += static_cast<char>(p >> 8);
    }
  ChangeSurface(calls, copy, s->id, [&](std::string &bytes, int) { bytes = narrowed; });
  SetSurface(copy, s->id,
             {{"bpp", "16"}, {"rmask", "0xf800"}, {"gmask", "0x7e0"}, {"bmask", "0x1f"}, {"amask", "0x0"}});
}

// rotozoomSurfaceXY's copy replaced by SDL_gfx's own transform of its input
// (zoom_model.h) with the centre moved by (x, y) pixels: a stack that
// rounds or misplaces the centre.
std::function<void(const qvcheck::Calls &, const std::string &)> ShiftedZoomedCopy(double x, double y) {
  return [x, y](const qvcheck::Calls &calls, const std::string &copy) {
    ASSERT_FALSE(calls.log.rotozooms.empty());
    const qvrecords::RotozoomCall &r = calls.log.rotozooms.front();
    const qvcheck::Surface *in = calls.Find(r.in), *out = calls.Find(r.out);
    ASSERT_TRUE(in != nullptr && out != nullptr);
    ASSERT_EQ(out->bpp, 32);
    std::vector<qvcheck::Rgba8> input(std::size_t(in->w) * in->h);
    for (int iy = 0; iy < in->h; ++iy)
      for (int ix = 0; ix < in->w; ++ix) {
        qvcheck::Rgba8 &p = input[std::size_t(iy) * in->w + ix];
        in->Rgba(ix, iy, p[0], p[1], p[2], p[3]);
      }
    const qvcheck::ZoomModel m =
        qvcheck::ModelRotozoom(input, in->w, in->h, r.angle, r.zoomx, r.zoomy, r.smooth != 0, out->w, out->h, x, y);
    std::string shifted;
    for (const qvcheck::Rgba8 &p : m.pixels) {
      const std::uint32_t v = qvcheck::PackInto(*out, p[0], p[1], p[2], p[3]);
      for (int k = 0; k < 4; ++k) shifted += static_cast<char>(v >> 8 * k);
    }
    ChangeSurface(calls, copy, out->id, [&](std::string &bytes, int) { bytes = shifted; });
  };
}

// The first render's alpha replaced by FreeType's coverage of its text with
// every glyph moved by (x, y) pixels before it is rendered: a stack that
// rounds or misplaces its pen position. Its colour bytes are kept.
std::function<void(const qvcheck::Calls &, const std::string &)> ShiftedRender(double x, double y) {
  return [x, y](const qvcheck::Calls &calls, const std::string &copy) {
    ASSERT_FALSE(calls.log.renders.empty());
    const qvrecords::RenderCall &r = calls.log.renders.front();
    const qvcheck::Surface *s = calls.Find(r.out);
    ASSERT_NE(s, nullptr);
    int w = 0, h = 0;
    const std::vector<std::uint8_t> moved = qvcheck::ShiftedCoverage(r.text, x, y, w, h);
    ASSERT_EQ(w, s->w);
    ASSERT_EQ(h, s->h);
    const int a_byte = __builtin_ctz(s->amask) / 8;
    ChangeSurface(calls, copy, s->id, [&](std::string &bytes, int n) {
      for (std::size_t i = 0; i < moved.size(); ++i) bytes[i * n + a_byte] = static_cast<char>(moved[i]);
    });
  };
}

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
    // The first render's glyphs moved half a pixel right, and a quarter
    // pixel down, before they are rendered: named by the fit that explains it.
    {"text_half_pixel_right", "render", "the ink is shifted by (+0.5, 0) pixel: its pen position is rounded",
     ShiftedRender(0.5, 0)},
    {"text_quarter_pixel_down", "render", "the ink is shifted by (0, +0.25) pixel: its pen position is off by a part",
     ShiftedRender(0, 0.25)},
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
    // The zoomed copy drawn by SDL_gfx's transform with its centre half a
    // pixel right, half a pixel up, and a whole pixel right: each within
    // the neighbourhood of its input, each named by the fit that explains it
    // (a correct copy: 0 of 2916 px off centred, 241-290 px at a quarter pixel).
    {"zoom_half_pixel_right", "rotozoom.content", "the copy is shifted by (+0.5, 0) pixel: its centre is rounded",
     ShiftedZoomedCopy(0.5, 0)},
    {"zoom_half_pixel_up", "rotozoom.content", "the copy is shifted by (0, -0.5) pixel: its centre is rounded",
     ShiftedZoomedCopy(0, -0.5)},
    {"zoom_whole_pixel_right", "rotozoom.content", "the copy is shifted by (+1, 0) pixel (px off",
     ShiftedZoomedCopy(1, 0)},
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
    // SDL_gfx's format, judged on its own.
    {"zoom_16bpp_no_alpha", "rotozoom.format", "the copy has no per-pixel alpha: 16 bpp A 0x0", NarrowZoomedCopy},
    // The copy's alpha channel there but SDL_SRCALPHA off.
    {"zoom_srcalpha_off", "rotozoom.format", "SDL_SRCALPHA is off (flags 0x",
     [](const qvcheck::Calls &calls, const std::string &copy) {
       ASSERT_FALSE(calls.log.rotozooms.empty());
       const qvcheck::Surface *s = calls.Find(calls.log.rotozooms.front().out);
       ASSERT_NE(s, nullptr);
       SetSurface(copy, s->id, {{"flags", qvcheck::Format("0x%x", s->flags & ~qvcheck::kSrcAlpha)}});
     }},
    // The decoded PNG with a colour key of magenta set, which its RGB file
    // (no tRNS) never asks for.
    {"png_loaded_keyed", "load.quorvet-png.format", "a colour key 0xff00ff is set (flags 0x1000)",
     [](const qvcheck::Calls &calls, const std::string &copy) {
       SetSurface(copy, LoadedSurface(calls, ".png"), {{"flags", "0x1000"}, {"colorkey", "0xff00ff"}});
     }},
    // The decoded JPEG with SDL_SRCALPHA set.
    {"jpg_loaded_srcalpha", "load.quorvet-jpg.format", "SDL_SRCALPHA is set on a picture with no transparency",
     [](const qvcheck::Calls &calls, const std::string &copy) {
       SetSurface(copy, LoadedSurface(calls, ".jpg"), {{"flags", "0x10000"}});
     }},
    // The decoded BMP with 32 bits a pixel of the same bytes read as 24:
    // its size judged too short first, so a 32-bit BMP surface is made whole.
    {"bmp_loaded_alpha", "load.quorvet-bmp.format", "the surface is 32 bits a pixel where SDL_LoadBMP gives 24",
     [](const qvcheck::Calls &calls, const std::string &copy) {
       const long id = LoadedSurface(calls, ".bmp");
       const qvcheck::Surface *s = calls.Find(id);
       ASSERT_NE(s, nullptr);
       std::string widened;
       for (std::size_t at = 0; at + 3 <= s->bytes.size(); at += 3)
         widened += std::string(s->bytes.begin() + at, s->bytes.begin() + at + 3) + '\xff';
       ChangeSurface(calls, copy, id, [&](std::string &bytes, int) { bytes = widened; });
       SetSurface(copy, id, {{"bpp", "32"}, {"amask", "0xff000000"}});
     }},
    // The zoomed copy's blit drawn as SDL would draw it with red and blue
    // of its source exchanged: named a channel-order fault, not lost alpha.
    {"zoom_blit_channels_exchanged", "blit.alpha", "the channel order is exchanged: red and blue of the source",
     [](const qvcheck::Calls &calls, const std::string &copy) {
       const qvrecords::BlitCall *r = ZoomedBlit(calls);
       ASSERT_NE(r, nullptr);
       RedrawBlit(calls, copy, *r, [](qvcheck::Surface &s) { std::swap(s.rmask, s.bmask); });
     }},
    // A text blit drawn from its source's colour multiplied by its alpha,
    // then blended by that alpha again: premultiplied coverage. The
    // program's text is black, which premultiplying leaves black, so the
    // blit's source (its own record, apart from the render's) is given a
    // red ink first.
    {"text_blit_premultiplied", "blit.text", "premultiplied coverage",
     [](const qvcheck::Calls &calls, const std::string &copy) {
       ASSERT_FALSE(calls.log.blits.empty());
       const qvrecords::BlitCall &r = calls.log.blits.front();
       const qvcheck::Surface *src = calls.Find(r.src);
       ASSERT_NE(src, nullptr);
       ASSERT_EQ(src->rmask, 0x00FF0000u) << "the first blit is not a text's";
       qvcheck::Surface red = *src;
       const int n = red.BytesPerPixel();
       const auto repaint = [n](qvcheck::Surface &s, bool premultiply) {
         for (int y = 0; y < s.h; ++y)
           for (int x = 0; x < s.w; ++x) {
             int cr, cg, cb, a;
             s.Rgba(x, y, cr, cg, cb, a);
             cr = 200, cg = 40, cb = 40;
             if (premultiply) cr = cr * a / 255, cg = cg * a / 255, cb = cb * a / 255;
             const std::uint32_t p = qvcheck::PackInto(s, cr, cg, cb, a);
             for (int k = 0; k < n; ++k)
               s.bytes[(std::size_t(y) * s.w + x) * n + k] = static_cast<std::uint8_t>(p >> 8 * k);
           }
       };
       repaint(red, false);
       ChangeSurface(calls, copy, src->id,
                     [&](std::string &bytes, int) { bytes.assign(red.bytes.begin(), red.bytes.end()); });
       RedrawBlit(calls, copy, r, [&](qvcheck::Surface &s) { repaint(s, true); });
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

// The image screen's check of the zoomed copy's colour key says what the
// record shows of that copy: as recorded (SDL_gfx's 32-bit RGBA) it passes,
// or, where the runtime applies the key anyway (sdl12-compat), fails quoting
// the recorded per-pixel alpha; with the copy recorded as 16-bit without
// alpha the key is SDL's to apply, and the check is not judged, pointing at
// SDL_gfx's format check.
qvcheck::Check ZoomedKeyCheck(const std::string &dir) {
  const qvrecords::RunFolder folder = qvrecords::ReadRunFolder(dir);
  EXPECT_TRUE(folder.ok()) << folder.error;
  qvcheck::RunFolder run;
  run.row = qvcheck::RowNamed(kScreen);
  run.plan.name = kScreen, run.plan.script = kScript, run.dir = dir, run.records = folder;
  qvcheck::JudgeContext context;
  context.out_root = dir;
  for (const Check &c : qvcheck::JudgeImage(run, context))
    if (c.id == kScreen + ".zoomed.key") return c;
  ADD_FAILURE() << "no check " << kScreen << ".zoomed.key";
  return {};
}

TEST_F(RecordedCalls, TheZoomedKeyCheckSaysWhatTheRecordShowsOfTheCopy) {
  char tmpl[] = "/tmp/quorvet-calls.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string copy = tmpl;
  fs::copy(Recorded().dir, copy, fs::copy_options::recursive);
  const Check recorded = ZoomedKeyCheck(copy);
  if (recorded.verdict != Verdict::kPass) {
    EXPECT_EQ(recorded.verdict, Verdict::kFail) << recorded.detail;
    EXPECT_NE(recorded.detail.find("carries per-pixel alpha as rotozoomSurfaceXY returned it (32 bpp A 0xff000000"),
              std::string::npos)
        << recorded.detail;
  }
  NarrowZoomedCopy(qvcheck::LoadCalls(qvrecords::ReadRunFolder(copy)), copy);
  const Check narrowed = ZoomedKeyCheck(copy);
  EXPECT_EQ(narrowed.verdict, Verdict::kSkip) << narrowed.detail;
  EXPECT_NE(narrowed.detail.find("has no per-pixel alpha (16 bpp A 0x0"), std::string::npos) << narrowed.detail;
  EXPECT_NE(narrowed.detail.find("image.calls.rotozoom.format"), std::string::npos) << narrowed.detail;
  fs::remove_all(copy);
}

// Events lost, repeated, changed or made up in a burst: a copy of the
// recorded run whose event records were changed (the script's steps as they
// were delivered). The events check fails naming the burst, the count and the
// kind; every other check keeps its verdict as recorded.
struct SpoiledEvents {
  const char *name;
  std::function<void(std::vector<std::string> &events)> change;  // the event records, in order
  const char *says;
};

void PrintTo(const SpoiledEvents &c, std::ostream *os) { *os << c.name; }

const SpoiledEvents kSpoiledEvents[] = {
    {"three_of_five_lost", [](std::vector<std::string> &e) { e.erase(e.begin() + 1, e.begin() + 4); },
     "burst 1 (script line 1 'key:down key:up key:down key:up key:down'): 3 of 5 key events of the burst lost"},
    {"two_repeated",
     [](std::vector<std::string> &e) {
       const std::string fifth = e.at(4);
       e.insert(e.begin() + 5, {fifth, fifth});
     },
     "burst 1 (script line 1 'key:down key:up key:down key:up key:down'): 2 key events of the burst repeated (key "
     "274 down twice more)"},
    {"whole_burst_lost", [](std::vector<std::string> &e) { e.erase(e.begin() + 5); },
     "burst 2 (script line 2 'key:s'): 1 of 1 key event of the burst lost (key 115 down)"},
    {"key_changed",
     [](std::vector<std::string> &e) {
       const std::size_t at = e.at(5).find("key=115");
       ASSERT_NE(at, std::string::npos) << e.at(5);
       e[5].replace(at, 7, "key=120");
     },
     "burst 2 (script line 2 'key:s'): 1 of 1 key event changed (key 115 down arrived as key 120 down: another key "
     "symbol)"},
    {"unpushed_button", [](std::vector<std::string> &e) { e.insert(e.begin() + 6, "event type=10 button=3 ms=1.0"); },
     "1 event that nobody pushed (button 3 down)"},
    {"two_bursts_wrong",
     [](std::vector<std::string> &e) {
       e.erase(e.begin() + 5);
       e.erase(e.begin());
     },
     "2 of 4 bursts wrong: burst 1 (script line 1 'key:down key:up key:down key:up key:down'): 1 of 5 key events of "
     "the burst lost (key 274 down); burst 2 (script line 2 'key:s'): 1 of 1 key event of the burst lost"},
};

class RecordedEventsSpoiled : public RecordedCalls, public ::testing::WithParamInterface<SpoiledEvents> {
 protected:
  void TearDown() override {
    if (!copy_.empty()) fs::remove_all(copy_);
  }
  std::string copy_;
};

TEST_P(RecordedEventsSpoiled, FailsTheEventsCheckNamingTheBurst) {
  const SpoiledEvents &c = GetParam();
  char tmpl[] = "/tmp/quorvet-calls.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  copy_ = tmpl;
  fs::copy(Recorded().dir, copy_, fs::copy_options::recursive);
  const qvrecords::RunFolder recorded = qvrecords::ReadRunFolder(copy_);
  ASSERT_TRUE(recorded.ok()) << recorded.error;
  std::map<std::string, Verdict> as_recorded;
  for (const Check &k : JudgeCalls(recorded)) as_recorded[k.id] = k.verdict;
  ASSERT_EQ(as_recorded[kScreen + ".calls.events"], Verdict::kPass);

  // The event records taken out, changed, and put back where the first was.
  const std::string path = qvrecords::In(copy_, qvrecords::kCallsFile);
  const std::string text = qv::ReadFile(path);
  std::vector<std::string> events;
  std::string kept;
  std::size_t first = std::string::npos;
  for (std::size_t line = 0; line < text.size();) {
    const std::size_t end = text.find('\n', line);
    const std::string record = text.substr(line, end - line);
    if (record.rfind("event ", 0) == 0) {
      if (first == std::string::npos) first = kept.size();
      events.push_back(record);
    } else {
      kept += record + "\n";
    }
    line = end == std::string::npos ? text.size() : end + 1;
  }
  ASSERT_EQ(events.size(), 8u) << "the script pushes 8 events";
  c.change(events);
  if (HasFatalFailure()) return;
  std::string joined;
  for (const std::string &e : events) joined += e + "\n";
  qv::WriteFile(path, kept.insert(first, joined));

  const qvrecords::RunFolder folder = qvrecords::ReadRunFolder(copy_);
  ASSERT_TRUE(folder.ok()) << folder.error;
  const std::vector<Check> checks = JudgeCalls(folder);
  bool found = false;
  for (const Check &k : checks) {
    if (k.id != kScreen + ".calls.events") {
      EXPECT_EQ(k.verdict, as_recorded.count(k.id) ? as_recorded[k.id] : Verdict::kPass) << k.id << "\n"
                                                                                         << Table(checks);
      continue;
    }
    found = true;
    EXPECT_EQ(k.verdict, Verdict::kFail) << Table(checks);
    EXPECT_NE(k.detail.find(c.says), std::string::npos) << k.detail;
  }
  EXPECT_TRUE(found) << Table(checks);
}

INSTANTIATE_TEST_SUITE_P(, RecordedEventsSpoiled, ::testing::ValuesIn(kSpoiledEvents),
                         [](const ::testing::TestParamInfo<SpoiledEvents> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
