// Every format of a check's results in one include: the terminal, results.xml,
// report.html, checks.tsv and about.tsv, --compare, and the call that writes
// the files of a check at once.
#pragma once

#include "results/compare.h"
#include "results/html.h"
#include "results/junit.h"
#include "results/results.h"
#include "results/table.h"
#include "results/terminal.h"
#include "results/write.h"
