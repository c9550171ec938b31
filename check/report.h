// What the check gives: a line per check on the terminal, results.xml (JUnit),
// report.html, checks.tsv (read back by the comparison of two folders).
#pragma once

#include <string>
#include <vector>

#include "check/verdict.h"

namespace qvcheck {

std::string VerdictWord(Verdict v);
std::string TerminalLine(const Check &c);

bool WriteJUnit(const std::vector<Check> &checks, const std::string &path, double seconds);
bool WriteTable(const std::vector<Check> &checks, const std::string &path);
bool ReadTable(const std::string &path, std::vector<Check> &checks, std::string &error);
bool WriteHtml(const std::vector<Check> &checks, const std::vector<std::string> &notes,
               const std::vector<std::string> &screens, const std::string &path);

// Prints each check's verdicts and figures in two folders, changed ones first.
// Returns 0 when nothing changed, 1 when something did, 2 when a folder does
// not read.
int Compare(const std::string &a, const std::string &b);

}  // namespace qvcheck
