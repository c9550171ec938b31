// Writing, reading and comparing the bench's JSON store.
#include "bench/store.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "records/records.h"
#include "results/compare.h"
#include "results/numbers.h"

namespace qvbench {
namespace {

// Turns a store into JSON text and back, and compares two stores runtime by runtime. AddToStore
// flattens one runtime's measurements into "runtime.key" entries, with a companion ".spread" entry
// where a spread is known, and RenderStore prints them after the three header strings. Reading
// goes the other way: ReadStore loads the text, ParseStore fills the entries through Parser, and
// MeasuredOf rebuilds one runtime's measurements from their prefix and suffix. CompareStores
// judges both rebuilt sides with the same JudgeFigures, filters the checks and hands the pair to
// CompareSides. Values stay text inside the store, so the digits read are the digits written back.
const std::string kSpread = ".spread";  // the key of a figure's spread over its repeated runs

std::string Quoted(const std::string &s) {
  std::string out = "\"";
  // The bytes are taken as unsigned so that those from 0x80 up, as in UTF-8 text, do not turn
  // negative and fall under the control character test; they pass through unchanged.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\', out += static_cast<char>(c);
    } else if (c < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A small reader of one flat JSON object: string keys, string, number or
// null values.
class Parser {
 public:
  explicit Parser(const std::string &text) : text_(text) {}

  // Reads members until the closing brace, stopping at the first error. An empty object is
  // accepted, but after a comma a key must follow, so a trailing comma fails. Members read before
  // an error stay in the store.
  bool Object(Store &store, std::string &error) {
    Space();
    if (!Eat('{')) return Fail("no '{' at the start", error);
    Space();
    if (Eat('}')) return End(error);
    for (;;) {
      std::string key, value;
      bool is_string = false;
      Space();
      if (!String(key)) return Fail("a key is not a string", error);
      Space();
      if (!Eat(':')) return Fail("no ':' after \"" + key + "\"", error);
      Space();
      if (Peek() == '"') {
        is_string = true;
        if (!String(value)) return Fail("the value of \"" + key + "\" is not a string", error);
      } else if (!Word(value)) {
        return Fail("the value of \"" + key + "\" is not a number or null", error);
      }
      // The three header names count only with string values; a number or null under one of them
      // becomes a figure. A string under any other key is read and dropped.
      if (key == "machine" && is_string)
        store.machine = value;
      else if (key == "form" && is_string)
        store.form = value;
      else if (key == "date" && is_string)
        store.date = value;
      else if (!is_string)
        store.figures.emplace_back(key, value);
      Space();
      if (Eat('}')) return End(error);
      if (!Eat(',')) return Fail("no ',' or '}' after \"" + key + "\"", error);
    }
  }

 private:
  // The end of the text reads as '\0', which matches none of the characters the parser asks for,
  // so truncated input fails in Eat without a bounds check at each call.
  char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool Eat(char c) {
    if (Peek() != c) return false;
    ++at_;
    return true;
  }
  void Space() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  bool String(std::string &out) {
    if (!Eat('"')) return false;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (c == '\\' && at_ < text_.size()) {
        char e = text_[at_++];
        if (e == 'u' && at_ + 4 <= text_.size()) {
          out += static_cast<char>(std::strtol(text_.substr(at_, 4).c_str(), nullptr, 16) & 0x7f);
          at_ += 4;
        } else {
          out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        }
      } else {
        out += c;
      }
    }
    // Fails when the text ran out before the closing quote.
    return Eat('"');
  }
  bool Word(std::string &out) {
    const std::size_t from = at_;
    while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '-' ||
                                  text_[at_] == '+' || text_[at_] == '.'))
      ++at_;
    out = text_.substr(from, at_ - from);
    if (out == "null") return true;
    char *end = nullptr;
    // The number must use up the whole word: "1.0005" passes, while "1.2.3" stops after "1.2" and
    // is refused. The text itself is kept, not the converted value.
    std::strtod(out.c_str(), &end);
    return !out.empty() && end == out.c_str() + out.size();
  }
  bool End(std::string &error) {
    Space();
    return at_ == text_.size() || Fail("text after the object", error);
  }
  bool Fail(const std::string &what, std::string &error) {
    int line = 1;
    for (std::size_t i = 0; i < at_ && i < text_.size(); ++i) line += text_[i] == '\n';
    error = "line " + std::to_string(line) + ": " + what;
    return false;
  }

  // Held by reference: the text must outlive the parser.
  const std::string &text_;
  std::size_t at_ = 0;
};

}  // namespace

std::string RenderStore(const Store &store) {
  std::string text = "{\n  \"machine\": " + Quoted(store.machine) + ",\n  \"form\": " + Quoted(store.form) +
                     ",\n  \"date\": " + Quoted(store.date);
  // Values go out without quotes, so each must already be a JSON number or null.
  for (const auto &[key, value] : store.figures) text += ",\n  " + Quoted(key) + ": " + value;
  return text + "\n}\n";
}

bool ParseStore(const std::string &text, Store &store, std::string &error) {
  // Clears what the caller's store held, so figures from an earlier read cannot mix with these.
  store = Store();
  return Parser(text).Object(store, error);
}

