// --compare: changes between two check folders by severity, figures that
// moved, and the matrix of three folders or more.
#include "results/compare.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "results/compare_html.h"
#include "results/numbers.h"
#include "results/shared.h"
#include "results/table.h"
#include "results/terminal.h"

namespace qvcheck {
namespace {

using namespace shared;

constexpr double kMovedFraction = 0.25;  // a figure moved when it changed by more than this share

struct Side {
  std::string folder, label;
  std::vector<Check> checks;
  std::map<std::string, const Check *> by_key;
};

bool ReadSide(const std::string &folder, CompareSide &side, std::string &error) {
  side.folder = folder;
  if (!ReadTable(folder + "/checks.tsv", side.checks, error)) return false;
  std::map<std::string, std::string> about;
  std::ifstream in(folder + "/about.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::size_t tab = line.find('\t');
    if (tab != std::string::npos) about.emplace(line.substr(0, tab), line.substr(tab + 1));
  }
  side.label = about.count("runtime") ? about["runtime"] + " on " + about["machine"] : "(stack not recorded)";
  side.runtime = about["runtime"], side.arch = about["architecture"], side.byte_order = about["byte-order"];
  return true;
}

// The first number of a measured text, if it has one.
bool FirstNumber(const std::string &text, double &value) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if ((c >= '0' && c <= '9') || ((c == '-' || c == '.') && i + 1 < text.size() && std::isdigit(text[i + 1]))) {
      char *end = nullptr;
      value = std::strtod(text.c_str() + i, &end);
      return end != text.c_str() + i;
    }
    if (std::isalpha(static_cast<unsigned char>(c))) {
      // skip the word, numbers inside names (e.g. "vol110") are not figures
      while (i + 1 < text.size() && std::isalnum(static_cast<unsigned char>(text[i + 1]))) ++i;
    }
  }
  return false;
}

enum class Move { kNone, kMoved, kWorse, kBetter };

// The step of the last digit a measured text's first number is written to:
// a change of one step is the rounding of the figure, not a move.
double StepOf(const std::string &text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) continue;
    std::size_t end = i;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end + 1 < text.size() && text[end] == '.' && std::isdigit(static_cast<unsigned char>(text[end + 1]))) {
      int decimals = 0;
      for (std::size_t k = end + 1; k < text.size() && std::isdigit(static_cast<unsigned char>(text[k])); ++k)
        ++decimals;
      return std::pow(10.0, -decimals);
    }
    return 1;
  }
  return 0;
}

// How a figure changed, for the reader: by a share of the first side's value
// where that is well above the figure's last digit, else from one value to
// the other (a share of -0.00 dB means nothing).
struct Moved {
  Move move = Move::kNone;
  std::string by;
};

// Whether a figure moved from a to b. A figure that states its noise moved
// when it changed beyond it, and then says which way; any other beyond a
// fixed share of the larger value. Neither moves by its last rounded digit.
Moved MoveOf(const Check &a, const Check &b) {
  Moved m;
  double x, y;
  if (!FirstNumber(a.measured, x) || !FirstNumber(b.measured, y)) return m;
  const double step = std::max(StepOf(a.measured), StepOf(b.measured)), change = std::fabs(y - x);
  // Written with decimals it was rounded: one step of the last is no change. A count moves by one.
  if (step < 1 && change <= step * 1.000001) return m;
  if (std::fabs(x) >= 10 * step && x != 0)
    m.by = "by " + std::to_string(int(change / std::fabs(x) * 100 + 0.5)) + "%";
  else
    m.by = "from " + Format("%g", x) + " to " + Format("%g", y);
  if (a.noise > 0 || a.noise_floor > 0 || a.worse != 0) {
    if (change <= std::max(a.noise * std::fabs(x), a.noise_floor)) return m;
    m.move = a.worse == 0 ? Move::kMoved : (y - x) * a.worse > 0 ? Move::kWorse : Move::kBetter;
    return m;
  }
  if (change > kMovedFraction * std::max(std::fabs(x), std::fabs(y))) m.move = Move::kMoved;
  return m;
}

