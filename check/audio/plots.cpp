// SVG line plots: axes, one polyline a series, dashed lines at the marks.
#include "check/audio/plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "results/markup.h"
#include "results/numbers.h"

namespace qvcheck {
namespace {

// Draws the series as one SVG text on a canvas of fixed size and writes it to a file. The data is
// gone through twice: first to find the ranges of both axes, then to draw with the scales those
// ranges give. The margins leave a plot area of 650 by 192 units. SVG paints later elements over
// earlier ones, so the curves come last and lie on top of the frame and marks.
constexpr double kWidth = 720, kHeight = 260, kLeft = 60, kRight = 10, kTop = 28, kBottom = 40;

}  // namespace

bool WritePlot(const std::string &path, const std::string &title, const std::string &y_label,
               const std::vector<PlotSeries> &series, const std::vector<PlotMark> &marks) {
  double x0 = 0, x1 = 1e-9, y0 = 0, y1 = 1e-9;
  bool any = false;
  // The loop stops at the shorter of x and y, so lists of unequal length are not read past their
  // end. The drawing loop below does the same.
  for (const PlotSeries &s : series)
    for (std::size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
      if (std::isnan(s.y[i])) continue;
      // The first real point replaces the starting x range, but y0 stays at 0. Values from 40 to
      // 50 are therefore drawn on an axis from 0, which the headroom below extends to 52.5.
      if (!any) x0 = x1 = s.x[i], y1 = s.y[i], any = true;
      x0 = std::min(x0, s.x[i]), x1 = std::max(x1, s.x[i]);
      y0 = std::min(y0, s.y[i]), y1 = std::max(y1, s.y[i]);
    }
  // Marks outside the data widen the x axis, so they still fall inside the frame.
  for (const PlotMark &m : marks) x0 = std::min(x0, m.x), x1 = std::max(x1, m.x);
  // A single point or an all-zero curve has no extent, and the scales below would divide by zero.
  if (x1 <= x0) x1 = x0 + 1;
  if (y1 <= y0) y1 = y0 + 1;
  y1 *= 1.05;
  const double w = kWidth - kLeft - kRight, h = kHeight - kTop - kBottom;
  auto px = [&](double x) { return kLeft + (x - x0) / (x1 - x0) * w; };
  // SVG counts y downwards, so the value is subtracted from the bottom edge: y0 lands at 220 and
  // y1 at 28.
  auto py = [&](double y) { return kTop + h - (y - y0) / (y1 - y0) * h; };

  std::ostringstream svg;
  // The viewBox lets a page show the plot at any width, scaled rather than cut.
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << kHeight
      << "\" viewBox=\"0 0 " << kWidth << " " << kHeight
      << "\" font-family=\"sans-serif\" font-size=\"11\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"" << kLeft << "\" y=\"16\" font-size=\"13\">" << Xml(title) << "</text>\n"
      << "<rect x=\"" << kLeft << "\" y=\"" << kTop << "\" width=\"" << w << "\" height=\"" << h
      << "\" fill=\"none\" stroke=\"#888\"/>\n";
  for (int i = 0; i <= 5; ++i) {
    const double xv = x0 + (x1 - x0) * i / 5, yv = y0 + (y1 - y0) * i / 5;
    svg << "<text x=\"" << Fixed(px(xv), 1) << "\" y=\"" << Fixed(kTop + h + 14, 1) << "\" text-anchor=\"middle\">"
        << Format("%g", std::round(xv * 100) / 100) << "</text>\n"
        << "<text x=\"" << Fixed(kLeft - 4, 1) << "\" y=\"" << Fixed(py(yv) + 4, 1) << "\" text-anchor=\"end\">"
        << Format("%g", std::round(yv)) << "</text>\n";
  }
  svg << "<text x=\"" << Fixed(kLeft + w / 2, 1) << "\" y=\"" << Fixed(kHeight - 6, 1)
      << "\" text-anchor=\"middle\">seconds</text>\n"
      << "<text x=\"12\" y=\"" << Fixed(kTop + h / 2, 1) << "\" transform=\"rotate(-90 12 " << Fixed(kTop + h / 2, 1)
      << ")\" text-anchor=\"middle\">" << Xml(y_label) << "</text>\n";
  for (const PlotMark &m : marks)
    svg << "<line x1=\"" << Fixed(px(m.x), 1) << "\" y1=\"" << kTop << "\" x2=\"" << Fixed(px(m.x), 1) << "\" y2=\""
        << kTop + h << "\" stroke=\"#c60\" stroke-dasharray=\"3,3\"/>\n<text x=\"" << Fixed(px(m.x) + 2, 1) << "\" y=\""
        << kTop + 10 << "\" fill=\"#c60\" font-size=\"9\">" << Xml(m.label) << "</text>\n";
  double legend = kLeft + w;
  // The legend is laid out from the right edge, so going through the series backwards leaves them
  // reading in their given order. Widths are estimated: a name of 8 characters takes 88 units.
  for (auto s = series.rbegin(); s != series.rend(); ++s) {
    legend -= 8.0 * s->name.size() + 24;
    svg << "<rect x=\"" << Fixed(legend, 1) << "\" y=\"8\" width=\"12\" height=\"4\" fill=\"" << s->colour
        << "\"/><text x=\"" << Fixed(legend + 16, 1) << "\" y=\"14\">" << Xml(s->name) << "</text>\n";
  }
  for (const PlotSeries &s : series) {
    std::string points;
    // Ends the current polyline and starts afresh. An empty run writes nothing, so several NaNs in
    // a row are harmless.
    auto flush = [&] {
      if (!points.empty())
        svg << "<polyline fill=\"none\" stroke=\"" << s.colour << "\" stroke-width=\"1.2\""
            << (s.dash.empty() ? "" : " stroke-dasharray=\"" + s.dash + "\"") << " points=\"" << points << "\"/>\n";
      points.clear();
    };
    for (std::size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
      if (std::isnan(s.y[i])) {
        flush();
        continue;
      }
      points += Fixed(px(s.x[i]), 1) + "," + Fixed(py(s.y[i]), 1) + " ";
    }
    // Draws the last stretch, which no NaN has closed.
    flush();
  }
  svg << "</svg>\n";
  std::ofstream out(path);
  out << svg.str();
  return static_cast<bool>(out);
}

}  // namespace qvcheck
