// The results library on its own: results.xml gives a crash, a hang and an
// unreadable record each its error type; checks.tsv reads back every verdict
// as written; WriteResults leaves complete files and nothing half-written;
// report.html counts each verdict in its own column; --compare reports a crash
// that became a hang as a change, and its matrix fits every verdict word.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quorvet/version.h"
#include "results/compare.h"
#include "results/html.h"
#include "results/junit.h"
#include "results/table.h"
#include "results/terminal.h"
#include "results/write.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using qvcheck::Check;
using qvcheck::Verdict;

// Makes a fresh folder under /tmp and returns its path, or "" when mkdtemp fails. The caller owns
// the folder and removes it at the end of the test. The random suffix lets two calls with the same
// word, or two test runs at once, get folders of their own.
std::string Folder(const char *what) {
  std::string pattern = std::string("/tmp/quorvet-results-") + what + ".XXXXXX";
  // mkdtemp overwrites the six X in place, so it needs a writable buffer with a closing NUL, not
  // the string's own constant text.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  return mkdtemp(name.data()) == nullptr ? "" : name.data();
}

// Replaces the file's whole content. The unnamed stream is destroyed at the end of the statement,
// which flushes and closes the file, so a reader called next sees the full text. Binary mode keeps
// the bytes as given.
void Write(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// The fixed texts here are quoted literally by the expectations below: the detail in the XML
// messages, the measured value and bound in the terminal recap. The id becomes part of the name,
// so "image.fail" is listed as "image: loads image.fail".
Check CheckOf(Verdict v, const std::string &id) {
  Check c = qvcheck::MakeCheck(id, "SDL_image", "image", "loads " + id);
  c.verdict = v;
  c.measured = "3 px";
  c.bound = "<= 2 px";
  c.detail = "off by 1 px";
  return c;
}

// A plain stack with no driver, command line, board or kernel set. Tests that need one of these
// set it on a copy, which lets them compare output with and without it.
qvcheck::StackInfo Stack() {
  qvcheck::StackInfo s;
  s.runtime = "sdl-1.2.15", s.machine = "x86_64", s.hostname = "here", s.timestamp = "2024-05-01T10:00:00";
  s.data_dir = "/data";
  s.libraries = {{"SDL", "1.2.15 /usr/lib/libSDL-1.2.so.0"}};
  return s;
}

// One screen with a check of every verdict, in order of severity.
std::vector<qvcheck::ScreenResult> EveryVerdict() {
  // The ids come from the verdict words, so a test can find the check for a verdict by building
  // the same string. Being driven by kAllVerdicts, the list grows with it, and the literal counts
  // in the tests below (8 tests, 3 errors and so on) have to follow.
  qvcheck::ScreenResult s;
  s.name = "image", s.seconds = 1.5, s.run_dir = "runs/image";
  for (Verdict v : qvcheck::kAllVerdicts) s.checks.push_back(CheckOf(v, "image." + qvcheck::VerdictWord(v)));
  return {s};
}

// The element results.xml writes in a test case's place, or "" for none.
std::string CaseOf(const std::string &xml, const std::string &name) {
  // The closing quote is part of the search, so a name that merely begins with the wanted one does
  // not match. A case that is not found gives "?", kept apart from "", which is the right answer
  // for a pass or a warning.
  const std::size_t at = xml.find("name=\"image: loads " + name + "\"");
  if (at == std::string::npos) return "?";
  const std::size_t end = xml.find("</testcase>", at);
  const std::string body = xml.substr(at, end - at);
  // The space after each tag name means that only an element with attributes matches. The first
  // kind found is returned, errors before failures before skips.
  for (const char *tag : {"<error ", "<failure ", "<skipped "}) {
    const std::size_t from = body.find(tag);
    // The length runs up to and including the first '>', so a self-closing skip ends in "/>" while
    // a failure or an error, which has a body, ends in ">". A raw '>' inside the message would cut
    // the result short; the fixture's detail has none.
    if (from != std::string::npos) return body.substr(from, body.find('>', from) + 1 - from);
  }
  return "";
}

// One verdict with the exact opening tag expected for it, or "" where the test case should hold no
// such element.
struct JUnitCase {
  Verdict verdict;
  const char *element;  // how results.xml gives it
};

// gtest finds this by argument-dependent lookup and uses it to print the parameter, so a failing
// case is shown by its verdict word instead of raw bytes.
void PrintTo(const JUnitCase &c, std::ostream *os) { *os << qvcheck::VerdictWord(c.verdict); }

// Carries the parameter and no state. The plain TESTs of the same name do not use this class; the
// parameterized cases run under the prefix Verdicts/, so the two groups stay apart in gtest's
// listing.
class ResultsXml : public testing::TestWithParam<JUnitCase> {};

// Renders the whole set each time and looks at one case in it, so an element that lands in a
// neighbour's test case shows up as a mismatch.
TEST_P(ResultsXml, GivesEachVerdictItsElement) {
  const std::string xml = qvcheck::RenderJUnit(EveryVerdict(), Stack(), 2);
  const std::string word = qvcheck::VerdictWord(GetParam().verdict);
  EXPECT_EQ(CaseOf(xml, "image." + word), GetParam().element) << xml;
}

// Written out by hand, unlike EveryVerdict, so a new verdict needs a row here to be tested. A
// warning expects no element because it is reported in the suite's system-out instead, and a
// stated lack differs from a plain skip only by the prefix in its message.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, ResultsXml,
    testing::Values(JUnitCase{Verdict::kPass, ""}, JUnitCase{Verdict::kWarning, ""},
                    JUnitCase{Verdict::kSkip, "<skipped message=\"off by 1 px\"/>"},
                    JUnitCase{Verdict::kNotSupported, "<skipped message=\"not supported: off by 1 px\"/>"},
                    JUnitCase{Verdict::kFail, "<failure type=\"check\" message=\"off by 1 px\">"},
                    JUnitCase{Verdict::kCrash, "<error type=\"crash\" message=\"off by 1 px\">"},
                    JUnitCase{Verdict::kTimeout, "<error type=\"timeout\" message=\"off by 1 px\">"},
                    JUnitCase{Verdict::kError, "<error type=\"error\" message=\"off by 1 px\">"}),
    [](const testing::TestParamInfo<JUnitCase> &info) {
      // gtest takes only letters, digits and underscores in a parameter's name, and a word such as
      // not-supported has a hyphen, so the word goes through TestName first.
      return qv::TestName(qvcheck::VerdictWord(info.param.verdict));
    });

