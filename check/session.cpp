// A check's results written as each screen is judged.
#include "check/session.h"

#include <algorithm>
#include <cstdio>

#include "check/references/text_reference.h"
#include "results/outputs.h"

namespace qvcheck {

// DescribeStack gets null while the session holds no stack. The session's own fields are filled in
// afterwards, on top of what it returned.
StackInfo AboutOf(const Session &session) {
  StackInfo about = DescribeStack(session.stack ? &*session.stack : nullptr, session.data, FreeTypeVersion());
  about.data_dir = CleanText(about.data_dir);
  about.video = session.video, about.audio = session.audio, about.command = CleanText(session.command);
  about.board = CleanText(session.board), about.kernel = CleanText(session.kernel);
  return about;
}

// Gathers the extras and passes them to the overload that takes the output folder. A null timing
// leaves the timing sheet unset.
bool WriteResults(const Session &session, const std::vector<std::string> &notes, double seconds,
                  const qvrecords::TimingSheet *timing, std::string &error) {
  ResultsExtras extras;
  extras.notes = notes;
  extras.seconds = seconds;
  if (timing != nullptr) extras.timing_sheet = qvrecords::FormatSheet(qvrecords::ToRecord(*timing));
  return WriteResults(session.out, session.results, AboutOf(session), extras, error);
}

// Rewrites the results after each screen, so those judged so far are on disk while others still
// run. Screens may end in any order; ranks stays sorted and parallel to results. With ranks 0 and
// 3, a rank of 1 goes to index 1 in both.
bool AddResult(Session &session, std::size_t rank, ScreenResult result, std::string &error) {
  // The counting and printing must come before result is moved from below.
  for (const Check &c : result.checks) ++session.judged, session.failed = session.failed || Failed(c.verdict);
  session.unverified += result.unverified;
  std::fputs(ScreenLines(session.terminal, result).c_str(), stdout);
  std::fflush(stdout);
  const auto at = std::upper_bound(session.ranks.begin(), session.ranks.end(), rank);
  session.results.insert(session.results.begin() + (at - session.ranks.begin()), std::move(result));
  session.ranks.insert(at, rank);
  // The time given is the longest single result's, not the sum.
  double seconds = 0;
  for (const ScreenResult &r : session.results) seconds = std::max(seconds, r.seconds);
  return WriteResults(session, {}, seconds, nullptr, error);
}

}  // namespace qvcheck
