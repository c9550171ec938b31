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

// Whether a figure moved from a to b, and by what share of the larger value.
// A figure that states its noise moved when it changed beyond it, and then
// says which way; any other beyond a fixed share.
Move MoveOf(const Check &a, const Check &b, double &fraction) {
  double x, y;
  if (!FirstNumber(a.measured, x) || !FirstNumber(b.measured, y)) return Move::kNone;
  const double scale = std::max(std::fabs(x), std::fabs(y));
  fraction = scale == 0 ? 0 : std::fabs(x - y) / scale;
  if (a.noise > 0 || a.noise_floor > 0 || a.worse != 0) {
    // Its noise is a share of the first side's value: so is its move.
    if (x != 0) fraction = std::fabs(y - x) / std::fabs(x);
    if (std::fabs(y - x) <= std::max(a.noise * std::fabs(x), a.noise_floor)) return Move::kNone;
    if (a.worse == 0) return Move::kMoved;
    return (y - x) * a.worse > 0 ? Move::kWorse : Move::kBetter;
  }
  return fraction > kMovedFraction ? Move::kMoved : Move::kNone;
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

int CompareMatrix(const std::vector<CompareSide> &sides, bool verbose, const std::string &html) {
  const Matrix matrix = MatrixOf(sides, verbose);
  std::printf("comparing %zu folders, the first as the baseline:\n", sides.size());
  for (std::size_t i = 0; i < sides.size(); ++i) {
    std::string what = sides[i].label;
    if (!sides[i].arch.empty()) what += " (" + sides[i].arch + ", " + sides[i].byte_order + ")";
    std::printf("  [%zu] %s  %s\n", i + 1, what.c_str(), sides[i].folder.c_str());
  }
  // A column as wide as the longest verdict word in it ("not-supported") or its head, six at least.
  int width = 6;
  for (const std::string &head : matrix.heads) width = std::max(width, int(head.size()) + 1);
  for (const CompareSide &s : sides)
    for (const Check &c : s.checks) width = std::max(width, int(VerdictWord(c.verdict).size()) + 1);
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
    for (const Check *c : row.cells) line += Format("%-*s", width, c ? VerdictWord(c->verdict).c_str() : "-");
    const Check &c = *row.check;
    std::printf(
        "%s\n",
        Fold(line + " " + c.library + " " + Title(c), TerminalFor(stdout, 0).width, int(line.size()) + 1).c_str());
  }
  std::printf("%d checks the same in every folder%s\n", matrix.same, verbose ? "" : " (-v lists them)");
  std::printf("%d regressions against [1]\n", matrix.regressions);
  if (!html.empty() && !WritePage(html, matrix)) return 2;
  return matrix.regressions ? 1 : 0;
}

}  // namespace

Matrix MatrixOf(const std::vector<CompareSide> &sides, bool verbose) {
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

  std::vector<std::map<std::string, const Check *>> by_key(sides.size());
  std::vector<std::string> keys;
  std::map<std::string, const Check *> first;
  for (std::size_t i = 0; i < sides.size(); ++i)
    for (const Check &c : sides[i].checks) {
      by_key[i][Key(c)] = &c;
      if (!first.count(Key(c))) keys.push_back(Key(c)), first[Key(c)] = &c;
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
    row.regressed.assign(sides.size(), false);
    for (std::size_t i = 1; i < row.cells.size(); ++i) {
      const int before = Severity(row.cells[0]), after = Severity(row.cells[i]);
      if (after != before) differs = true;
      if (after > before && after >= Index(Verdict::kFail)) row.regressed[i] = row.regression = true;
      if (row.regressed[i]) ++matrix.regressions;
    }
    if (!differs) ++matrix.same;
    if (!differs && !verbose) continue;
    (row.regression ? regressed : other).push_back(row);
  }
  // A check's regressions against the baseline first, then the other differences, each in the checks' order.
  matrix.rows = regressed;
  matrix.rows.insert(matrix.rows.end(), other.begin(), other.end());
  return matrix;
}

int Compare(const std::vector<std::string> &folders, bool verbose, const std::string &html) {
  std::vector<CompareSide> sides(folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i) {
    std::string error;
    if (!ReadSide(folders[i], sides[i], error)) {
      std::fprintf(stderr, "quorvet-check: %s\n", error.c_str());
      return 2;
    }
  }
  if (sides.size() > 2) return CompareMatrix(sides, verbose, html);
  const int status = CompareSides(sides, verbose);
  if (!html.empty() && !WritePage(html, MatrixOf(sides, verbose))) return 2;
  return status;
}