// Whether a figure stayed within its stated noise, whatever its verdicts.
bool WithinNoise(const Check &a, const Check &b) {
  double x, y;
  if (!(a.noise > 0 || a.noise_floor > 0) || !FirstNumber(a.measured, x) || !FirstNumber(b.measured, y)) return false;
  return std::fabs(y - x) <= std::max({a.noise * std::fabs(x), a.noise_floor, StepOf(a.measured)});
}

std::string NoiseText(const Check &c) {
  if (c.noise > 0 && c.noise_floor > 0) return Format("%g%%, at least %g", c.noise * 100, c.noise_floor);
  if (c.noise > 0) return Format("%g%%", c.noise * 100);
  return Format("%g", c.noise_floor);
}

std::string SideText(const Check *c) {
  if (c == nullptr) return "(absent)";
  std::string text = VerdictWord(c->verdict) + " [" + c->measured + "]";
  if (c->verdict != Verdict::kPass && !c->detail.empty()) text += " " + c->detail;
  return text;
}

int Severity(const Check *c) { return c == nullptr ? Index(Verdict::kError) : Index(c->verdict); }

// The screens of a side whose run did not end (a crash, a hang), each with
// the check that says so: the checks of such a screen not judged, or not
// there, are its consequences.
std::map<std::string, const Check *> StoppedScreens(const std::vector<Check> &checks) {
  std::map<std::string, const Check *> stopped;
  for (const Check &c : checks)
    if ((c.verdict == Verdict::kCrash || c.verdict == Verdict::kTimeout) && !stopped.count(c.screen))
      stopped[c.screen] = &c;
  return stopped;
}

// What a check's change from A to B is. Only a regression gates.
enum class Kind {
  kUnchanged,
  kRegression,  // failed in B and worse than in A, or a figure worse beyond the noise it states
  kFix,         // better in B
  kExpected,    // a regression the baseline expects
  kFlake,       // a change of a check the baseline calls a flake
  kAfterCrash,  // not judged (or not there) in B because its screen's run crashed or hung
  kNotJudged,   // not judged in B, for a stated lack or a reason of the run
  kWallClock,   // a verdict on the wall clock that changed: a busy machine moves it
  kNoise,       // a verdict that changed while its figure stayed within its noise
  kOther,       // a change of verdict that is no failure (a warning)
  kMoved,       // the same verdict, the figure moved
  kMovedNoise,  // the same, beyond the noise it states
  kOnlyA,
  kOnlyB,
};

struct Judged {
  Kind kind = Kind::kUnchanged;
  Moved moved;
  const Expected *expected = nullptr;
};

Judged JudgeChange(const Check *a, const Check *b, const std::map<std::string, const Check *> &stopped_in_b,
                   const Baseline *baseline) {
  Judged j;
  const Check *any = b != nullptr ? b : a;
  if (baseline != nullptr) {
    auto it = baseline->find(Key(*any));
    if (it != baseline->end()) j.expected = &it->second;
  }
  const bool flake = j.expected != nullptr && j.expected->verdict == "flake";
  const bool after_crash = stopped_in_b.count(any->screen) && stopped_in_b.at(any->screen) != b;
  if (b == nullptr) return j.kind = after_crash ? Kind::kAfterCrash : Kind::kOnlyA, j;
  if (a == nullptr) return j.kind = Kind::kOnlyB, j;
  const int before = Severity(a), after = Severity(b);
  if (before == after) {
    j.moved = MoveOf(*a, *b);
    if (j.moved.move == Move::kNone) return j;
    if (flake) return j.kind = Kind::kFlake, j;
    j.kind = j.moved.move == Move::kWorse && !a->wall_clock && !b->wall_clock ? Kind::kRegression : Kind::kMoved;
    return j;
  }
  if (flake) return j.kind = Kind::kFlake, j;
  if (Unjudged(b->verdict)) return j.kind = after_crash ? Kind::kAfterCrash : Kind::kNotJudged, j;
  if (a->wall_clock || b->wall_clock) return j.kind = Kind::kWallClock, j;
  if (WithinNoise(*a, *b)) return j.kind = Kind::kNoise, j;
  if (after < before) return j.kind = Kind::kFix, j;
  // A warning gates only as a figure worse beyond the noise it states.
  if (!Failed(b->verdict)) return j.kind = MoveOf(*a, *b).move == Move::kWorse ? Kind::kRegression : Kind::kOther, j;
  const bool expected = j.expected != nullptr && j.expected->verdict == VerdictWord(b->verdict);
  j.kind = expected ? Kind::kExpected : Kind::kRegression;
  return j;
}