// With one check of each verdict the sums are: 1 failure, 3 errors (crash, timeout, error) and 2
// skips (skip, not supported). The remaining 2 of the 8 are the pass and the warning, which no
// counter shows. The time is the 2 seconds passed in, not the screen's own 1.5.
TEST(ResultsXml, CountsCrashesAndHangsAsErrorsAndStatedLacksAsSkips) {
  const std::string xml = qvcheck::RenderJUnit(EveryVerdict(), Stack(), 2);
  EXPECT_NE(xml.find("<testsuite name=\"quorvet-check.sdl-1.2.15\" tests=\"8\" failures=\"1\" errors=\"3\" "
                     "skipped=\"2\" time=\"2.000\""),
            std::string::npos)
      << xml;
}

// For a CI's history: the same (classname, name) keys on every stack, the
// stack in the suite's name alone; the version, drivers and command line as
// properties; a failure's evidence attached; the warnings counted and shown.
TEST(ResultsXml, KeepsItsKeysAcrossStacksAttachesEvidenceAndShowsWarnings) {
  // Both documents are rendered from this one list, so a difference between their keys can come
  // only from the stack or the render arguments.
  std::vector<qvcheck::ScreenResult> screens = EveryVerdict();
  for (Check &c : screens[0].checks)
    if (c.verdict == Verdict::kFail) c.images = {"runs/image/frame-1.png"};
  // The command holds single quotes on purpose: about.tsv must keep them as they are, while the
  // XML attribute must escape them as &#39;.
  qvcheck::StackInfo compat = Stack();
  compat.runtime = "sdl12-compat-1.2.60", compat.video = "dummy", compat.audio = "pulse";
  compat.command = "quorvet-check --out 'my results'";
  const std::string classic = qvcheck::RenderJUnit(screens, Stack(), 2),
                    xml = qvcheck::RenderJUnit(screens, compat, 2, "quorvet-check", "/abs/out");
  // Cuts each opening tag off before its time attribute, which leaves classname and name.
  // Searching again from at + 1 moves past the tag just found. The result keeps document order, so
  // reordered cases count as a difference too.
  auto keys = [](const std::string &text) {
    std::vector<std::string> found;
    for (std::size_t at = text.find("<testcase "); at != std::string::npos; at = text.find("<testcase ", at + 1))
      found.push_back(text.substr(at, text.find(" time=", at) - at));
    return found;
  };
  // Two empty lists would also be equal; the search for a literal test case further down shows
  // that there was something to compare.
  EXPECT_EQ(keys(classic), keys(xml));
  // about.tsv says the same.
  EXPECT_NE(
      qvcheck::RenderAbout(compat).find("\nquorvet\t" QUORVET_VERSION
                                        "\nvideo\tdummy\naudio\tpulse\ncommand\tquorvet-check --out 'my results'\n"),
      std::string::npos)
      << qvcheck::RenderAbout(compat);
  EXPECT_NE(xml.find("<testcase classname=\"quorvet-check.SDL_image\" name=\"image: loads image.fail\" time=\"0\">"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<testsuite name=\"quorvet-check.sdl12-compat-1.2.60\""), std::string::npos);
  // The time.image property is the screen's name and its 1.5 seconds with three decimals, apart
  // from the 2 seconds of the whole run. The warnings property is 1 because EveryVerdict holds one
  // warning.
  for (const char *property :
       {"<property name=\"quorvet.version\" value=\"" QUORVET_VERSION "\"/>",
        "<property name=\"driver.video\" value=\"dummy\"/>", "<property name=\"driver.audio\" value=\"pulse\"/>",
        "<property name=\"command\" value=\"quorvet-check --out &#39;my results&#39;\"/>",
        "<property name=\"time.image\" value=\"1.500\"/>", "<property name=\"warnings\" value=\"1\"/>"})
    EXPECT_NE(xml.find(property), std::string::npos) << property << "\n" << xml;
  // Later searches start at this case. The image path in the check is relative, and the attachment
  // must show it joined to the output folder given to RenderJUnit.
  const std::size_t failed = xml.find("name=\"image: loads image.fail\"");
  EXPECT_NE(xml.find("[[ATTACHMENT|/abs/out/runs/image/frame-1.png]]</system-out>", failed), std::string::npos) << xml;
  // The search above finds the attachment somewhere after the failing case begins; this one
  // requires the document's first attachment to come before that case ends, so one placed in a
  // later case fails.
  EXPECT_LT(xml.find("[[ATTACHMENT|"), xml.find("</testcase>", failed)) << "attached to another case";
  // The text is matched through to </testsuite>, which pins the warnings to the suite's own output
  // at its very end and not to the output of a test case.
  EXPECT_NE(
      xml.find("    <system-out>1 warnings\nwarning: SDL_image image: loads image.warn: off by 1 px</system-out>\n"
               "  </testsuite>"),
      std::string::npos)
      << xml;
}

