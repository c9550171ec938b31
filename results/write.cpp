// Writing a check's results at once, each file whole.
#include "results/write.h"

#include <filesystem>
#include <fstream>

#include "records/records.h"
#include "results/html.h"
#include "results/junit.h"
#include "results/outputs.h"
#include "results/table.h"

namespace qvcheck {

// The chain stops at the first file that fails, and the later ones are then not even rendered. An
// empty timing sheet counts as written, so the chain goes on to the page.
bool WriteResults(const std::string &out, const std::vector<ScreenResult> &results, const StackInfo &about,
                  const ResultsExtras &extras, std::string &error) {
  // The inner function holds its own copy of the content, so it does not depend on the rendered
  // string staying alive. The flush comes before the answer because a full disk may show only when
  // the buffer is written out, and the destructor would not report it.
  const auto text = [](const std::string &content) {
    return [content](const std::string &path) {
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      file << content;
      return static_cast<bool>(file.flush());
    };
  };
  // report.html last: the page a reader opens links the files before it.
  return WriteWhole(
             out + "/results.xml",
             text(RenderJUnit(results, about, extras.seconds, extras.tool, std::filesystem::absolute(out).string())),
             error) &&
         WriteWhole(out + "/checks.tsv", text(RenderTable(results)), error) &&
         WriteWhole(out + "/about.tsv", text(RenderAbout(about, extras.about)), error) &&
         (extras.timing_sheet.empty() ||
          WriteWhole(qvrecords::In(out, qvrecords::kTimingFile), text(extras.timing_sheet), error)) &&
         WriteWhole(out + "/report.html", text(RenderHtml(results, about, extras.notes, extras.seconds, extras.title)),
                    error);
}

}  // namespace qvcheck