// A runtime's short name in a column's head.
std::string RuntimeWord(const std::string &runtime) {
  if (runtime.rfind("sdl12-compat-", 0) == 0) return "compat";
  if (runtime.rfind("sdl-", 0) == 0) return "classic";
  return runtime;
}

// The matrix's page, written where the user asked; false, said on standard error, when it cannot be.
bool WritePage(const std::string &path, const Matrix &matrix) {
  std::ofstream page(path, std::ios::binary | std::ios::trunc);
  page << RenderCompareHtml(matrix);
  if (!page.flush()) {
    std::fprintf(stderr, "quorvet-check: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  std::printf("the matrix as a page: %s\n", path.c_str());
  return true;
}

// A cell's verdict with its mark: '!' a regression against the first, '*' a failure the baseline expects.
std::string CellText(const MatrixRow &row, std::size_t i) {
  const Check *c = row.cells[i];
  return (c ? VerdictWord(c->verdict) : "-") + (row.regressed[i] ? "!" : row.expected[i] ? "*" : "");
}

int CompareMatrix(const std::vector<CompareSide> &sides, bool verbose, const Baseline *baseline,
                  const std::string &html) {
  const Matrix matrix = MatrixOf(sides, verbose, baseline);
  std::printf("comparing %zu folders, the first as the reference:\n", sides.size());
  for (std::size_t i = 0; i < sides.size(); ++i) {
    std::string what = sides[i].label;
    if (!sides[i].arch.empty()) what += " (" + sides[i].arch + ", " + sides[i].byte_order + ")";
    std::printf("  [%zu] %s  %s\n", i + 1, what.c_str(), sides[i].folder.c_str());
  }
  // A column as wide as the longest verdict word in it ("not-supported") with its mark, or its head; six at least.
  int width = 6;
  for (const std::string &head : matrix.heads) width = std::max(width, int(head.size()) + 1);
  for (const CompareSide &s : sides)
    for (const Check &c : s.checks) width = std::max(width, int(VerdictWord(c.verdict).size()) + 2);
  std::string head;
  for (const std::string &cell : matrix.heads)
    head += cell + std::string(int(cell.size()) < width ? width - cell.size() : 1, ' ');
  std::printf("%s check\n", head.c_str());
  bool in_regressions = false;
  for (const MatrixRow &row : matrix.rows) {
    if (row.regression != in_regressions || &row == &matrix.rows.front()) {
      in_regressions = row.regression;
      if (in_regressions)
        std::printf("regressions against [1]:\n");
      else if (matrix.regressions > 0)
        std::printf("other differences:\n");
    }
    std::string line;
    for (std::size_t i = 0; i < row.cells.size(); ++i) line += Format("%-*s", width, CellText(row, i).c_str());
    const Check &c = *row.check;
    std::printf(
        "%s\n",
        Fold(line + " " + c.library + " " + Title(c), TerminalFor(stdout, 0).width, int(line.size()) + 1).c_str());
  }
  std::printf("%d checks the same in every folder%s\n", matrix.same, verbose ? "" : " (-v lists them)");
  std::printf("%d regressions against [1] (marked !), %d expected by the baseline (*), %d not judged after a crash\n",
              matrix.regressions, matrix.expected, matrix.after_crash);
  if (!html.empty() && !WritePage(html, matrix)) return 2;
  return matrix.regressions ? 1 : 0;
}

}  // namespace

Matrix MatrixOf(const std::vector<CompareSide> &sides, bool verbose, const Baseline *baseline) {
  Matrix matrix;
  for (const CompareSide &s : sides) matrix.sides.push_back(&s);
  // The columns by architecture, and by runtime where the folders' runtimes differ; by number when
  // that does not tell them apart.
  std::set<std::string> runtimes, heads;
  bool named = true;
  for (const CompareSide &s : sides) runtimes.insert(s.runtime), named = named && !s.arch.empty();
  for (const CompareSide &s : sides) {
    std::string head = s.arch + (runtimes.size() > 1 ? " " + RuntimeWord(s.runtime) : "");
    named = named && heads.insert(head).second;
    matrix.heads.push_back(head);
  }
  if (!named)
    for (std::size_t i = 0; i < sides.size(); ++i) matrix.heads[i] = "[" + std::to_string(i + 1) + "]";

  std::vector<std::map<std::string, const Check *>> by_key(sides.size()), stopped;
  std::vector<std::string> keys;
  std::map<std::string, const Check *> first;
  for (std::size_t i = 0; i < sides.size(); ++i) {
    stopped.push_back(StoppedScreens(sides[i].checks));
    for (const Check &c : sides[i].checks) {
      by_key[i][Key(c)] = &c;
      if (!first.count(Key(c))) keys.push_back(Key(c)), first[Key(c)] = &c;
    }
  }
  std::vector<MatrixRow> regressed, other;
  for (const std::string &key : keys) {
    MatrixRow row;
    row.check = first[key];
    for (std::size_t i = 0; i < sides.size(); ++i) {
      auto it = by_key[i].find(key);
      row.cells.push_back(it == by_key[i].end() ? nullptr : it->second);
    }
    bool differs = false;
    row.regressed.assign(sides.size(), false), row.expected.assign(sides.size(), false);
    for (std::size_t i = 1; i < row.cells.size(); ++i) {
      // Each column judged against the first as the pair would be.
      const Kind kind = JudgeChange(row.cells[0], row.cells[i], stopped[i], baseline).kind;
      if (kind == Kind::kRegression) row.regressed[i] = row.regression = true, ++matrix.regressions;
      if (kind == Kind::kExpected) row.expected[i] = true, ++matrix.expected;
      if (kind == Kind::kAfterCrash) ++matrix.after_crash;
      if (Severity(row.cells[i]) != Severity(row.cells[0]) || row.regressed[i]) differs = true;
    }
    if (!differs) ++matrix.same;
    if (!differs && !verbose) continue;
    (row.regression ? regressed : other).push_back(row);
  }
  // A check's regressions against the first first, then the other differences, each in the checks' order.
  matrix.rows = regressed;
  matrix.rows.insert(matrix.rows.end(), other.begin(), other.end());
  return matrix;
}

bool ReadBaseline(const std::string &path, Baseline &baseline, std::string &error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the baseline " + path;
    return false;
  }
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const std::string at = path + ":" + std::to_string(number) + ": ";
    std::istringstream words(line);
    std::string id, verdict;
    if (!(words >> id) || id[0] == '#') continue;
    words >> verdict;
    std::string cause;
    std::getline(words >> std::ws, cause);
    bool known = verdict == "flake";
    for (Verdict v : kAllVerdicts) known = known || (verdict == VerdictWord(v) && Failed(v));
    if (!known) {
      error = at + id + ": '" + verdict + "' is not a failing verdict (fail, crash, timeout, error) or flake";
      return false;
    }
    if (cause.empty()) {
      error = at + id + " has no cause";
      return false;
    }
    if (baseline.count(id)) {
      error = at + id + " is listed twice (first on line " + std::to_string(baseline[id].line) + ")";
      return false;
    }
    baseline[id] = {verdict, cause, number};
  }
  return true;
}

