// A check's results written as each screen is judged.
#include "check/session.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "check/references/text_reference.h"
#include "results/outputs.h"

namespace qvcheck {
namespace {

std::function<bool(const std::string &)> Text(const std::string &content) {
  return [content](const std::string &path) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    return static_cast<bool>(file.flush());
  };
}

}  // namespace

StackInfo AboutOf(const Session &session) {
  StackInfo about = DescribeStack(session.stack ? &*session.stack : nullptr, session.data, FreeTypeVersion());
  about.data_dir = CleanText(about.data_dir);
  return about;
}

bool WriteResults(const Session &session, const std::vector<std::string> &notes, double seconds,
                  const qvrecords::TimingSheet *timing, std::string &error) {
  const StackInfo about = AboutOf(session);
  const std::string &out = session.out;
  return WriteWhole(out + "/results.xml", Text(RenderJUnit(session.results, about, seconds)), error) &&
         WriteWhole(out + "/checks.tsv", Text(RenderTable(session.results)), error) &&
         WriteWhole(out + "/about.tsv", Text(RenderAbout(about)), error) &&
         (timing == nullptr || WriteWhole(qvrecords::In(out, qvrecords::kTimingFile),
                                          Text(qvrecords::FormatSheet(qvrecords::ToRecord(*timing))), error)) &&
         WriteWhole(out + "/report.html", Text(RenderHtml(session.results, about, notes, seconds)), error);
}

bool AddResult(Session &session, std::size_t rank, ScreenResult result, std::string &error) {
  for (const Check &c : result.checks) ++session.judged, session.failed = session.failed || Failed(c.verdict);
  session.unverified += result.unverified;
  std::fputs(ScreenLines(session.terminal, result).c_str(), stdout);
  std::fflush(stdout);
  const auto at = std::upper_bound(session.ranks.begin(), session.ranks.end(), rank);
  session.results.insert(session.results.begin() + (at - session.ranks.begin()), std::move(result));
  session.ranks.insert(at, rank);
  double seconds = 0;
  for (const ScreenResult &r : session.results) seconds = std::max(seconds, r.seconds);
  return WriteResults(session, {}, seconds, nullptr, error);
}

}  // namespace qvcheck
