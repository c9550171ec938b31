// What the formats of a check's results say alike: the counts of each
// verdict, a screen's verdict, a check's title and the key it is known by
// across runs, and the frames its verdict rests on.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "results/results.h"

namespace qvcheck::shared {

// The pages' common style: the body, the tables and the colour of each verdict.
inline constexpr char kPageStyle[] =
    "body{font-family:sans-serif;margin:1em}table{border-collapse:collapse}"
    "td,th{border:1px solid #bbb;padding:2px 6px;font-size:13px;text-align:left;vertical-align:top}"
    ".pass{background:#dfd}.fail{background:#fcc}.error,.crash,.timeout{background:#f9c}"
    ".skip,.not-supported{background:#eee}.warn{background:#ffc}";

constexpr int kVerdicts = sizeof kAllVerdicts / sizeof kAllVerdicts[0];
using Counts = std::array<int, kVerdicts>;

inline int Index(Verdict v) { return static_cast<int>(v); }

Counts CountOf(const std::vector<Check> &checks);
Counts CountOf(const std::vector<ScreenResult> &screens);
// "3 passed, 1 failed"; always_all gives the summary's fixed shape.
std::string CountsText(const Counts &n, bool always_all);

// The verdict of a screen: its worst check's, but a screen of skips alone is
// skipped and one with passes and skips passed.
Verdict Worst(const std::vector<Check> &checks);
// Every screen's checks as one list.
std::vector<Check> AllChecks(const std::vector<ScreenResult> &screens);

std::string Title(const Check &c);  // "screen: name"
std::string Key(const Check &c);    // what a check is known by across runs
std::string Upper(std::string s);
std::string Join(const std::vector<std::string> &parts, const char *by);

// The frames and plots a check's verdict rests on.
std::vector<std::string> EvidenceOf(const Check &c, const std::vector<Check> &screen_checks);

}  // namespace qvcheck::shared
