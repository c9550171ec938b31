// The bench's figures, stated once: each one's key in the JSON store, its
// check id and sentence, its unit, its goal and its limit, and how far it
// moves from run to run. A measured figure becomes a check through the stack
// check's verdict model: a goal missed is a warning, a limit passed a failure,
// a figure that could not be measured an error (or a warning, where its run
// ended badly by a known fault of the stack and no limit hangs on it).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "results/bound.h"
#include "results/results.h"
#include "results/verdict.h"

namespace qvbench {

struct Figure {
  std::string key;    // after the runtime in the JSON store: "frame.ratio"
  std::string id;     // the check's id: "bench.menu.frame_ratio"
  std::string group;  // what measures it, the check's screen: "menu", "startup", ...
  std::string name;   // the check's sentence
  qvcheck::Bound bound;
  bool missing_warns = false;          // no figure is a warning, not an error
  bool stored_only = false;            // kept in the store and shown beside another figure, not a check of its own
  std::string numerator, denominator;  // a ratio of two other figures' keys
};

// Every figure, in the order they are measured and shown; the memory
// figures once per screen of bench/screens.h.
const std::vector<Figure> &Figures();

// The figure of a key, or nullptr.
const Figure *FindFigure(const std::string &key);
// The value as the JSON store writes it, in the figure's own decimals.
std::string StoredValue(const Figure &figure, double value);

// The groups, in their order: menu, startup, latency, memory, redraw, mixer,
// walk, check.
const std::vector<std::string> &Groups();
// What a group measures, for --list.
std::string GroupAbout(const std::string &group);

// What one runtime's run measured, by figure key; a key absent or NaN has no
// figure, and why says why. A note follows a figure's value ("worst of 6").
struct Measured {
  std::map<std::string, double> values;
  std::map<std::string, std::string> why;
  std::map<std::string, std::string> notes;
  std::map<std::string, double> seconds;  // what each group took to measure
  // The noise a figure of repeated runs showed: half the range of the runs, a
  // share of their median (stored as "KEY.spread").
  std::map<std::string, double> spread;
  double Get(const std::string &key) const;
  void Set(const std::string &key, double value) { values[key] = value; }
  void Missing(const std::string &key, const std::string &reason) { why[key] = reason; }
};

// The ratios, from the figures they are ratios of.
void AddRatios(Measured &measured);

// The checks of the groups that ran, a result a group, in the groups' order.
std::vector<qvcheck::ScreenResult> JudgeFigures(const Measured &measured, const std::set<std::string> &groups);

}  // namespace qvbench
