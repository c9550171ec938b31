// Text set into XML and HTML (results.xml, report.html, the SVG plots): the
// five markup characters as entities, and control bytes, which XML 1.0 does not
// allow, as spaces (newlines and tabs kept).
#pragma once

#include <string>

namespace qvcheck {

inline std::string Xml(const std::string &s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c < 0x20 && c != '\n' && c != '\t' ? ' ' : static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace qvcheck