// Runs made on a board name it and its kernel; the check's own runs name none.
TEST(ResultsXml, NamesTheBoardAndItsKernelOnlyForRunsMadeOnOne) {
  const std::vector<qvcheck::ScreenResult> screens = EveryVerdict();
  qvcheck::StackInfo board = Stack();
  board.board = "vexpress-a9", board.kernel = "6.1.0-61-armmp";
  // The same checks with and without a board, so the absence of both properties in the first
  // document is tested against their presence in the second.
  const std::string own = qvcheck::RenderJUnit(screens, Stack(), 2), booted = qvcheck::RenderJUnit(screens, board, 2);
  EXPECT_EQ(own.find("<property name=\"board\""), std::string::npos) << own;
  EXPECT_EQ(own.find("<property name=\"kernel\""), std::string::npos) << own;
  // The two properties are matched as one string, so their order and indentation are part of the
  // expectation.
  EXPECT_NE(booted.find("<property name=\"board\" value=\"vexpress-a9\"/>\n"
                        "      <property name=\"kernel\" value=\"6.1.0-61-armmp\"/>"),
            std::string::npos)
      << booted;
}

// A warning is shown on the terminal after the failures, each with the goal
// it missed, as pytest's warnings summary; the summary alone (-q) has none.
TEST(TerminalRecap, ShowsEachWarningAfterTheFailures) {
  qvcheck::Terminal t;
  const std::string recap = qvcheck::FailureRecap(t, EveryVerdict());
  // The leading newline ties the heading to the start of a line, and the count is in the singular
  // for one warning. Each entry gives the library and name, then the detail, then measured value
  // and bound, as CheckOf sets them.
  const std::size_t warnings = recap.find(
      "\n1 warning:\nWARN SDL_image  image: loads image.warn\n      off by 1 px\n"
      "      measured: 3 px; bound: <= 2 px\n");
  ASSERT_NE(warnings, std::string::npos) << recap;
  // If the failures' heading were missing, find would return npos, the largest size, and this
  // would fail as well.
  EXPECT_LT(recap.find("checks did not pass:"), warnings) << recap;
  // The same checks are rendered again, so the empty recap comes from the verbosity and not from a
  // lack of failures.
  t.verbosity = -1;
  EXPECT_EQ(qvcheck::FailureRecap(t, EveryVerdict()), "");
}

// Every verdict written to checks.tsv by WriteResults reads back as itself,
// with the rest of its check.
TEST(ChecksTable, ReadsBackEveryVerdictAsWritten) {
  const std::string out = Folder("table");
  ASSERT_FALSE(out.empty());
  std::string error;
  ASSERT_TRUE(qvcheck::WriteResults(out, EveryVerdict(), Stack(), {}, error)) << error;
  // The table has to pass the validator as well as the reader, so a file that ReadTable would
  // accept but ValidTable would refuse still fails here.
  ASSERT_TRUE(qvcheck::ValidTable(out + "/checks.tsv", error)) << error;
  std::vector<Check> read;
  ASSERT_TRUE(qvcheck::ReadTable(out + "/checks.tsv", read, error)) << error;
  // An ASSERT, because the loop below uses the row number as an index into kAllVerdicts; a surplus
  // row would read past its end. The comparison by index also requires the rows to keep the order
  // in which the checks were given.
  ASSERT_EQ(read.size(), std::size(qvcheck::kAllVerdicts)) << qv::ReadFile(out + "/checks.tsv");
  for (std::size_t i = 0; i < read.size(); ++i) {
    const Verdict v = qvcheck::kAllVerdicts[i];
    EXPECT_EQ(read[i].verdict, v) << qvcheck::VerdictWord(v);
    EXPECT_EQ(read[i].id, "image." + qvcheck::VerdictWord(v));
    EXPECT_EQ(read[i].measured, "3 px");
    EXPECT_EQ(read[i].detail, "off by 1 px");
  }
  fs::remove_all(out);
}

