// Writing a check's results at once: results.xml, checks.tsv, about.tsv, the
// timing sheet and report.html, each whole under a temporary name and
// renamed, so that a reader finds the last complete set or the one before,
// never a part. Called again as each screen ends, each time with every
// result so far.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "results/results.h"

namespace qvcheck {

// What the tool adds to its results beyond the checks and the stack.
struct ResultsExtras {
  std::string tool = "quorvet-check";                      // results.xml's suite is named after it
  std::string title = "quorvet stack check";               // report.html's heading
  std::vector<std::string> notes;                          // paragraphs at the foot of report.html
  double seconds = 0;                                      // the whole check's time so far
  std::vector<std::pair<std::string, std::string>> about;  // rows after the stack's in about.tsv ("form", "short")
  std::string timing_sheet;                                // timing.txt as written whole; none when empty
};

// Writes the results into the folder out; false with the file that could not
// be written and why ("cannot write results.xml in /out: No space left on
// device"), the files before it written.
bool WriteResults(const std::string &out, const std::vector<ScreenResult> &results, const StackInfo &about,
                  const ResultsExtras &extras, std::string &error);

}  // namespace qvcheck
