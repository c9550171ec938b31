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

#include "results/compare.h"
#include "results/html.h"
#include "results/junit.h"
#include "results/table.h"
#include "results/write.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using qvcheck::Check;
using qvcheck::Verdict;

std::string Folder(const char *what) {
  std::string pattern = std::string("/tmp/quorvet-results-") + what + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  return mkdtemp(name.data()) == nullptr ? "" : name.data();
}

void Write(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

Check CheckOf(Verdict v, const std::string &id) {
  Check c = qvcheck::MakeCheck(id, "SDL_image", "image", "loads " + id);
  c.verdict = v;
  c.measured = "3 px";
  c.bound = "<= 2 px";
  c.detail = "off by 1 px";
  return c;
}

qvcheck::StackInfo Stack() {
  qvcheck::StackInfo s;
  s.runtime = "sdl-1.2.15", s.machine = "x86_64", s.hostname = "here", s.timestamp = "2024-05-01T10:00:00";
  s.data_dir = "/data";
  s.libraries = {{"SDL", "1.2.15 /usr/lib/libSDL-1.2.so.0"}};
  return s;
}

// One screen with a check of every verdict, in order of severity.
std::vector<qvcheck::ScreenResult> EveryVerdict() {
  qvcheck::ScreenResult s;
  s.name = "image", s.seconds = 1.5, s.run_dir = "runs/image";
  for (Verdict v : qvcheck::kAllVerdicts) s.checks.push_back(CheckOf(v, "image." + qvcheck::VerdictWord(v)));
  return {s};
}

// The element results.xml writes in a test case's place, or "" for none.
std::string CaseOf(const std::string &xml, const std::string &name) {
  const std::size_t at = xml.find("name=\"image: loads " + name + "\"");
  if (at == std::string::npos) return "?";
  const std::size_t end = xml.find("</testcase>", at);
  const std::string body = xml.substr(at, end - at);
  for (const char *tag : {"<error ", "<failure ", "<skipped "}) {
    const std::size_t from = body.find(tag);
    if (from != std::string::npos) return body.substr(from, body.find('>', from) + 1 - from);
  }
  return "";
}

struct JUnitCase {
  Verdict verdict;
  const char *element;  // how results.xml gives it
};

void PrintTo(const JUnitCase &c, std::ostream *os) { *os << qvcheck::VerdictWord(c.verdict); }

class ResultsXml : public testing::TestWithParam<JUnitCase> {};

TEST_P(ResultsXml, GivesEachVerdictItsElement) {
  const std::string xml = qvcheck::RenderJUnit(EveryVerdict(), Stack(), 2);
  const std::string word = qvcheck::VerdictWord(GetParam().verdict);
  EXPECT_EQ(CaseOf(xml, "image." + word), GetParam().element) << xml;
}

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
      return qv::TestName(qvcheck::VerdictWord(info.param.verdict));
    });

TEST(ResultsXml, CountsCrashesAndHangsAsErrorsAndStatedLacksAsSkips) {
  const std::string xml = qvcheck::RenderJUnit(EveryVerdict(), Stack(), 2);
  EXPECT_NE(xml.find("<testsuite name=\"quorvet-check.sdl-1.2.15\" tests=\"8\" failures=\"1\" errors=\"3\" "
                     "skipped=\"2\" time=\"2.000\""),
            std::string::npos)
      << xml;
}

