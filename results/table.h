// checks.tsv and about.tsv: the check's results and its stack as tab-separated
// tables, a check a line, which --compare reads back.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "results/results.h"

namespace qvcheck {

std::string RenderTable(const std::vector<ScreenResult> &screens);
// The stack, a row a field, then the tool's own rows ("form", "short").
std::string RenderAbout(const StackInfo &stack, const std::vector<std::pair<std::string, std::string>> &more = {});
// The checks of a checks.tsv; false with the cause when it cannot be read.
bool ReadTable(const std::string &path, std::vector<Check> &checks, std::string &error);

// Checks that path is a checks.tsv as the check writes it: a regular file,
// the header, at least one check, seven fields a line and a known verdict;
// false with the file and line that is not.
bool ValidTable(const std::string &path, std::string &error);

}  // namespace qvcheck
