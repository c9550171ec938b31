// The matrix of --compare as a page with no script: a column a check folder
// (its architecture, byte order and runtime in the head), a row a check that
// differs, the rows where a folder regressed against the first at the top,
// a regressed cell outlined and marked '!' as on the terminal, a failure the
// baseline expects marked '*'; what a cell measured in its title.
#include "results/compare_html.h"

#include <sstream>

#include "results/markup.h"
#include "results/shared.h"

namespace qvcheck {
namespace {

using namespace shared;

// Beside the report's page and its colours of the verdicts.
constexpr const char *kStyle =
    ".absent{color:#999}"
    "td.regressed{outline:3px solid #c00;outline-offset:-3px;font-weight:bold}td.expected{font-style:italic}"
    "tr.group th{background:#ddd}th small{font-weight:normal}";

std::string Cell(const MatrixRow &row, std::size_t i) {
  const Check *c = row.cells[i];
  const std::string mark = row.regressed[i] ? "!" : row.expected[i] ? "*" : "";
  const std::string marked = row.regressed[i] ? " regressed" : row.expected[i] ? " expected" : "";
  if (c == nullptr) return "<td class=\"absent" + marked + "\" data-verdict=\"absent\">-" + mark + "</td>";
  const std::string v = VerdictWord(c->verdict);
  std::string title = c->measured;
  if (!c->detail.empty()) title += (title.empty() ? "" : "; ") + c->detail;
  return "<td class=\"" + v + marked + "\" data-verdict=\"" + v + "\" title=\"" + Xml(title) + "\">" + v + mark +
         "</td>";
}

}  // namespace

std::string RenderCompareHtml(const Matrix &matrix) {
  const std::size_t columns = matrix.sides.size();
  std::ostringstream out;
  out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>quorvet stack checks compared"
      << "</title><style>" << kPageStyle << kStyle << "</style></head><body>\n<h1>quorvet stack checks compared</h1>\n"
      << "<p>" << matrix.rows.size() << " checks differ, " << matrix.same << " the same in every folder; "
      << matrix.regressions << " regressions against the first, " << Xml(matrix.heads.front()) << " (marked !), "
      << matrix.expected << " expected by the baseline (*), " << matrix.after_crash
      << " not judged after a crash.</p>\n"
      << "<table id=\"matrix\">\n<thead><tr>";
  for (std::size_t i = 0; i < columns; ++i) {
    const CompareSide &s = *matrix.sides[i];
    out << "<th data-column=\"" << Xml(matrix.heads[i]) << "\">" << Xml(matrix.heads[i]) << "<br><small>"
        << Xml(s.label) << (s.byte_order.empty() ? "" : ", " + Xml(s.byte_order)) << "<br>" << Xml(s.folder)
        << "</small></th>";
  }
  out << "<th>library</th><th>check</th></tr></thead>\n<tbody>\n";
  bool in_regressions = false;
  for (std::size_t r = 0; r < matrix.rows.size(); ++r) {
    const MatrixRow &row = matrix.rows[r];
    if (r == 0 || row.regression != in_regressions) {
      in_regressions = row.regression;
      out << "<tr class=\"group\"><th colspan=\"" << columns + 2 << "\">"
          << (in_regressions ? "regressions against " + Xml(matrix.heads.front()) : std::string("other differences"))
          << "</th></tr>\n";
    }
    out << "<tr data-id=\"" << Xml(Key(*row.check)) << "\"" << (row.regression ? " data-regression=\"1\"" : "") << ">";
    for (std::size_t i = 0; i < columns; ++i) out << Cell(row, i);
    out << "<td>" << Xml(row.check->library) << "</td><td>" << Xml(Title(*row.check)) << "</td></tr>\n";
  }
  out << "</tbody></table>\n</body></html>\n";
  return out.str();
}

}  // namespace qvcheck