// Each file whole and none half-written, written again over the last; the
// timing sheet only when given, the tool's rows in about.tsv.
TEST(WriteResults, WritesEveryFileWholeAgainAndAgain) {
  // Writes one screen without a timing sheet, then two screens with one, into the same folder. The
  // second output differs from the first in each rendered file, so stale content or a leftover
  // would show.
  const std::string out = Folder("write");
  ASSERT_FALSE(out.empty());
  qvcheck::ResultsExtras extras;
  // The 4 seconds and the tool's name and title come back below as arguments to RenderJUnit and
  // RenderHtml, which is how the test shows that WriteResults passes them on.
  extras.tool = "quorvet-bench", extras.title = "quorvet bench", extras.notes = {"a note"}, extras.seconds = 4;
  extras.about = {{"form", "short"}};
  std::vector<qvcheck::ScreenResult> results = EveryVerdict();
  std::string error;
  ASSERT_TRUE(qvcheck::WriteResults(out, {results[0]}, Stack(), extras, error)) << error;
  EXPECT_FALSE(fs::exists(out + "/timing.txt"));
  // The second screen is a copy under another name and its checks keep their ids, so repeated ids
  // must not make WriteResults fail.
  results.push_back(results[0]);
  results[1].name = "font";
  extras.timing_sheet = "total_ms 4000\n";
  ASSERT_TRUE(qvcheck::WriteResults(out, results, Stack(), extras, error)) << error;
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
  // directory_iterator gives entries in no specified order, so the names are sorted before they
  // are compared. The list must match exactly, so a temporary file left in the folder fails the
  // test.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"about.tsv", "checks.tsv", "report.html", "results.xml", "timing.txt"}));
  EXPECT_EQ(qv::ReadFile(out + "/timing.txt"), "total_ms 4000\n");
  // The file must equal the renderer's output byte for byte, so what the other tests show of
  // RenderJUnit's text holds for the file on disk as well.
  EXPECT_EQ(qv::ReadFile(out + "/results.xml"), qvcheck::RenderJUnit(results, Stack(), 4, "quorvet-bench"));
  EXPECT_EQ(qv::ReadFile(out + "/report.html"), qvcheck::RenderHtml(results, Stack(), {"a note"}, 4, "quorvet bench"));
  const std::string about = qv::ReadFile(out + "/about.tsv");
  // The extra rows follow the stack's own as key, tab, value: {"form", "short"} becomes
  // "form\tshort".
  EXPECT_EQ(about, qvcheck::RenderAbout(Stack()) + "form\tshort\n");
  fs::remove_all(out);

  // A folder that is not there: named with the cause, nothing written.
  EXPECT_FALSE(qvcheck::WriteResults(out, results, Stack(), extras, error));
  // The folder was removed just above, so opening a file in it fails with the system's message for
  // a missing path. The error must name the folder, and the next check shows that WriteResults did
  // not create it.
  EXPECT_NE(error.find(out + ": No such file or directory"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(out));
}

// The summary table counts each verdict apart: a crash, a hang and a stated
// lack are not folded into the errors and skips.
TEST(ReportHtml, CountsEachVerdictInItsOwnColumn) {
  // Each verdict occurs once, so each count in the total row must be 1; a crash folded into the
  // errors would give a 2 and a 0. The header is matched as a whole because it says which column
  // each 1 belongs to.
  const std::string html = qvcheck::RenderHtml(EveryVerdict(), Stack(), {}, 2);
  EXPECT_NE(html.find("<tr><th>library</th><th>pass</th><th>not supported</th><th>skip</th><th>warning</th>"
                      "<th>fail</th><th>crash</th><th>timeout</th><th>error</th></tr>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<tr><th>all</th><th>1</th><th>1</th><th>1</th><th>1</th><th>1</th><th>1</th><th>1</th>"
                      "<th>1</th></tr>"),
            std::string::npos)
      << html;
  // The counts are also given as data attributes, which a script can read without parsing the
  // table.
  for (const char *data : {"data-not-supported=\"1\"", "data-crash=\"1\"", "data-timeout=\"1\"", "data-error=\"1\""})
    EXPECT_NE(html.find(data), std::string::npos) << data;
}

// Two check folders as --compare reads them: checks.tsv and about.tsv.
constexpr const char *kHeader =
    "library\tscreen\tname\tverdict\tmeasured\tbound\tdetail\tid\tclock\tnoise\tnoise_floor\tworse\n";

// Two rows: one with the verdict under test and one that is the same in both folders, so the
// headings in the output must count exactly 1. Each row has the header's twelve fields; the run of
// tabs after the id stands for an empty clock, noise, noise_floor and worse.
std::string FixtureFolder(const char *what, const std::string &verdict) {
  const std::string dir = Folder(what);
  Write(dir + "/checks.tsv", std::string(kHeader) + "SDL_image\timage\tloads the picture\t" + verdict +
                                 "\t-\tthe run ends\tthe run " + verdict + "\timage.loads\t\t\t\t\n" +
                                 "SDL\tstack\tversion\tpass\t1.2.15\t1.2.15\t\tstack.version\t\t\t\t\n");
  Write(dir + "/about.tsv", "runtime\tsdl-1.2.15\nmachine\tx86_64\n");
  return dir;
}

// A change of one check from folder A to folder B, with the exit status and the heading, including
// its count, that it must produce.
struct CompareCase {
  const char *before, *after;
  int status;           // 1: a regression
  const char *section;  // where the check is listed
};

void PrintTo(const CompareCase &c, std::ostream *os) { *os << c.before << " to " << c.after; }

class CompareFolders : public testing::TestWithParam<CompareCase> {};

// Runs the real comparison on two folders that differ in one verdict and checks the status, the
// heading, and the lines for A and B.
TEST_P(CompareFolders, ReportsAChangeOfSeverity) {
  const CompareCase &c = GetParam();
  const std::string a = FixtureFolder("a", c.before), b = FixtureFolder("b", c.after);
  // Compare prints its report to stdout. gtest allows one capture at a time, so each capture must
  // be ended by GetCapturedStdout before the next begins.
  testing::internal::CaptureStdout();
  const int status = qvcheck::Compare({a, b}, false);
  const std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, c.status) << shown;
  // The searches for the check start from its heading, so a mention of it earlier in the output
  // does not count.
  const std::size_t section = shown.find(c.section);
  ASSERT_NE(section, std::string::npos) << shown;
  EXPECT_NE(shown.find("SDL_image image: loads the picture:\n      A: " + std::string(c.before), section),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("      B: " + std::string(c.after), section), std::string::npos) << shown;
  fs::remove_all(a), fs::remove_all(b);
}

