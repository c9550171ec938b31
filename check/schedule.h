// The screens' runs side by side: at most `jobs` at once, each handed to the
// judging as soon as it ends while the others go on, until every run has
// ended or a stop signal came.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "check/run.h"
#include "check/setup.h"

namespace qvcheck {

// Starts the runs in their order and calls ended(run) for each as it ends; a
// run that cannot be started is handed over with its not_run saying why;
// meanwhile() is called every few milliseconds while they run. After a stop,
// the runs still going are ended with their programs and, with those never
// started, handed over as not run. Returns how many were not run so. A
// setup error of the check's own (a runner that does not start, or every
// runner ended without a result) goes to setup_error, and the runs are not
// handed over.
std::size_t RunScreens(std::vector<Run> &runs, int jobs, const Setup &setup, const std::function<void(Run &)> &ended,
                       const std::function<void()> &meanwhile, std::string &setup_error);

}  // namespace qvcheck
