// One combination of the capability check: the column written to memory
// through WriteBatch with the combination's writer settings, read back
// through the typed column reader, every value and level compared, and the
// file's metadata and statistics checked against what was written.
#ifndef READER_WRITER_CAPABILITIES_ROUND_TRIP_H_
#define READER_WRITER_CAPABILITIES_ROUND_TRIP_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "combinations.h"

namespace capabilities {

struct CheckOptions {
  std::filesystem::path keep;  // where to keep each file written; empty: none
  // Damaged copies of every round-trip file, numbered from damage_first,
  // read back through the typed readers: copy i of a combination is the
  // same for the same seed on every run.
  uint64_t damage_seed = 1;
  uint64_t damage_first = 0;
  uint64_t damage_count = 0;
  // For the check's own tests: write this entry with another entry's value,
  // which the comparison must report. Negative: off.
  int64_t wrong_entry = -1;
};

// How the damaged copies' reads ended: with values (right or not: pages
// carry no checksum) or with one exception. Anything else ends the process.
struct DamageTally {
  uint64_t values = 0;
  uint64_t errors = 0;
};

struct Result {
  Outcome outcome = Outcome::kFailure;
  std::string message;
  DamageTally damage;
  // What a case measured or used, as names and JSON values, in the order
  // the report shows them.
  std::vector<std::pair<std::string, std::string>> details;
};

// Runs one combination. before_damaged_read is called with the number of
// each damaged copy before it is read, so that a crash can name it.
Result CheckCombination(
    const Combination& combination, const CheckOptions& options,
    const std::function<void(uint64_t)>& before_damaged_read);

}  // namespace capabilities

#endif  // READER_WRITER_CAPABILITIES_ROUND_TRIP_H_
