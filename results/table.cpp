// checks.tsv and about.tsv, written and read back.
#include "results/table.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "results/numbers.h"
#include "results/outputs.h"

namespace qvcheck {
namespace {

// The columns every table has had; later ones (the id) may follow.
constexpr const char *kColumns = "library\tscreen\tname\tverdict\tmeasured\tbound\tdetail";

// Each tab, newline or carriage return becomes one space, so a value cannot open a column or a row
// of its own. The change is one way: ReadTable gives back the space, not the character that was
// there.
std::string Field(const std::string &s) {
  std::string out;
  for (char c : s) out += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
  return out;
}

}  // namespace

// The twelve fields go out in the header's order, and ReadTable takes them back by position, f[0]
// to f[11]. A new column therefore belongs at the end, with both methods changed together.
std::string RenderTable(const std::vector<ScreenResult> &screens) {
  std::ostringstream out;
  out << kColumns << "\tid\tclock\tnoise\tnoise_floor\tworse\n";
  // Zero is left blank and strtod reads a blank as 0, so a check without noise comes back
  // unchanged; 0.05 is written as 0.05.
  auto number = [](double v) { return v == 0 ? std::string() : Format("%g", v); };
  for (const ScreenResult &s : screens)
    for (const Check &c : s.checks)
      out << Field(c.library) << '\t' << Field(c.screen) << '\t' << Field(c.name) << '\t' << VerdictWord(c.verdict)
          << '\t' << Field(c.measured) << '\t' << Field(c.bound) << '\t' << Field(c.detail) << '\t' << Field(c.id)
          << '\t' << (c.wall_clock ? "wall" : "") << '\t' << number(c.noise) << '\t' << number(c.noise_floor) << '\t'
          << (c.worse > 0   ? "higher"
              : c.worse < 0 ? "lower"
                            : "")
          << '\n';
  return out.str();
}

std::string RenderAbout(const StackInfo &stack, const std::vector<std::pair<std::string, std::string>> &more) {
  std::ostringstream out;
  out << "runtime\t" << Field(stack.runtime) << "\nmachine\t" << Field(stack.machine) << "\nhostname\t"
      << Field(stack.hostname) << "\n";
  // One test decides for two rows: without an architecture the byte order is left out as well, and
  // below the audio row hangs on the video in the same way.
  if (!stack.arch.empty())
    out << "architecture\t" << Field(stack.arch) << "\nbyte-order\t" << Field(stack.byte_order) << "\n";
  out << "timestamp\t" << Field(stack.timestamp) << "\ndata\t" << Field(stack.data_dir) << "\n";
  out << "quorvet\t" << Field(stack.version) << "\n";
  if (!stack.video.empty()) out << "video\t" << Field(stack.video) << "\naudio\t" << Field(stack.audio) << "\n";
  if (!stack.command.empty()) out << "command\t" << Field(stack.command) << "\n";
  // These rows have three fields, the word library first, where the other rows have a name and a
  // value.
  for (const auto &[library, what] : stack.libraries)
    out << "library\t" << Field(library) << '\t' << Field(what) << '\n';
  for (const auto &[name, value] : more) out << Field(name) << '\t' << Field(value) << '\n';
  return out.str();
}

// Checks are appended to what the list already holds. False comes back only when the file does not
// open.
bool ReadTable(const std::string &path, std::vector<Check> &checks, std::string &error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  // The header is skipped without a look at it; comparing it is ValidTable's work.
  std::getline(in, line);
  while (std::getline(in, line)) {
    // getline gives no field after a final tab. A row whose last four columns are blank splits
    // into 11 fields, and one of the older seven columns into 7 at most, so the list is filled up
    // to 12 before f[11] is read.
    std::vector<std::string> f;
    std::istringstream s(line);
    std::string part;
    while (std::getline(s, part, '\t')) f.push_back(part);
    while (f.size() < 12) f.push_back("");
    // The table has no column for images, so a check read back has none.
    Check c;
    c.library = f[0], c.screen = f[1], c.name = f[2];
    c.verdict = VerdictOfWord(f[3]);
    c.measured = f[4], c.bound = f[5], c.detail = f[6], c.id = f[7];
    c.wall_clock = f[8] == "wall";
    c.noise = std::strtod(f[9].c_str(), nullptr), c.noise_floor = std::strtod(f[10].c_str(), nullptr);
    c.worse = f[11] == "higher" ? 1 : f[11] == "lower" ? -1 : 0;
    checks.push_back(c);
  }
  return true;
}

// Stops at the first thing wrong and names it as file:line where a line is to blame.
bool ValidTable(const std::string &path, std::string &error) {
  const std::string shown = Printable(path);
  // With the error code passed in, status reports a failure through its result instead of
  // throwing.
  std::error_code code;
  const auto status = std::filesystem::status(path, code);
  if (!std::filesystem::exists(status)) {
    error = shown + ": no such file (a folder an earlier check wrote holds one)";
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = shown + ": not a file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) {
    error = shown + ": empty";
    return false;
  }
  // Unlike the split in ReadTable this keeps an empty last field: a, tab, tab gives three fields,
  // not two. The count can then be held against the header's.
  const auto fields_of = [](const std::string &text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab = text.find('\t'); tab != std::string::npos; start = tab + 1, tab = text.find('\t', start))
      fields.push_back(text.substr(start, tab - start));
    fields.push_back(text.substr(start));
    return fields;
  };
  // Only the start of the header is compared, so a table with further columns after the first
  // seven passes too.
  if (line.rfind(kColumns, 0) != 0) {
    error = shown + ":1: not the header of a check's table";
    return false;
  }
  // The file's own header sets the width: seven columns ask for seven fields a row, twelve for
  // twelve.
  const std::size_t columns = fields_of(line).size();
  int number = 1, rows = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::vector<std::string> fields = fields_of(line);
    const std::string at = shown + ":" + std::to_string(number) + ": ";
    if (fields.size() != columns) {
      error = at + std::to_string(fields.size()) + " fields, not " + std::to_string(columns);
      return false;
    }
    bool known = false;
    for (Verdict v : kAllVerdicts) known = known || fields[3] == VerdictWord(v);
    if (!known) {
      error = at + "verdict '" + Printable(fields[3]) + "' is not one the check writes";
      return false;
    }
    if (fields[0].empty() || fields[1].empty() || fields[2].empty()) {
      error = at + "a check with no library, screen or name";
      return false;
    }
    ++rows;
  }
  if (rows == 0) {
    error = shown + ": the header and no check";
    return false;
  }
  return true;
}

}  // namespace qvcheck