// Severity rises from crash to timeout to error, so crash to timeout is a regression and the
// reverse is a fix. Moving to skip or not-supported counts as not judged and moving from pass to
// warn as another change, all with status 0, while skip to fail is a regression although nothing
// had passed before.
INSTANTIATE_TEST_SUITE_P(Changes, CompareFolders,
                         testing::Values(CompareCase{"crash", "timeout", 1, "regressions, worse in B (1):"},
                                         CompareCase{"timeout", "crash", 0, "fixes, better in B (1):"},
                                         CompareCase{"not-supported", "crash", 1, "regressions, worse in B (1):"},
                                         CompareCase{"timeout", "error", 1, "regressions, worse in B (1):"},
                                         CompareCase{"skip", "not-supported", 0, "not judged in B (1):"},
                                         CompareCase{"pass", "skip", 0, "not judged in B (1):"},
                                         CompareCase{"pass", "warn", 0, "other changes of verdict, no failure (1):"},
                                         CompareCase{"skip", "fail", 1, "regressions, worse in B (1):"}),
                         [](const testing::TestParamInfo<CompareCase> &info) {
                           return qv::TestName(std::string(info.param.before) + " to " + info.param.after);
                         });

// Two runs of one stack with one known fault, a crash that took the rest of
// its screen, a figure on the wall clock and a level that moved by its last
// digit: only what is neither expected nor a consequence gates, and the
// matrix counts as the pair does.
TEST(CompareFolders, GatesOnlyOnFailuresNeitherExpectedNorConsequences) {
  // Builds a folder from complete rows of twelve tab-separated fields. Both folders get the same
  // about.tsv, so the runs differ in their checks alone.
  auto folder = [](const char *what, const std::vector<std::string> &rows) {
    const std::string dir = Folder(what);
    std::string table = kHeader;
    for (const std::string &r : rows) table += r + "\n";
    Write(dir + "/checks.tsv", table);
    Write(dir + "/about.tsv", "runtime\tsdl12-compat-1.2.60\nmachine\tx86_64\n");
    return dir;
  };
  // The passing run. The redraw rate and the wav speed have "wall" in the clock column, which
  // marks figures that a busy machine can move.
  const std::string a = folder("gate-a", {"run\tmp3\tthe run ends\tpass\tended\t\t\tmp3.run\t\t\t\t",
                                          "SDL_mixer\tmp3\tpitch\tpass\t1.0000\t\t\tmp3.pitch\t\t\t\t",
                                          "SDL\tmp3\tredraw rate\tpass\t900 frames/s\t\t\tmp3.redraw\twall\t\t\t",
                                          "SDL_mixer\twav\tkeeps up\tpass\t1.13 x\t\t\twav.speed\twall\t\t\t",
                                          "SDL_mixer\togg\tlevel\tpass\t-0.00 dB\t\t\togg.level\t\t\t\t",
                                          "SDL\timage\tblit\tpass\t0 wrong\t\t\timage.blit\t\t\t\t"});
  // Against the first run: mp3.run crashes and image.blit fails, the two real regressions.
  // mp3.pitch is skipped and mp3.redraw has no row, both because their screen stopped. wav.speed
  // fails on the wall clock, and ogg.level moves from -0.00 to -0.01 dB with its verdict
  // unchanged.
  const std::string b = folder("gate-b", {"run\tmp3\tthe run ends\tcrash\tsignal 6\t\tkilled\tmp3.run\t\t\t\t",
                                          "SDL_mixer\tmp3\tpitch\tskip\t\t\tnot judged\tmp3.pitch\t\t\t\t",
                                          "SDL_mixer\twav\tkeeps up\tfail\t0.68 x\t\tslow\twav.speed\twall\t\t\t",
                                          "SDL_mixer\togg\tlevel\tpass\t-0.01 dB\t\t\togg.level\t\t\t\t",
                                          "SDL\timage\tblit\tfail\t1 wrong\t\tkeyed\timage.blit\t\t\t\t"});
  // Kept inside the first folder, so it is removed together with it.
  const std::string base = a + "/baseline";
  Write(base, "# known faults\nmp3.run crash the decoder writes past its buffer\n");
  // The cases go from no baseline with 2 regressions, to the crash expected with 1 left, to none
  // left once image.blit is listed too, as a flake or as an expected fail. An entry for a check
  // that B lacks is reported but leaves the status at 0.
  struct Case {
    const char *file;  // the baseline's text, or null for none
    int status;
    std::vector<const char *> shown;
  } cases[] = {
      {nullptr,
       1,
       {"regressions, worse in B (2):\n- run mp3: the run ends:", "- SDL image: blit:",
        "not judged in B after its screen's run stopped (mp3), consequences of that, not regressions (2):\n"
        "  SDL_mixer mp3: pitch: pass [1.0000] | skip\n  SDL mp3: redraw rate: pass [900 frames/s] | (absent)",
        "verdicts on the wall clock that changed (a busy machine moves them), not regressions (1):",
        "2 regressions, 0 fixes", "0 figures moved"}},
      {"mp3.run crash the decoder writes past its buffer\n",
       1,
       {"regressions, worse in B (1):\n- SDL image: blit:",
        "expected failures, as the baseline has them (1):\n"
        "~ run mp3: the run ends:",
        "      expected: crash, the decoder writes past its buffer"}},
      {"mp3.run crash the decoder writes past its buffer\nimage.blit flake blends by one unit now and then\n",
       0,
       {"flakes, as the baseline has them (any verdict) (1):\n~ SDL image: blit:", "0 regressions, 0 fixes"}},
      {"mp3.run crash the decoder\nimage.blit fail the key\nogg.gone error no such check\n",
       0,
       {"the baseline lists 1 checks B does not have: ogg.gone"}},
  };
  for (const Case &c : cases) {
    qvcheck::Baseline baseline;
    std::string error;
    if (c.file != nullptr) {
      Write(base, c.file);
      ASSERT_TRUE(qvcheck::ReadBaseline(base, baseline, error)) << error;
    }
    // Null means that no baseline was given, so the first case runs Compare as it is called
    // without one.
    const qvcheck::Baseline *given = c.file ? &baseline : nullptr;
    testing::internal::CaptureStdout();
    const int status = qvcheck::Compare({a, b}, false, given);
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status) << shown;
    for (const char *said : c.shown) EXPECT_NE(shown.find(said), std::string::npos) << said << "\n" << shown;
    EXPECT_EQ(shown.find("100%"), std::string::npos) << "a share of -0.00 dB:\n" << shown;
    testing::internal::CaptureStdout();
    // Three folders give the matrix in place of the pair report. The third is the first again, so
    // it adds no regression and the status must match the pair's.
    EXPECT_EQ(qvcheck::Compare({a, b, a}, false, given), c.status);
    const std::string matrix = testing::internal::GetCapturedStdout();
    // The status is 0 or 1 and not a count, so the case without a baseline needs its 2 spelled
    // out. In the other cases the number of regressions happens to equal the status: 1, 0 and 0.
    EXPECT_NE(matrix.find(std::to_string(c.file == nullptr ? 2 : c.status) + " regressions against [1]"),
              std::string::npos)
        << matrix;
  }
  // A baseline that is not one is refused with its line.
  const struct {
    const char *text, *says;
  } wrong[] = {{"mp3.run crash\n", ":1: mp3.run has no cause"},
               {"mp3.run pass it passes\n", ":1: mp3.run: 'pass' is not a failing verdict"},
               {"# a\nmp3.run crash x\nmp3.run fail y\n", ":3: mp3.run is listed twice (first on line 2)"}};
  for (const auto &w : wrong) {
    Write(base, w.text);
    qvcheck::Baseline baseline;
    std::string error;
    EXPECT_FALSE(qvcheck::ReadBaseline(base, baseline, error)) << w.text;
    EXPECT_NE(error.find(w.says), std::string::npos) << error;
  }
  fs::remove_all(a), fs::remove_all(b);
}

