// The bench's JSON store: one flat object, the machine, the form and the
// date, then one "RUNTIME.KEY": value a line (null for a figure not
// measured), as every earlier bench wrote it, so old files still read. The
// comparison of two stores through the check's own comparison.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "bench/figures.h"

namespace qvbench {

struct Store {
  std::string machine, form, date;
  std::vector<std::pair<std::string, std::string>> figures;  // "classic.frame.ratio", "1.0005" or "null"
};

std::string RenderStore(const Store &store);
// Reads a store as this bench and earlier ones wrote it (any flat JSON
// object of strings, numbers and null); false with the line that is not.
bool ParseStore(const std::string &text, Store &store, std::string &error);
bool ReadStore(const std::string &path, Store &store, std::string &error);

// One runtime's figures into a store ("classic.frame.ratio").
void AddToStore(Store &store, const std::string &runtime, const Measured &measured);
// The runtimes a store holds, in their order.
std::vector<std::string> RuntimesOf(const Store &store);
// One runtime's figures back out of a store.
Measured MeasuredOf(const Store &store, const std::string &runtime);

// Compares an earlier store with a later one, runtime by runtime, through the
// check's comparison; status 1 when a figure got worse beyond its noise or
// a verdict got worse, 0 otherwise, 2 when nothing is in both. A figure that
// either store has no value for is left out, and named.
int CompareStores(const Store &before, const std::string &before_name, const Store &after,
                  const std::string &after_name, bool verbose);

}  // namespace qvbench
