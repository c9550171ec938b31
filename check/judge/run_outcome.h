// How a screen's run ended, as the checks that must fail with the run's cause
// see it: the runner's outcome and the program's last serial line.
#pragma once

#include <string>

#include "records/run_records.h"

namespace qvcheck {

// How a screen's run ended, for checks that must fail with the run's cause.
struct RunOutcome : qvrecords::Outcome {
  std::string last_line;  // its last serial line
  // "killed by signal 11 (Segmentation fault) after 'TestSDLMixerMP3 function started.'"
  std::string Describe() const {
    return Outcome::Describe() + (last_line.empty() ? " before its first serial line" : " after '" + last_line + "'");
  }
};

}  // namespace qvcheck