int Compare(const std::vector<std::string> &folders, bool verbose, const Baseline *baseline, const std::string &html) {
  std::vector<CompareSide> sides(folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i) {
    std::string error;
    if (!ReadSide(folders[i], sides[i], error)) {
      std::fprintf(stderr, "quorvet-check: %s\n", error.c_str());
      return 2;
    }
  }
  if (sides.size() > 2) return CompareMatrix(sides, verbose, baseline, html);
  const int status = CompareSides(sides, verbose, baseline);
  if (!html.empty() && !WritePage(html, MatrixOf(sides, verbose, baseline))) return 2;
  return status;
}

int CompareSides(const std::vector<CompareSide> &given, bool verbose, const Baseline *baseline) {
  if (given.size() > 2) return CompareMatrix(given, verbose, baseline, "");
  std::vector<Side> sides(given.size());
  for (std::size_t i = 0; i < given.size(); ++i) {
    sides[i].folder = given[i].folder, sides[i].label = given[i].label, sides[i].checks = given[i].checks;
    for (const Check &c : sides[i].checks) sides[i].by_key[Key(c)] = &c;
  }
  const Side &a = sides[0], &b = sides[1];
  const std::map<std::string, const Check *> stopped = StoppedScreens(b.checks);
  struct Change {
    int severity;
    std::string text;
  };
  std::map<Kind, std::vector<Change>> lists;
  std::vector<std::string> unchanged;
  auto row = [](const std::string &mark, const Check &c, const Check *l, const Check *r) {
    return mark + " " + c.library + " " + Title(c) + ":\n      A: " + SideText(l) + "\n      B: " + SideText(r);
  };
  std::vector<std::pair<const Check *, const Check *>> pairs;
  for (const Check &c : a.checks) {
    auto it = b.by_key.find(Key(c));
    pairs.emplace_back(&c, it == b.by_key.end() ? nullptr : it->second);
  }
  for (const Check &c : b.checks)
    if (!a.by_key.count(Key(c))) pairs.emplace_back(nullptr, &c);
  for (const auto &[l, r] : pairs) {
    const Check &c = l != nullptr ? *l : *r;
    const Judged j = JudgeChange(l, r, stopped, baseline);
    const std::string clock = c.wall_clock ? ", on the wall clock: a busy machine moves it" : "";
    const std::string cause = j.expected ? "\n      expected: " + j.expected->verdict + ", " + j.expected->cause : "";
    switch (j.kind) {
      case Kind::kUnchanged:
        unchanged.push_back("  " + c.library + " " + Title(c) + ": " + SideText(l) + " | " + SideText(r));
        break;
      case Kind::kRegression:
        lists[j.kind].push_back(
            {Severity(r), row("-", c, l, r) +
                              (j.moved.move == Move::kWorse
                                   ? "  (worse " + j.moved.by + ", beyond its noise of " + NoiseText(c) + ")"
                                   : "") +
                              (j.expected ? "\n      the baseline expects " + j.expected->verdict : "")});
        break;
      case Kind::kMoved:
        lists[c.noise > 0 || c.noise_floor > 0 || c.worse != 0 ? Kind::kMovedNoise : j.kind].push_back(
            {0, row("~", c, l, r) + "  (" + (j.moved.move == Move::kBetter ? "better" : "moved") + " " + j.moved.by +
                    clock + ")"});
        break;
      case Kind::kAfterCrash:
        lists[j.kind].push_back({0, "  " + c.library + " " + Title(c) + ": " + SideText(l) + " | " +
                                        (r ? VerdictWord(r->verdict) : "(absent)")});
        break;
      case Kind::kFix:
        lists[j.kind].push_back({Severity(l), row("+", c, l, r) + (j.expected ? "\n      listed in the baseline as " +
                                                                                    j.expected->verdict + ": it can go"
                                                                              : "")});
        break;
      default:
        lists[j.kind].push_back({std::max(Severity(l), Severity(r)), row("~", c, l, r) + cause});
    }
  }
  auto by_severity = [](const Change &x, const Change &y) { return x.severity > y.severity; };
  for (auto &[kind, list] : lists)
    if (kind != Kind::kAfterCrash) std::stable_sort(list.begin(), list.end(), by_severity);

  std::printf("A: %s  %s\nB: %s  %s\n", a.label.c_str(), a.folder.c_str(), b.label.c_str(), b.folder.c_str());
  const int width = TerminalFor(stdout, 0).width;
  auto print = [width](const std::string &text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) std::printf("%s\n", Fold(line, width, 10).c_str());
  };
  auto section = [&](const std::string &title, Kind kind) {
    const std::vector<Change> &list = lists[kind];
    if (list.empty()) return;
    std::printf("\n%s (%zu):\n", title.c_str(), list.size());
    for (const Change &c : list) print(c.text);
  };
  section("regressions, worse in B", Kind::kRegression);
  section("fixes, better in B", Kind::kFix);
  section("only in B", Kind::kOnlyB);
  section("expected failures, as the baseline has them", Kind::kExpected);
  section("flakes, as the baseline has them (any verdict)", Kind::kFlake);
  // The screens whose run stopped, each once, then the checks they took with them.
  std::string crashed;
  for (const auto &[screen, check] : stopped) crashed += (crashed.empty() ? "" : ", ") + screen;
  section("not judged in B after its screen's run stopped (" + crashed + "), consequences of that, not regressions",
          Kind::kAfterCrash);
  section("not judged in B", Kind::kNotJudged);
  section("verdicts on the wall clock that changed (a busy machine moves them), not regressions", Kind::kWallClock);
  section("verdicts that changed while the figure stayed within its noise", Kind::kNoise);
  section("other changes of verdict, no failure", Kind::kOther);
  section("only in A", Kind::kOnlyA);
  section(Format("figures that moved by more than %d%%, same verdict", int(kMovedFraction * 100)), Kind::kMoved);
  section("figures that moved beyond their noise, same verdict", Kind::kMovedNoise);
  std::printf(
      "\n%zu regressions, %zu fixes, %zu only in B, %zu expected by the baseline, %zu flakes, %zu not judged after a "
      "crash, %zu not judged, %zu on the wall clock, %zu within noise, %zu other, %zu only in A, %zu figures moved, "
      "%zu unchanged%s\n",
      lists[Kind::kRegression].size(), lists[Kind::kFix].size(), lists[Kind::kOnlyB].size(),
      lists[Kind::kExpected].size(), lists[Kind::kFlake].size(), lists[Kind::kAfterCrash].size(),
      lists[Kind::kNotJudged].size(), lists[Kind::kWallClock].size(), lists[Kind::kNoise].size(),
      lists[Kind::kOther].size(), lists[Kind::kOnlyA].size(),
      lists[Kind::kMoved].size() + lists[Kind::kMovedNoise].size(), unchanged.size(),
      verbose ? ":" : " (-v lists them)");
  if (verbose)
    for (const std::string &l : unchanged) print(l);
  if (baseline != nullptr) {
    std::vector<std::string> stale;
    for (const auto &[id, e] : *baseline)
      if (!b.by_key.count(id)) stale.push_back(id);
    if (!stale.empty())
      std::printf("the baseline lists %zu checks B does not have: %s\n", stale.size(), Join(stale, ", ").c_str());
  }
  return lists[Kind::kRegression].empty() ? 0 : 1;
}

}  // namespace qvcheck