bool ReadStore(const std::string &path, Store &store, std::string &error) {
  std::string text;
  if (!qvrecords::ReadText(path, text)) {
    error = "cannot read " + path;
    return false;
  }
  if (!ParseStore(text, store, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

void AddToStore(Store &store, const std::string &runtime, const Measured &measured) {
  for (const Figure &f : Figures()) {
    auto it = measured.values.find(f.key);
    if (it == measured.values.end() && !measured.why.count(f.key)) continue;  // its group did not run
    // A figure with only a reason, or with a NaN value, is stored as null; the reason's text is
    // not kept. The end test comes first, so the iterator is not read when there is no value.
    const bool none = it == measured.values.end() || std::isnan(it->second);
    store.figures.emplace_back(runtime + "." + f.key, none ? "null" : StoredValue(f, it->second));
    if (auto spread = measured.spread.find(f.key); !none && spread != measured.spread.end())
      store.figures.emplace_back(runtime + "." + f.key + kSpread, qvcheck::Format("%.4f", spread->second));
  }
}

std::vector<std::string> RuntimesOf(const Store &store) {
  std::vector<std::string> runtimes;
  for (const auto &[key, value] : store.figures) {
    // "classic.frame.ratio" gives "classic"; a key without a dot counts whole.
    const std::string runtime = key.substr(0, key.find('.'));
    bool seen = false;
    for (const std::string &r : runtimes) seen = seen || r == runtime;
    if (!seen) runtimes.push_back(runtime);
  }
  return runtimes;
}

Measured MeasuredOf(const Store &store, const std::string &runtime) {
  Measured m;
  // The dot is part of the prefix, so a runtime whose name merely begins with this one does not
  // match.
  const std::string prefix = runtime + ".";
  for (const auto &[key, value] : store.figures) {
    if (key.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string k = key.substr(prefix.size());
    // "frame.ratio.spread" becomes the spread of "frame.ratio". The test comes before the value's,
    // or spreads would be taken for figures of their own.
    if (k.size() > kSpread.size() && k.compare(k.size() - kSpread.size(), kSpread.size(), kSpread) == 0) {
      m.spread[k.substr(0, k.size() - kSpread.size())] = std::strtod(value.c_str(), nullptr);
      continue;
    }
    if (value == "null")
      m.Missing(k, "null in the store");
    else
      m.Set(k, std::strtod(value.c_str(), nullptr));
  }
  return m;
}

int CompareStores(const Store &before, const std::string &before_name, const Store &after,
                  const std::string &after_name, bool verbose) {
  std::set<std::string> groups(Groups().begin(), Groups().end());
  // 2 stands until some runtime is found in both stores.
  int status = 2;
  for (const std::string &runtime : RuntimesOf(after)) {
    bool in_both = false;
    for (const std::string &r : RuntimesOf(before)) in_both = in_both || r == runtime;
    if (!in_both) {
      std::printf("%s: not in %s\n", runtime.c_str(), before_name.c_str());
      continue;
    }
    std::vector<qvcheck::CompareSide> sides(2);
    const Store *stores[] = {&before, &after};
    const std::string names[] = {before_name, after_name};
    for (int i = 0; i < 2; ++i) {
      const Measured m = MeasuredOf(*stores[i], runtime);
      // Only the figures a store holds: an older store without a figure has none to compare.
      for (const qvcheck::ScreenResult &r : JudgeFigures(m, groups))
        for (const qvcheck::Check &c : r.checks) {
          const Figure *f = nullptr;
          for (const Figure &g : Figures())
            if (g.id == c.id) f = &g;
          // With different forms the memory group is dropped from both sides.
          const bool forms_differ = before.form != after.form && f != nullptr && f->group == "memory";
          if (f != nullptr && !forms_differ && (m.values.count(f->key) || m.why.count(f->key)))
            sides[i].checks.push_back(c);
        }
      sides[i].folder = names[i];
      sides[i].label = runtime + ", " + stores[i]->form + " form, " + stores[i]->date + " on " + stores[i]->machine;
    }
    // A figure moved within the wider noise of the two runs is no change.
    for (qvcheck::Check &a : sides[0].checks)
      for (const qvcheck::Check &b : sides[1].checks)
        if (a.id == b.id) a.noise = std::max(a.noise, b.noise);
    // A figure one run could not measure (a known crash of the stack ended its
    // run) has nothing to compare: neither a regression nor a fix.
    std::set<std::string> unmeasured;
    // Ids are gathered from both sides before anything is erased, so a figure missing in one run
    // leaves the other side too.
    for (const qvcheck::CompareSide &side : sides)
      for (const qvcheck::Check &c : side.checks)
        if (c.measured == "-") unmeasured.insert(c.id);
    std::string left_out;
    for (qvcheck::CompareSide &side : sides)
      side.checks.erase(std::remove_if(side.checks.begin(), side.checks.end(),
                                       [&](const qvcheck::Check &c) { return unmeasured.count(c.id) > 0; }),
                        side.checks.end());
    for (const std::string &id : unmeasured) left_out += " " + id;
    std::printf("== %s\n", runtime.c_str());
    if (!left_out.empty()) std::printf("(not measured in one run or both, not compared:%s)\n", left_out.c_str());
    if (before.form != after.form)
      std::printf(
          "(the two runs are of different forms: counts of frames and runs differ, and the memory figures, "
          "which differ by design, are left out)\n");
    const int compared = qvcheck::CompareSides(sides, verbose);
    // The first comparison replaces the initial 2, which the maximum would otherwise keep; after
    // that the higher status wins, so 0 then 1 gives 1.
    status = status == 2 ? compared : std::max(status, compared);
    std::printf("\n");
  }
  return status;
}

}  // namespace qvbench
