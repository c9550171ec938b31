// A check's results as they come: each screen judged is printed as its line
// and the result files are written again, whole, so that a check killed at
// any point leaves valid results for the screens it finished.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/run_records.h"
#include "results/report.h"

namespace qvcheck {

struct Session {
  std::string out;                    // the output folder
  std::string data;                   // the data folder the runs read
  std::string video, audio, command;  // the drivers and the command line, for the results' headers
  std::string board, kernel;          // the board the runs were made on and its kernel (empty: none said)
  Terminal terminal;                  // where the screens' lines go
  // The results so far, in the menu's order (the stack-wide checks last),
  // each with its rank there.
  std::vector<ScreenResult> results;
  std::vector<std::size_t> ranks;
  std::optional<qvrecords::StackSheet> stack;  // the first run's that recorded one
  std::size_t unverified = 0;                  // checks not judged for the data folder
  bool failed = false;                         // a check failed
  std::size_t judged = 0;                      // checks given a verdict
};

// The stack the results are of, from the runs so far.
StackInfo AboutOf(const Session &session);

// Adds a screen's result at its rank, prints its line and writes the results
// so far; false with the cause when they cannot be written.
bool AddResult(Session &session, std::size_t rank, ScreenResult result, std::string &error);

// Writes every result file: results.xml, checks.tsv, about.tsv, report.html
// (with its notes) and, once the check is done, timing.txt.
bool WriteResults(const Session &session, const std::vector<std::string> &notes, double seconds,
                  const qvrecords::TimingSheet *timing, std::string &error);

}  // namespace qvcheck