int CompareSides(const std::vector<CompareSide> &given, bool verbose) {
  if (given.size() > 2) return CompareMatrix(given, verbose, "");
  std::vector<Side> sides(given.size());
  for (std::size_t i = 0; i < given.size(); ++i) {
    sides[i].folder = given[i].folder, sides[i].label = given[i].label, sides[i].checks = given[i].checks;
    for (const Check &c : sides[i].checks) sides[i].by_key[Key(c)] = &c;
  }
  const Side &a = sides[0], &b = sides[1];
  struct Change {
    int severity;
    std::string text;
  };
  std::vector<Change> regressions, fixes, other, moved, beyond_noise;
  std::vector<std::string> unchanged;
  auto row = [](const std::string &mark, const Check &c, const Check *l, const Check *r) {
    return mark + " " + c.library + " " + Title(c) + ":\n      A: " + SideText(l) + "\n      B: " + SideText(r);
  };
  std::set<std::string> seen;
  for (const Check &c : a.checks) {
    seen.insert(Key(c));
    auto it = b.by_key.find(Key(c));
    const Check *r = it == b.by_key.end() ? nullptr : it->second;
    const int before = Severity(&c), after = Severity(r);
    double fraction = 0;
    const Move move = after == before && r != nullptr ? MoveOf(c, *r, fraction) : Move::kNone;
    const std::string clock = c.wall_clock ? ", on the wall clock: a busy machine moves it" : "";
    const std::string by = std::to_string(int(fraction * 100 + 0.5)) + "%";
    if (after > before)
      regressions.push_back({after, row("-", c, &c, r)});
    else if (after < before)
      fixes.push_back({before, row("+", c, &c, r)});
    else if (move == Move::kWorse)
      regressions.push_back(
          {after, row("-", c, &c, r) + "  (worse by " + by + ", beyond its noise of " + NoiseText(c) + clock + ")"});
    else if (move != Move::kNone)
      (c.noise > 0 || c.noise_floor > 0 || c.worse != 0 ? beyond_noise : moved)
          .push_back({int(fraction * 1000), row("~", c, &c, r) + "  (" + (move == Move::kBetter ? "better" : "moved") +
                                                " by " + by + clock + ")"});
    else
      unchanged.push_back("  " + c.library + " " + Title(c) + ": " + SideText(&c) + " | " + SideText(r));
  }
  for (const Check &c : b.checks)
    if (!seen.count(Key(c))) other.push_back({Severity(&c), row("?", c, nullptr, &c)});
  auto by_severity = [](const Change &x, const Change &y) { return x.severity > y.severity; };
  for (auto *list : {&regressions, &fixes, &other, &moved, &beyond_noise})
    std::stable_sort(list->begin(), list->end(), by_severity);

  std::printf("A: %s  %s\nB: %s  %s\n", a.label.c_str(), a.folder.c_str(), b.label.c_str(), b.folder.c_str());
  const int width = TerminalFor(stdout, 0).width;
  auto print = [width](const std::string &text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) std::printf("%s\n", Fold(line, width, 10).c_str());
  };
  auto section = [&print](const char *title, const std::vector<Change> &list) {
    if (list.empty()) return;
    std::printf("\n%s (%zu):\n", title, list.size());
    for (const Change &c : list) print(c.text);
  };
  section("regressions, worse in B", regressions);
  section("fixes, better in B", fixes);
  section("only in B", other);
  section(Format("figures that moved by more than %d%%, same verdict", int(kMovedFraction * 100)).c_str(), moved);
  section("figures that moved beyond their noise, same verdict", beyond_noise);
  std::printf("\n%zu regressions, %zu fixes, %zu only in B, %zu figures moved, %zu unchanged%s\n", regressions.size(),
              fixes.size(), other.size(), moved.size() + beyond_noise.size(), unchanged.size(),
              verbose ? ":" : " (-v lists them)");
  if (verbose)
    for (const std::string &l : unchanged) print(l);
  return regressions.empty() ? 0 : 1;
}

}  // namespace qvcheck