// Every verdict written to checks.tsv by WriteResults reads back as itself,
// with the rest of its check.
TEST(ChecksTable, ReadsBackEveryVerdictAsWritten) {
  const std::string out = Folder("table");
  ASSERT_FALSE(out.empty());
  std::string error;
  ASSERT_TRUE(qvcheck::WriteResults(out, EveryVerdict(), Stack(), {}, error)) << error;
  ASSERT_TRUE(qvcheck::ValidTable(out + "/checks.tsv", error)) << error;
  std::vector<Check> read;
  ASSERT_TRUE(qvcheck::ReadTable(out + "/checks.tsv", read, error)) << error;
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
  const std::string out = Folder("write");
  ASSERT_FALSE(out.empty());
  qvcheck::ResultsExtras extras;
  extras.tool = "quorvet-bench", extras.title = "quorvet bench", extras.notes = {"a note"}, extras.seconds = 4;
  extras.about = {{"form", "short"}};
  std::vector<qvcheck::ScreenResult> results = EveryVerdict();
  std::string error;
  ASSERT_TRUE(qvcheck::WriteResults(out, {results[0]}, Stack(), extras, error)) << error;
  EXPECT_FALSE(fs::exists(out + "/timing.txt"));
  results.push_back(results[0]);
  results[1].name = "font";
  extras.timing_sheet = "total_ms 4000\n";
  ASSERT_TRUE(qvcheck::WriteResults(out, results, Stack(), extras, error)) << error;
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"about.tsv", "checks.tsv", "report.html", "results.xml", "timing.txt"}));
  EXPECT_EQ(qv::ReadFile(out + "/timing.txt"), "total_ms 4000\n");
  EXPECT_EQ(qv::ReadFile(out + "/results.xml"), qvcheck::RenderJUnit(results, Stack(), 4, "quorvet-bench"));
  EXPECT_EQ(qv::ReadFile(out + "/report.html"), qvcheck::RenderHtml(results, Stack(), {"a note"}, 4, "quorvet bench"));
  const std::string about = qv::ReadFile(out + "/about.tsv");
  EXPECT_EQ(about, qvcheck::RenderAbout(Stack()) + "form\tshort\n");
  fs::remove_all(out);

  // A folder that is not there: named with the cause, nothing written.
  EXPECT_FALSE(qvcheck::WriteResults(out, results, Stack(), extras, error));
  EXPECT_NE(error.find(out + ": No such file or directory"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(out));
}

// The summary table counts each verdict apart: a crash, a hang and a stated
// lack are not folded into the errors and skips.
TEST(ReportHtml, CountsEachVerdictInItsOwnColumn) {
  const std::string html = qvcheck::RenderHtml(EveryVerdict(), Stack(), {}, 2);
  EXPECT_NE(html.find("<tr><th>library</th><th>pass</th><th>not supported</th><th>skip</th><th>warning</th>"
                      "<th>fail</th><th>crash</th><th>timeout</th><th>error</th></tr>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<tr><th>all</th><th>1</th><th>1</th><th>1</th><th>1</th><th>1</th><th>1</th><th>1</th>"
                      "<th>1</th></tr>"),
            std::string::npos)
      << html;
  for (const char *data : {"data-not-supported=\"1\"", "data-crash=\"1\"", "data-timeout=\"1\"", "data-error=\"1\""})
    EXPECT_NE(html.find(data), std::string::npos) << data;
}

// Two check folders as --compare reads them: checks.tsv and about.tsv.
constexpr const char *kHeader =
    "library\tscreen\tname\tverdict\tmeasured\tbound\tdetail\tid\tclock\tnoise\tnoise_floor\tworse\n";

std::string FixtureFolder(const char *what, const std::string &verdict) {
  const std::string dir = Folder(what);
  Write(dir + "/checks.tsv", std::string(kHeader) + "SDL_image\timage\tloads the picture\t" + verdict +
                                 "\t-\tthe run ends\tthe run " + verdict + "\timage.loads\t\t\t\t\n" +
                                 "SDL\tstack\tversion\tpass\t1.2.15\t1.2.15\t\tstack.version\t\t\t\t\n");
  Write(dir + "/about.tsv", "runtime\tsdl-1.2.15\nmachine\tx86_64\n");
  return dir;
}

struct CompareCase {
  const char *before, *after;
  int status;           // 1: a regression
  const char *section;  // where the check is listed
};

void PrintTo(const CompareCase &c, std::ostream *os) { *os << c.before << " to " << c.after; }

class CompareFolders : public testing::TestWithParam<CompareCase> {};

TEST_P(CompareFolders, ReportsAChangeOfSeverity) {
  const CompareCase &c = GetParam();
  const std::string a = FixtureFolder("a", c.before), b = FixtureFolder("b", c.after);
  testing::internal::CaptureStdout();
  const int status = qvcheck::Compare({a, b}, false);
  const std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, c.status) << shown;
  const std::size_t section = shown.find(c.section);
  ASSERT_NE(section, std::string::npos) << shown;
  EXPECT_NE(shown.find("SDL_image image: loads the picture:\n      A: " + std::string(c.before), section),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("      B: " + std::string(c.after), section), std::string::npos) << shown;
  fs::remove_all(a), fs::remove_all(b);
}

