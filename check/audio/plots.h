// Line plots as self-contained SVG files, for the report's audio figures:
// captured against expected over time, with the script's steps marked.
#pragma once

#include <string>
#include <vector>

namespace qvcheck {

struct PlotSeries {
  std::string name;
  std::string colour;     // an SVG colour
  std::vector<double> x;  // seconds
  std::vector<double> y;  // NaN leaves a gap
  std::string dash = "";  // an SVG stroke-dasharray, so that a curve under another still shows; empty: solid
};

struct PlotMark {
  double x = 0;  // seconds
  std::string label;
};

// Writes the plot; false when the file cannot be written.
bool WritePlot(const std::string &path, const std::string &title, const std::string &y_label,
               const std::vector<PlotSeries> &series, const std::vector<PlotMark> &marks);

}  // namespace qvcheck