// Three folders: each verdict word in a column of its own, however long.
TEST(CompareFolders, TheMatrixFitsEveryVerdictWord) {
  // The first folder is the reference, so its not-supported carries no mark, while timeout and
  // crash both rank worse and get a '!'.
  const std::string a = FixtureFolder("a", "not-supported"), b = FixtureFolder("b", "timeout"),
                    c = FixtureFolder("c", "crash");
  testing::internal::CaptureStdout();
  const int status = qvcheck::Compare({a, b, c}, false);
  const std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1) << shown;
  // The columns are 15 characters wide: not-supported is 13 and two spaces, timeout! is 8 and
  // seven. The last one has a further space before the check's name, and the header row below
  // lines up with it.
  EXPECT_NE(shown.find("\nnot-supported  timeout!       crash!          SDL_image image: loads the picture\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("\n[1]            [2]            [3]             check\n"), std::string::npos) << shown;
  // One check that is worse in two folders counts as 2 regressions.
  EXPECT_NE(shown.find("2 regressions against [1] (marked !)"), std::string::npos) << shown;
  fs::remove_all(a), fs::remove_all(b), fs::remove_all(c);
}

// Check folders of several architectures: a column each, named by its architecture (and runtime where
// they differ), the checks that regressed against the first above the other differences, and the same
// matrix as a page.
struct ArchFolder {
  // The last two are verdict words, for image.loads and image.keyed. The architecture also serves
  // as the machine, as part of the folder's name and in the detail text, which lets the page test
  // tell whose detail a cell shows.
  const char *arch, *order, *runtime, *loads, *keyed;
};

// The colour key row is written before the picture row on purpose: the regression is in the second
// one, so a matrix that kept the file's order would list it too late.
std::string ArchFixture(const ArchFolder &f) {
  const std::string dir = Folder(f.arch);
  Write(dir + "/checks.tsv", std::string(kHeader) + "SDL\timage\tcolour key\t" + f.keyed +
                                 "\t-\t-\t\timage.keyed\t\t\t\t\n" + "SDL_image\timage\tloads the picture\t" + f.loads +
                                 "\t-\t-\tdetail of " + f.arch + "\timage.loads\t\t\t\t\n" +
                                 "SDL\tstack\tversion\tpass\t1.2.15\t1.2.15\t\tstack.version\t\t\t\t\n");
  Write(dir + "/about.tsv", std::string("runtime\t") + f.runtime + "\nmachine\t" + f.arch + "\narchitecture\t" +
                                f.arch + "\nbyte-order\t" + f.order + "\n");
  return dir;
}

TEST(CompareFolders, TheMatrixNamesItsColumnsByArchitectureAndPutsRegressionsFirst) {
  // image.keyed goes from skip to pass, a difference but no regression; image.loads fails on s390x
  // alone, the one regression; stack.version is the same in all three and must appear only in a
  // count.
  const std::vector<ArchFolder> given = {{"x86_64", "little-endian", "sdl-1.2.15", "pass", "skip"},
                                         {"armhf", "little-endian", "sdl-1.2.15", "pass", "pass"},
                                         {"s390x", "big-endian", "sdl-1.2.15", "fail", "pass"}};
  std::vector<std::string> folders;
  for (const ArchFolder &f : given) folders.push_back(ArchFixture(f));
  // The page gets a folder of its own, apart from those compared, and is removed at the end
  // through its parent path.
  const std::string page = Folder("page") + "/matrix.html";
  testing::internal::CaptureStdout();
  const int status = qvcheck::Compare(folders, false, nullptr, page);
  const std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1) << shown;
  // The three runtimes are the same, so the column names leave them out.
  EXPECT_NE(shown.find("\nx86_64 armhf  s390x   check\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("s390x (s390x, big-endian)"), std::string::npos) << shown;
  // The regression (image.loads, second in the folders) is listed before the other difference.
  const std::size_t regression = shown.find("pass   pass   fail!   SDL_image image: loads the picture");
  const std::size_t other = shown.find("skip   pass   pass    SDL image: colour key");
  // Both positions are asserted first, since npos would make the order checks below meaningless.
  ASSERT_NE(regression, std::string::npos) << shown;
  ASSERT_NE(other, std::string::npos) << shown;
  EXPECT_LT(shown.find("regressions against [1]:"), regression) << shown;
  EXPECT_LT(regression, shown.find("other differences:")) << shown;
  EXPECT_LT(shown.find("other differences:"), other) << shown;
  EXPECT_NE(shown.find("1 regressions against [1]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("1 checks the same in every folder"), std::string::npos) << shown;

  const std::string html = qv::ReadFile(page);
  for (const char *column : {"x86_64", "armhf", "s390x"})
    EXPECT_NE(html.find("<th data-column=\"" + std::string(column) + "\">"), std::string::npos) << column << html;
  EXPECT_NE(html.find("big-endian"), std::string::npos) << html;
  const std::size_t row = html.find("<tr data-id=\"image.loads\" data-regression=\"1\">");
  ASSERT_NE(row, std::string::npos) << html;
  EXPECT_LT(row, html.find("<tr data-id=\"image.keyed\">")) << html;
  // The cell gives the verdict plainly in data-verdict and puts the mark in its text and class,
  // with the detail of that column's folder in its title.
  EXPECT_NE(
      html.find("<td class=\"fail regressed\" data-verdict=\"fail\" title=\"-; detail of s390x\">fail!</td>", row),
      std::string::npos)
      << html;
  EXPECT_EQ(html.find("stack.version"), std::string::npos) << "a check the same everywhere is no row";
  EXPECT_NE(html.find("1 regressions against the first, x86_64 (marked !), 0 expected by the baseline (*)"),
            std::string::npos)
      << html;

  // The same failure expected by a baseline: marked '*' on the terminal and on the page, and no regression.
  qvcheck::Baseline baseline;
  // The entry names the verdict that s390x really has, fail, so the failure counts as expected.
  // The same folders and page path are used again, which shows that the old page is replaced.
  baseline["image.loads"] = {"fail", "big-endian pixels", 1};
  testing::internal::CaptureStdout();
  EXPECT_EQ(qvcheck::Compare(folders, false, &baseline, page), 0);
  const std::string expected = testing::internal::GetCapturedStdout();
  EXPECT_NE(expected.find("pass   pass   fail*   SDL_image image: loads the picture"), std::string::npos) << expected;
  EXPECT_NE(expected.find("0 regressions against [1] (marked !), 1 expected by the baseline (*)"), std::string::npos)
      << expected;
  const std::string expected_html = qv::ReadFile(page);
  EXPECT_NE(
      expected_html.find("<td class=\"fail expected\" data-verdict=\"fail\" title=\"-; detail of s390x\">fail*</td>"),
      std::string::npos)
      << expected_html;
  EXPECT_NE(expected_html.find("0 regressions against the first, x86_64 (marked !), 1 expected by the baseline (*)"),
            std::string::npos)
      << expected_html;
  // With its one regression expected, the page must not carry the attribute on any row.
  EXPECT_EQ(expected_html.find("data-regression"), std::string::npos) << expected_html;
  for (const std::string &f : folders) fs::remove_all(f);
  fs::remove_all(fs::path(page).parent_path());
}

// Both runtimes on one architecture: the columns say which runtime each is.
TEST(CompareFolders, TheMatrixNamesTheRuntimeWhereTheFoldersDiffer) {
  const std::string a = ArchFixture({"arm64", "little-endian", "sdl-1.2.15", "pass", "pass"});
  // Folder is used here for its unique names. The empty folders are removed, and fs::copy makes
  // them again with the files of the first.
  const std::string b = Folder("b"), c = Folder("c");
  fs::remove_all(b), fs::remove_all(c);
  fs::copy(a, b), fs::copy(a, c);
  // Only about.tsv changes, so the three folders hold identical checks. The machine reads aarch64
  // where the architecture reads arm64, and the column must be named by the architecture.
  Write(b + "/about.tsv",
        "runtime\tsdl12-compat-1.2.60\nmachine\taarch64\narchitecture\tarm64\nbyte-order\tlittle-endian\n");
  Write(c + "/about.tsv", "runtime\tsdl-1.2.15\nmachine\tx86_64\narchitecture\tx86_64\nbyte-order\tlittle-endian\n");
  testing::internal::CaptureStdout();
  qvcheck::Compare({a, b, c}, true);
  const std::string shown = testing::internal::GetCapturedStdout();
  // sdl-1.2.15 is shown as classic and sdl12-compat-1.2.60 as compat. The runtime is added to each
  // column once the folders differ in it, x86_64 included, although that architecture occurs only
  // once.
  EXPECT_NE(shown.find("\narm64 classic  arm64 compat   x86_64 classic  check\n"), std::string::npos) << shown;
  fs::remove_all(a), fs::remove_all(b), fs::remove_all(c);
}

}  // namespace