INSTANTIATE_TEST_SUITE_P(Changes, CompareFolders,
                         testing::Values(CompareCase{"crash", "timeout", 1, "regressions, worse in B (1):"},
                                         CompareCase{"timeout", "crash", 0, "fixes, better in B (1):"},
                                         CompareCase{"not-supported", "crash", 1, "regressions, worse in B (1):"},
                                         CompareCase{"timeout", "error", 1, "regressions, worse in B (1):"},
                                         CompareCase{"skip", "not-supported", 0, "fixes, better in B (1):"}),
                         [](const testing::TestParamInfo<CompareCase> &info) {
                           return qv::TestName(std::string(info.param.before) + " to " + info.param.after);
                         });

// Three folders: each verdict word in a column of its own, however long.
TEST(CompareFolders, TheMatrixFitsEveryVerdictWord) {
  const std::string a = FixtureFolder("a", "not-supported"), b = FixtureFolder("b", "timeout"),
                    c = FixtureFolder("c", "crash");
  testing::internal::CaptureStdout();
  const int status = qvcheck::Compare({a, b, c}, false);
  const std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1) << shown;
  EXPECT_NE(shown.find("\nnot-supported timeout       crash          SDL_image image: loads the picture\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("\n[1]           [2]           [3]            check\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("2 regressions against [1]"), std::string::npos) << shown;
  fs::remove_all(a), fs::remove_all(b), fs::remove_all(c);
}

// Check folders of several architectures: a column each, named by its architecture (and runtime where
// they differ), the checks that regressed against the first above the other differences, and the same
// matrix as a page.
struct ArchFolder {
  const char *arch, *order, *runtime, *loads, *keyed;
};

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
  const std::vector<ArchFolder> given = {{"x86_64", "little-endian", "sdl-1.2.15", "pass", "skip"},
                                         {"armhf", "little-endian", "sdl-1.2.15", "pass", "pass"},
                                         {"s390x", "big-endian", "sdl-1.2.15", "fail", "pass"}};
  std::vector<std::string> folders;
  for (const ArchFolder &f : given) folders.push_back(ArchFixture(f));
  const std::string page = Folder("page") + "/matrix.html";
  testing::internal::CaptureStdout();
  const int status = qvcheck::Compare(folders, false, page);
  const std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1) << shown;
  EXPECT_NE(shown.find("\nx86_64 armhf  s390x   check\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("s390x (s390x, big-endian)"), std::string::npos) << shown;
  // The regression (image.loads, second in the folders) is listed before the other difference.
  const std::size_t regression = shown.find("pass   pass   fail    SDL_image image: loads the picture");
  const std::size_t other = shown.find("skip   pass   pass    SDL image: colour key");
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
  EXPECT_NE(html.find("<td class=\"fail regressed\" data-verdict=\"fail\" title=\"-; detail of s390x\">fail</td>", row),
            std::string::npos)
      << html;
  EXPECT_EQ(html.find("stack.version"), std::string::npos) << "a check the same everywhere is no row";
  for (const std::string &f : folders) fs::remove_all(f);
  fs::remove_all(fs::path(page).parent_path());
}

// Both runtimes on one architecture: the columns say which runtime each is.
TEST(CompareFolders, TheMatrixNamesTheRuntimeWhereTheFoldersDiffer) {
  const std::string a = ArchFixture({"arm64", "little-endian", "sdl-1.2.15", "pass", "pass"});
  const std::string b = Folder("b"), c = Folder("c");
  fs::remove_all(b), fs::remove_all(c);
  fs::copy(a, b), fs::copy(a, c);
  Write(b + "/about.tsv",
        "runtime\tsdl12-compat-1.2.60\nmachine\taarch64\narchitecture\tarm64\nbyte-order\tlittle-endian\n");
  Write(c + "/about.tsv", "runtime\tsdl-1.2.15\nmachine\tx86_64\narchitecture\tx86_64\nbyte-order\tlittle-endian\n");
  testing::internal::CaptureStdout();
  qvcheck::Compare({a, b, c}, true);
  const std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_NE(shown.find("\narm64 classic  arm64 compat   x86_64 classic  check\n"), std::string::npos) << shown;
  fs::remove_all(a), fs::remove_all(b), fs::remove_all(c);
}

}  // namespace
