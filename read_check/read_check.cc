// read-check: reads any Parquet file through libparquet's typed column
// readers, every leaf column of every row group, with definition and
// repetition levels, and says in one line per file what came back. With
// --expect example it compares what it read with the example file's eight
// columns, found by name: every value bit for bit, every null, every row's
// list. See kUsage for the options.
//
// A FILE is a local path, a URI of any file system the libarrow in use has
// (s3://bucket/key?endpoint_override=...), or a prefix or directory ending
// in "/" that stands for every file under it (prefixes.h); each is opened
// once, and every read of it goes through that one file (input.h).
//
// Each file is read in a child process of its own, under a time limit, so
// that a file that crashes or hangs the library ends in its own line and
// the other files' results stand.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "census.h"
#include "child_process.h"
#include "command_line.h"
#include "example_expectation.h"
#include "file_systems.h"
#include "guards.h"
#include "input.h"
#include "leaf_columns.h"
#include "prefixes.h"
#include "raw_footer.h"
#include "report_text.h"
#include "verify.h"

namespace read_check {
namespace {

using tool_support::Fields;
using tool_support::JsonString;
using tool_support::OneLine;

const char kUsage[] =
    "usage: read-check [--verify | --footer-only] [--expect example] "
    "[--allow-missing COLUMN]... "
    "[--stand-in COLUMN=PHYSICAL_TYPE]... [--timestamp-unit COLUMN=UNIT]... "
    "[--days-moved COLUMN=DAYS]... [--seconds N] [--max-memory SIZE] "
    "[--memory-pool NAME] [GUARD]... [--json | --jsonl] [--files-from "
    "FILE|-] FILE|URI|PREFIX/..., or read-check --library, or read-check "
    "--guards (the GUARDs this release offers), or read-check --file-systems "
    "(the URI schemes it can open), or read-check --help, or read-check "
    "--version";

struct Options {
  bool expect_example = false;
  Allowances allowances;
  unsigned seconds = 60;  // a read still running after this long hangs
  // Memory the read may take beyond what the started child holds; 0: no
  // ceiling.
  uint64_t max_memory = 0;
  std::string memory_pool;  // Arrow's default pool for the children
  Guards guards;
  bool json = false;
  bool jsonl = false;        // one line of JSON per file, as each ends
  bool verify = false;       // hold the file's metadata against its data
  bool footer_only = false;  // the footer alone: its census
  bool library = false;      // say which libparquet this is built against
  bool list_guards = false;
  bool file_systems = false;
  std::vector<std::string> files;
  std::string files_from;       // more FILEs, one a line; "-": standard input
  std::string read_one;         // the child's side: this file
  std::optional<int64_t> size;  // and its size, where a listing gave it
  // For read-check's own tests: the child reading a file whose path holds
  // this text aborts, or sleeps past its time limit.
  std::string abort_in;
  std::string hang_in;
};

std::optional<parquet::Type::type> PhysicalType(const std::string& name) {
  for (const auto type :
       {parquet::Type::BOOLEAN, parquet::Type::INT32, parquet::Type::INT64,
        parquet::Type::INT96, parquet::Type::FLOAT, parquet::Type::DOUBLE,
        parquet::Type::BYTE_ARRAY, parquet::Type::FIXED_LEN_BYTE_ARRAY}) {
    if (parquet::TypeToString(type) == name) return type;
  }
  return std::nullopt;
}

bool IsExampleColumn(const std::string& name) {
  for (int c = 0; c < ExampleColumnCount(); ++c) {
    if (ExampleColumnName(c) == name) return true;
  }
  return false;
}

// What is wrong with a column of the example file, by name; empty when
// nothing is.
std::string NotExampleColumn(const std::string& name) {
  return IsExampleColumn(name)
             ? std::string()
             : "the example file has no column \"" + name + "\"";
}

// The INT96 columns of the example file, by name: those that hold
// instants.
std::string NotTimestampColumn(const std::string& column) {
  for (int c = 0; c < ExampleColumnCount(); ++c) {
    if (ExampleColumnName(c) == column &&
        ExampleColumnType(c) != parquet::Type::INT96) {
      return column + " holds no timestamps (not INT96)";
    }
  }
  return std::string();
}

std::optional<parquet::LogicalType::TimeUnit::unit> TimeUnitOf(
    const std::string& name) {
  using TimeUnit = parquet::LogicalType::TimeUnit;
  for (const auto& [unit_name, unit] : {std::pair{"MILLIS", TimeUnit::MILLIS},
                                        std::pair{"MICROS", TimeUnit::MICROS},
                                        std::pair{"NANOS", TimeUnit::NANOS}}) {
    if (name == unit_name) return unit;
  }
  return std::nullopt;
}

// A whole number of days, negative for earlier, at most a million either
// way (some 2,700 years).
std::optional<int32_t> DaysOf(const std::string& days) {
  const bool negative = days.rfind('-', 0) == 0;
  const std::optional<uint64_t> number = tool_support::WholeNumberOf(
      negative ? days.substr(1) : days, 0, 1'000'000);
  if (!number) return std::nullopt;
  const auto magnitude = static_cast<int32_t>(*number);
  return negative ? -magnitude : magnitude;
}

// COLUMN=VALUE, split at the first "=".
std::pair<std::string, std::string> ColumnAndValue(const std::string& given) {
  const size_t equals = given.find('=');
  return {given.substr(0, equals), given.substr(equals + 1)};
}

// What is wrong with COLUMN=VALUE (`form`), COLUMN a column of the example
// file and VALUE one `not_value` takes; empty when nothing is.
std::string NotColumnAnd(
    const std::string& given, const std::string& form,
    const std::function<std::string(const std::string& column,
                                    const std::string& value)>& not_value) {
  if (given.find('=') == std::string::npos) {
    return "\"" + given + "\" is not " + form;
  }
  const auto [column, value] = ColumnAndValue(given);
  std::string wrong = NotExampleColumn(column);
  if (wrong.empty()) wrong = not_value(column, value);
  return wrong;
}

std::string NotStandIn(const std::string& given) {
  return NotColumnAnd(given, "COLUMN=PHYSICAL_TYPE",
                      [](const std::string&, const std::string& type) {
                        return PhysicalType(type)
                                   ? std::string()
                                   : "no physical type is named \"" + type +
                                         "\"";
                      });
}

std::string NotTimestampUnit(const std::string& given) {
  return NotColumnAnd(given, "COLUMN=UNIT",
                      [](const std::string& column, const std::string& unit) {
                        const std::string wrong = NotTimestampColumn(column);
                        if (!wrong.empty()) return wrong;
                        return TimeUnitOf(unit)
                                   ? std::string()
                                   : "\"" + unit +
                                         "\" is not MILLIS, MICROS or NANOS";
                      });
}

std::string NotDaysMoved(const std::string& given) {
  return NotColumnAnd(
      given, "COLUMN=DAYS",
      [](const std::string& column, const std::string& days) {
        const std::string wrong = NotTimestampColumn(column);
        if (!wrong.empty()) return wrong;
        return DaysOf(days) ? std::string()
                            : "\"" + days +
                                  "\" is not a whole number of days from "
                                  "-1000000 to 1000000";
      });
}

// The options, and the checks that span them once parsed; nullopt when the
// command line asked only for --help or --version, which it answered.
std::optional<Options> ParseOptions(tool_support::CommandLine& command_line,
                                    const int argc, char** argv) {
  Options options;
  std::string expect;
  std::vector<std::string> stand_ins;
  std::vector<std::string> timestamp_units;
  std::vector<std::string> days_moved;
  command_line.Flag("--verify", options.verify,
                    "hold each file's metadata against its data");
  command_line.Flag("--footer-only", options.footer_only,
                    "read each file's footer alone and say what it holds: "
                    "its writer, leaf columns, row groups, rows and kinds of "
                    "metadata");
  command_line.Text("--expect", "example",
                    "compare what is read with the example file's columns",
                    expect, tool_support::OneOf({"example"}));
  command_line.Texts("--allow-missing", "COLUMN",
                     "with --expect example: this column may be absent",
                     options.allowances.missing, NotExampleColumn);
  command_line.Texts(
      "--stand-in", "COLUMN=PHYSICAL_TYPE",
      "with --expect example: this column may have that physical type",
      stand_ins, NotStandIn);
  command_line.Texts("--timestamp-unit", "COLUMN=UNIT",
                     "with --expect example: this INT96 column's instants "
                     "were held in MILLIS, MICROS or NANOS",
                     timestamp_units, NotTimestampUnit);
  command_line.Texts("--days-moved", "COLUMN=DAYS",
                     "with --expect example: this INT96 column's instants "
                     "were moved by a whole number of days",
                     days_moved, NotDaysMoved);
  command_line.Number("--seconds", "N",
                      "a file still being read after this long hangs (60)", 1,
                      86400, "a number of seconds from 1 to 86400",
                      [&](const uint64_t seconds) {
                        options.seconds = static_cast<unsigned>(seconds);
                      });
  command_line.Size(
      "--max-memory",
      "memory a file's read may take, as 512M or 1GiB (no ceiling)",
      [&](const uint64_t size) { options.max_memory = size; });
  command_line.Text(
      "--memory-pool", "NAME",
      "Arrow's memory pool for the reads: system, jemalloc or mimalloc",
      options.memory_pool,
      tool_support::OneOf({"system", "jemalloc", "mimalloc"}));
  // The reader's guards, as ReaderProperties takes them.
  const auto limit = [&](const std::string& name, std::optional<int32_t>& value,
                         const std::string& description) {
    command_line.Number(
        name, "N", description, 1, INT32_MAX, "a number from 1 to 2147483647",
        [&value](const uint64_t n) { value = static_cast<int32_t>(n); });
  };
  limit("--thrift-string-limit", options.guards.thrift_string_limit,
        "GUARD: bytes of a string in the footer");
  limit("--thrift-container-limit", options.guards.thrift_container_limit,
        "GUARD: elements of a list in the footer");
  limit("--schema-depth-limit", options.guards.schema_depth_limit,
        "GUARD: nesting of the schema");
  command_line.Size("--buffered-stream",
                    "GUARD: read column chunks through a buffer of this SIZE",
                    [&](const uint64_t size) {
                      options.guards.buffered_stream =
                          static_cast<int64_t>(size);
                    });
  command_line.Flag("--verify-page-checksums",
                    options.guards.verify_page_checksums,
                    "GUARD: verify every page's CRC");
  command_line.Flag("--json", options.json,
                    "a JSON array of one object per file");
  command_line.Flag("--jsonl", options.jsonl,
                    "one JSON object per file per line, written as each file "
                    "ends");
  command_line.Text("--files-from", "FILE|-",
                    "read more FILEs from FILE (- for standard input), one a "
                    "line, after those given",
                    options.files_from);
  command_line.Flag("--library", options.library,
                    "the libparquet read-check is built against, then exit");
  command_line.Flag("--guards", options.list_guards,
                    "the GUARDs this release offers, then exit");
  command_line.Flag("--file-systems", options.file_systems,
                    "the URI schemes this build can open, each with the "
                    "module it loaded for it, then exit");
  command_line.Positionals(
      "FILE",
      "the Parquet files to read: local paths, URIs "
      "(s3://bucket/key?endpoint_override=HOST:PORT), or directories and "
      "prefixes ending in / for every file under them",
      options.files);
  // How read-check starts its children, and, for its own tests, a child
  // reading a file whose path holds the text aborts or hangs.
  command_line.Hidden("--read-one", options.read_one);
  command_line.HiddenNumber("--size", INT64_MAX, [&](const uint64_t size) {
    options.size = static_cast<int64_t>(size);
  });
  command_line.Hidden("--abort-in", options.abort_in);
  command_line.Hidden("--hang-in", options.hang_in);
  if (command_line.Parse(argc, argv)) return std::nullopt;

  options.expect_example = !expect.empty();
  for (const std::string& stand_in : stand_ins) {
    const auto [column, type] = ColumnAndValue(stand_in);
    options.allowances.stand_ins[column] = *PhysicalType(type);
  }
  for (const std::string& given : timestamp_units) {
    const auto [column, unit] = ColumnAndValue(given);
    options.allowances.timestamps[column].unit = *TimeUnitOf(unit);
  }
  for (const std::string& given : days_moved) {
    const auto [column, days] = ColumnAndValue(given);
    options.allowances.timestamps[column].days_moved = *DaysOf(days);
  }
  // A guard the release lacks is an error before any file is read.
  ReaderPropertiesWith(options.guards);
  if (options.read_one.empty() && options.files.empty() &&
      options.files_from.empty() && !options.library && !options.list_guards &&
      !options.file_systems) {
    throw std::invalid_argument("no file to read");
  }
  if (options.json && options.jsonl) {
    throw std::invalid_argument("--json and --jsonl: one or the other");
  }
  if (options.footer_only && (options.verify || options.expect_example)) {
    throw std::invalid_argument(
        "--footer-only reads no data: not with --verify or --expect");
  }
  return options;
}

// What one leaf column held, over all row groups.
struct ColumnSummary {
  std::string path;
  std::string type;
  int64_t values = 0;
  int64_t nulls = 0;  // entries without a value: nulls, empty or null lists
  uint64_t digest = 14695981039346656037ULL;  // FNV-1a of the values
};

class SummarySink : public EntrySink {
 public:
  explicit SummarySink(ColumnSummary& summary) : summary_(summary) {}
  void Take(const Entry& entry) override {
    if (!entry.present) {
      ++summary_.nulls;
      return;
    }
    ++summary_.values;
    // Each value's length first, so that byte arrays cannot run together.
    Mix(static_cast<uint64_t>(entry.value.size()));
    for (const char c : entry.value) Mix(static_cast<uint8_t>(c));
  }

 private:
  void Mix(const uint64_t byte) {
    summary_.digest = (summary_.digest ^ byte) * 1099511628211ULL;
  }
  ColumnSummary& summary_;
};

// Hands each entry to the summary and, where there is one, to the check
// against the example column.
class BothSinks : public EntrySink {
 public:
  BothSinks(EntrySink& summary, EntrySink* check)
      : summary_(summary), check_(check) {}
  void Take(const Entry& entry) override {
    summary_.Take(entry);
    if (check_ != nullptr) check_->Take(entry);
  }

 private:
  EntrySink& summary_;
  EntrySink* check_;
};

// A file's result, as the child works it out or the parent sees the child
// end.
struct FileResult {
  std::string file;
  std::string outcome;  // round trip, wrong value, missing columns,
                        // unreadable, read, crash, hang
  int64_t values = 0;
  std::string message;
  int row_groups = 0;
  int64_t rows = 0;
  std::vector<std::string> missing;
  std::vector<ColumnSummary> columns;
  uint64_t peak_rss_bytes = 0;          // the child's resident peak
  double seconds = 0;                   // from the child's start to its end
  std::optional<uint64_t> asked_bytes;  // what an allocation that failed asked
  Verification verification;            // under --verify
  std::optional<Census> census;         // under --footer-only
};

// Outcomes of a file read back whole, and under --verify with no lie.
bool Good(const FileResult& result) {
  return result.outcome == "round trip" || result.outcome == "read" ||
         result.outcome == "footer read" || result.outcome == "verified" ||
         result.outcome == "verified with notices";
}

// A file read whole and verified: what its metadata came to.
void VerifyOutcome(FileResult& result) {
  Verdict verdict = VerdictOf(result.verification);
  result.outcome = std::move(verdict.outcome);
  if (!verdict.message.empty()) result.message = std::move(verdict.message);
}

// --footer-only: the library reads the footer, read-check its bytes; no
// page is read.
void ReadFooter(const Options& options,
                const std::shared_ptr<arrow::io::RandomAccessFile>& input,
                FileResult& result) {
  const std::unique_ptr<parquet::ParquetFileReader> reader =
      parquet::ParquetFileReader::Open(input,
                                       ReaderPropertiesWith(options.guards));
  const std::shared_ptr<parquet::FileMetaData> metadata = reader->metadata();
  result.row_groups = metadata->num_row_groups();
  result.rows = metadata->num_rows();
  result.census = CensusOf(*metadata, ReadRawFooter(*input));
  result.outcome = "footer read";
}

void ReadFile(const Options& options,
              const std::shared_ptr<arrow::io::RandomAccessFile>& input,
              FileResult& result) {
  std::unique_ptr<parquet::ParquetFileReader> reader =
      parquet::ParquetFileReader::Open(input,
                                       ReaderPropertiesWith(options.guards));
  const std::shared_ptr<parquet::FileMetaData> metadata = reader->metadata();
  const parquet::SchemaDescriptor& schema = *metadata->schema();
  result.row_groups = metadata->num_row_groups();
  result.rows = metadata->num_rows();

  std::unique_ptr<FileVerifier> verifier;
  if (options.verify) {
    verifier = std::make_unique<FileVerifier>(input, options.guards, *metadata,
                                              *reader, result.verification);
  }

  const int leaves = schema.num_columns();
  std::vector<ColumnSummary> summaries(leaves);
  std::vector<SummarySink> summary_sinks;
  summary_sinks.reserve(leaves);
  std::vector<std::unique_ptr<ExampleColumnCheck>> checks(leaves);
  std::vector<bool> found(ExampleColumnCount(), false);
  for (int c = 0; c < leaves; ++c) {
    const parquet::ColumnDescriptor& leaf = *schema.Column(c);
    summaries[c].path = PathText(leaf);
    summaries[c].type = TypeText(leaf);
    summary_sinks.emplace_back(summaries[c]);
    if (!options.expect_example) continue;
    const std::optional<int> example = ExampleColumnOf(leaf);
    if (!example) continue;
    if (found[*example]) {
      throw WrongValue(ExampleColumnName(*example) +
                       ": more than one leaf column, expected one");
    }
    found[*example] = true;
    checks[c] = std::make_unique<ExampleColumnCheck>(*example, leaf,
                                                     options.allowances);
  }

  std::string read_lost;  // under --verify: the first chunk read short
  for (int r = 0; r < result.row_groups; ++r) {
    const std::shared_ptr<parquet::RowGroupReader> row_group =
        reader->RowGroup(r);
    const int64_t rows = row_group->metadata()->num_rows();
    for (int c = 0; c < leaves; ++c) {
      BothSinks sink(summary_sinks[c], checks[c].get());
      const int64_t read = verifier ? verifier->Chunk(*row_group, r, c, sink)
                                    : DrainColumn(*row_group, c, sink);
      const auto lost = [&] {
        return "row group " + std::to_string(r) + ", column " +
               summaries[c].path + ": " + std::to_string(read) +
               " rows read, the footer says " + std::to_string(rows);
      };
      if (verifier) {
        // The read fails as without --verify, once every chunk is checked.
        if (verifier->RowGroupRows(r, rows, read, c) && read_lost.empty()) {
          // Entries lost within the last row read leave the rows whole.
          read_lost = read != rows
                          ? lost()
                          : "row group " + std::to_string(r) + ", column " +
                                summaries[c].path +
                                ": the reader stops at a data page of no "
                                "entries, before entries of its last row";
        }
      } else if (read != rows) {
        throw std::runtime_error(lost());
      }
    }
  }
  if (verifier) verifier->Finish();
  if (!read_lost.empty()) throw std::runtime_error(read_lost);
  for (const auto& check : checks) {
    if (check) result.values += check->Finish();
  }
  result.columns = summaries;
  if (!options.expect_example) {
    result.outcome = "read";
    for (const ColumnSummary& column : summaries)
      result.values += column.values;
    return;
  }
  std::vector<std::string> not_allowed;
  for (int e = 0; e < ExampleColumnCount(); ++e) {
    if (found[e]) continue;
    const std::string name = ExampleColumnName(e);
    result.missing.push_back(name);
    const auto& allowed = options.allowances.missing;
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      not_allowed.push_back(name);
    }
  }
  if (!not_allowed.empty()) {
    result.outcome = "missing columns";
    for (const std::string& name : not_allowed) {
      result.message += (result.message.empty() ? "" : ", ") + name;
    }
    return;
  }
  result.outcome = "round trip";
}

// The child's side: reads the file and writes its result as lines on
// standard output: "column PATH TYPE VALUES NULLS DIGEST" for each leaf,
// "missing NAME" for each example column not found, then "file ROW_GROUPS
// ROWS" and last "result OUTCOME VALUES MESSAGE", tab-separated.
// A size in bytes from /proc/self/status: "VmSize" (the address space held
// now), "VmHWM" (the resident peak so far).
uint64_t StatusSize(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) {
      return std::stoull(line.substr(name.size() + 1)) * 1024;
    }
  }
  throw std::runtime_error("no " + name + " in /proc/self/status");
}

// Whether a library's message says that an allocation failed.
bool OutOfMemory(const std::string& message) {
  for (const char* words :
       {"Out of memory", "out of memory", "bad_alloc", "malloc of size",
        "Cannot allocate memory", "failed to allocate"}) {
    if (message.find(words) != std::string::npos) return true;
  }
  return false;
}

// The size the library asked for, where its message says it: Arrow's pools
// fail with "malloc of size 2147483648 failed".
std::optional<uint64_t> AskedFor(const std::string& message) {
  const size_t at = message.find("of size ");
  if (at == std::string::npos) return std::nullopt;
  size_t used = 0;
  try {
    const uint64_t size = std::stoull(message.substr(at + 8), &used);
    if (used > 0) return size;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

int ReadOne(const Options& options) {
  alarm(options.seconds);
  FileResult result;
  result.file = options.read_one;
  // Opened before the ceiling is set, which bounds the read alone: an
  // object store's client library starts its threads here.
  std::shared_ptr<arrow::io::RandomAccessFile> input;
  try {
    input = OpenInput(options.read_one, options.size);
  } catch (const std::exception& e) {
    result.outcome = "unreadable";
    result.message = e.what();
  }
#ifndef READ_CHECK_SANITIZED
  // The ceiling counts from what the started child holds (libarrow and
  // libparquet loaded), so that it bounds the read alone. An address-space
  // limit counts what is asked for whether or not it is touched, which is
  // the point: a forged size fails at its allocation. Under the sanitizers,
  // whose shadow memory takes terabytes of address space, their own
  // allocator limits stand in (see ChildEnvironment).
  if (options.max_memory > 0) {
    const uint64_t limit = StatusSize("VmSize") + options.max_memory;
    const rlimit ceiling{limit, limit};
    if (setrlimit(RLIMIT_AS, &ceiling) != 0) {
      throw std::runtime_error("cannot set the memory ceiling");
    }
  }
#endif
  const auto holds = [&](const std::string& text) {
    return !text.empty() && options.read_one.find(text) != std::string::npos;
  };
  if (holds(options.abort_in)) std::abort();
  while (holds(options.hang_in)) pause();
  try {
    if (input && options.footer_only) {
      ReadFooter(options, input, result);
    } else if (input) {
      ReadFile(options, input, result);
      if (options.verify && Good(result)) VerifyOutcome(result);
    }
  } catch (const WrongValue& e) {
    result.outcome = "wrong value";
    result.message = e.what();
  } catch (const std::bad_alloc& e) {
    result.outcome = "over the memory ceiling";
    result.message = e.what();
  } catch (const std::exception& e) {
    result.outcome =
        OutOfMemory(e.what()) ? "over the memory ceiling" : "unreadable";
    result.message = e.what();
  }
  for (const ColumnSummary& column : result.columns) {
    std::printf("column\t%s\t%s\t%lld\t%lld\t%016llx\n",
                OneLine(column.path).c_str(), OneLine(column.type).c_str(),
                static_cast<long long>(column.values),
                static_cast<long long>(column.nulls),
                static_cast<unsigned long long>(column.digest));
  }
  for (const std::string& name : result.missing) {
    std::printf("missing\t%s\n", name.c_str());
  }
  if (options.verify) WriteLines(result.verification, stdout);
  if (result.census) WriteLines(*result.census, stdout);
  std::printf("file\t%d\t%lld\n", result.row_groups,
              static_cast<long long>(result.rows));
  // The child's own peak: the parent's wait4 figure would count the
  // parent's memory too, since posix_spawn starts the child in it.
  std::printf("peak\t%llu\n",
              static_cast<unsigned long long>(StatusSize("VmHWM")));
  std::printf("result\t%s\t%lld\t%s\n", result.outcome.c_str(),
              static_cast<long long>(result.values),
              OneLine(result.message).c_str());
  return std::fflush(stdout) == 0 ? 0 : 2;
}

// The parent's side: reads one file in a child and collects its result.
// What the children's environment changes: under a memory ceiling, Arrow's
// system memory pool, since jemalloc reserves address space far beyond what
// it uses and fails under an address-space limit before any file is read;
// under the sanitizers, their allocator's own limits in place of that
// limit: an allocation past the ceiling fails as an allocation does (null,
// so that the library sees it), and a resident size past it ends the child
// with the sanitizer's report.
std::vector<std::string> ChildEnvironment(const Options& options) {
  std::vector<std::string> environment;
  if (!options.memory_pool.empty()) {
    environment.push_back("ARROW_DEFAULT_MEMORY_POOL=" + options.memory_pool);
  } else if (options.max_memory > 0) {
    environment.emplace_back("ARROW_DEFAULT_MEMORY_POOL=system");
  }
#ifdef READ_CHECK_SANITIZED
  if (options.max_memory > 0) {
    const char* const given = std::getenv("ASAN_OPTIONS");
    const std::string megabytes =
        std::to_string(std::max<uint64_t>(options.max_memory >> 20, 1));
    environment.push_back(
        std::string("ASAN_OPTIONS=") +
        (given != nullptr ? std::string(given) + ":" : "") +
        "allocator_may_return_null=1:max_allocation_size_mb=" + megabytes +
        ":hard_rss_limit_mb=" + megabytes);
  }
#endif
  return environment;
}

FileResult ReadInChild(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment,
                       const Listed& file, const unsigned seconds) {
  using tool_support::TemporaryFile;
  const tool_support::File out = TemporaryFile();
  const tool_support::File err = TemporaryFile();
  std::vector<std::string> child_arguments = arguments;
  child_arguments.insert(child_arguments.end(), {"--read-one", file.file});
  if (file.size) {
    child_arguments.insert(child_arguments.end(),
                           {"--size", std::to_string(*file.size)});
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = tool_support::StartSelf(child_arguments, out.get(),
                                            err.get(), environment);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }

  FileResult result;
  result.file = file.file;
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  // For a child that ends without saying its peak. Linux counts the
  // resident peak of the memory the child started in (the parent's, as
  // posix_spawn shares it until the exec) too, so this can be more.
  result.peak_rss_bytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
  const std::vector<std::string> lines = tool_support::Lines(out.get());
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = Fields(line, 6);
    if (fields[0] == "column" && fields.size() == 6) {
      result.columns.push_back({fields[1], fields[2], std::stoll(fields[3]),
                                std::stoll(fields[4]),
                                std::stoull(fields[5], nullptr, 16)});
    } else if (fields[0] == "missing" && fields.size() == 2) {
      result.missing.push_back(fields[1]);
    } else if (fields[0] == "file" && fields.size() == 3) {
      result.row_groups = std::stoi(fields[1]);
      result.rows = std::stoll(fields[2]);
    } else if (fields[0] == "peak" && fields.size() == 2) {
      result.peak_rss_bytes = std::stoull(fields[1]);
    }
  }
  ReadLines(lines, result.verification);
  result.census = ReadCensus(lines);
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = Fields(line, 4);
    if (fields[0] == "result" && fields.size() == 4 && WIFEXITED(status) &&
        WEXITSTATUS(status) == 0) {
      result.outcome = fields[1];
      result.values = std::stoll(fields[2]);
      result.message = fields[3];
      if (result.outcome == "over the memory ceiling") {
        result.asked_bytes = AskedFor(result.message);
      }
      // A file unreadable only once every chunk was checked (a read that
      // loses entries) keeps its findings; others have only some.
      if (!Good(result) && result.outcome != "metadata lies" &&
          !(result.outcome == "unreadable" && result.verification.whole)) {
        result.verification = Verification{};
      }
      return result;
    }
  }
  const std::string said = tool_support::FirstWords(err.get());
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    result.outcome = "hang";
    result.message = "no result after " + std::to_string(seconds) + " s";
  } else if (said.find("rss limit exhausted") != std::string::npos ||
             said.find("allocation-size-too-big") != std::string::npos ||
             said.find("out of memory") != std::string::npos) {
    // The sanitizers' allocator ended the child at the ceiling.
    result.outcome = "over the memory ceiling";
    result.message = said;
  } else {
    result.outcome = "crash";
    result.message =
        tool_support::HowItEnded(status) + (said.empty() ? "" : ": " + said);
  }
  result.columns.clear();
  result.verification = Verification{};
  result.census.reset();
  return result;
}

std::string Hex(const uint64_t digest) {
  std::array<char, 17> text{};
  std::snprintf(text.data(), text.size(), "%016llx",
                static_cast<unsigned long long>(digest));
  return text.data();
}

// What a read under a ceiling cost: " [peak 12.3 MiB, 0.04 s]".
std::string Cost(const FileResult& result) {
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), " [peak %.1f MiB, %.2f s]",
                static_cast<double>(result.peak_rss_bytes) / (1 << 20),
                result.seconds);
  return text.data();
}

std::string Line(const FileResult& result) {
  std::string line = result.file + ": " + result.outcome;
  if (result.outcome == "verified" ||
      result.outcome == "verified with notices" ||
      result.outcome == "metadata lies") {
    line += " (" + ChecksText(result.verification) + ")";
    return result.message.empty() ? line : line + ": " + result.message;
  }
  if (result.outcome == "footer read" && result.census) {
    return line + ": " + std::to_string(result.row_groups) +
           (result.row_groups == 1 ? " row group, " : " row groups, ") +
           std::to_string(result.rows) + " rows, " +
           std::to_string(result.census->schema.size()) + " leaf columns; " +
           CensusText(*result.census);
  }
  if (result.outcome == "round trip") {
    line += " (" + std::to_string(result.values) + " values";
    for (size_t i = 0; i < result.missing.size(); ++i) {
      line += (i == 0 ? "; left out: " : ", ") + result.missing[i];
    }
    return line + ")";
  }
  if (result.outcome == "read") {
    line += ": " + std::to_string(result.row_groups) +
            (result.row_groups == 1 ? " row group, " : " row groups, ") +
            std::to_string(result.rows) + " rows";
    for (const ColumnSummary& column : result.columns) {
      line += "; " + column.path + " " + column.type + ", " +
              std::to_string(column.values) + " values, " +
              std::to_string(column.nulls) + " nulls, digest " +
              Hex(column.digest);
    }
    return line;
  }
  return line + ": " + result.message;
}

std::string Json(const FileResult& result) {
  std::string json = "{\"file\": " + JsonString(result.file) +
                     ", \"outcome\": " + JsonString(result.outcome) +
                     ", \"values\": " + std::to_string(result.values) +
                     ", \"message\": " + JsonString(result.message) +
                     ", \"row_groups\": " + std::to_string(result.row_groups) +
                     ", \"rows\": " + std::to_string(result.rows) +
                     ", \"missing\": [";
  for (size_t i = 0; i < result.missing.size(); ++i) {
    json += (i == 0 ? "" : ", ") + JsonString(result.missing[i]);
  }
  json += "], \"columns\": [";
  for (size_t i = 0; i < result.columns.size(); ++i) {
    const ColumnSummary& column = result.columns[i];
    json += std::string(i == 0 ? "" : ", ") +
            "{\"path\": " + JsonString(column.path) +
            ", \"type\": " + JsonString(column.type) +
            ", \"values\": " + std::to_string(column.values) +
            ", \"nulls\": " + std::to_string(column.nulls) +
            ", \"digest\": " + JsonString(Hex(column.digest)) + "}";
  }
  json += "], " + JsonFields(result.verification);
  std::array<char, 32> seconds{};
  std::snprintf(seconds.data(), seconds.size(), "%.3f", result.seconds);
  return json +
         ", \"peak_rss_bytes\": " + std::to_string(result.peak_rss_bytes) +
         ", \"seconds\": " + seconds.data() + ", \"asked_bytes\": " +
         (result.asked_bytes ? std::to_string(*result.asked_bytes) : "null") +
         (result.census
              ? ", \"census\": " +
                    CensusJson(*result.census, result.row_groups, result.rows)
              : "") +
         "}";
}

// The FILEs of --files-from: one a line, blank lines skipped.
std::vector<std::string> FilesFrom(const std::string& from) {
  std::ifstream file;
  if (from != "-") {
    file.open(from);
    if (!file) {
      throw std::runtime_error("cannot read --files-from " + from + ": " +
                               std::strerror(errno));
    }
  }
  std::istream& in = from == "-" ? std::cin : file;
  std::vector<std::string> files;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) {
      files.push_back(line);
    }
  }
  if (in.bad()) {
    throw std::runtime_error("cannot read --files-from " + from);
  }
  return files;
}

// The options a child is given: all the parent's but --files-from, which
// only the parent reads.
std::vector<std::string> ChildOptions(const std::vector<std::string>& given) {
  std::vector<std::string> options;
  for (size_t i = 0; i < given.size(); ++i) {
    if (given[i] == "--files-from") {
      ++i;
      continue;
    }
    options.push_back(given[i]);
  }
  return options;
}

int Main(const int argc, char** argv) {
  // Made first, so that it finalizes the file systems after every file and
  // file system is gone.
  const FileSystemsFinalizer finalizer;
  tool_support::CommandLine command_line("read-check", kUsage,
                                         READ_CHECK_ARROW_RELEASE
                                         " (" READ_CHECK_ARROW_SOURCE ")");
  const std::optional<Options> parsed = ParseOptions(command_line, argc, argv);
  if (!parsed) return 0;
  const Options& options = *parsed;
  if (!options.read_one.empty()) return ReadOne(options);
  if (options.library) {
#ifdef READ_CHECK_SANITIZED
    // What a file costs, and so what its read under a ceiling ends in,
    // differs under the sanitizers.
    std::cout << READ_CHECK_ARROW_RELEASE " " READ_CHECK_ARROW_SOURCE
                                          " sanitized\n"
              << std::flush;
#else
    std::cout << READ_CHECK_ARROW_RELEASE " " READ_CHECK_ARROW_SOURCE "\n"
              << std::flush;
#endif
    return 0;
  }
  if (options.list_guards) {
    for (const std::string& guard : AvailableGuards()) {
      std::cout << guard << '\n';
    }
    std::cout << std::flush;
    return 0;
  }
  if (options.file_systems) {
    for (const auto& [scheme, module] : AvailableFileSystems()) {
      std::cout << scheme << (module.empty() ? "" : " " + module) << '\n';
    }
    std::cout << std::flush;
    return 0;
  }

  std::vector<std::string> files = options.files;
  if (!options.files_from.empty()) {
    for (std::string& file : FilesFrom(options.files_from)) {
      files.push_back(std::move(file));
    }
  }
  // The children get the options but not the files.
  std::vector<std::string> arguments{argv[0]};
  for (const std::string& argument :
       ChildOptions(command_line.GivenOptions())) {
    arguments.push_back(argument);
  }
  const std::vector<std::string> environment = ChildEnvironment(options);
  bool all_good = true;
  size_t written = 0;
  const auto write = [&](const FileResult& result) {
    all_good = all_good && Good(result);
    if (options.json) {
      std::cout << (written == 0 ? "\n" : ",\n") << Json(result);
    } else if (options.jsonl) {
      std::cout << Json(result) << '\n';
    } else {
      std::cout << Line(result) << (options.max_memory > 0 ? Cost(result) : "")
                << '\n';
    }
    std::cout << std::flush;
    ++written;
  };
  if (options.json) std::cout << "[";
  for (const std::string& file : files) {
    if (!IsPrefix(file)) {
      write(ReadInChild(arguments, environment, {file, std::nullopt},
                        options.seconds));
      continue;
    }
    std::vector<Listed> listed;
    try {
      listed = ListPrefix(file);
    } catch (const std::exception& e) {
      FileResult unlisted;
      unlisted.file = file;
      unlisted.outcome = "unreadable";
      unlisted.message = OneLine(e.what());
      write(unlisted);
      continue;
    }
    for (const Listed& each : listed) {
      write(ReadInChild(arguments, environment, each, options.seconds));
    }
  }
  if (options.json) std::cout << (written == 0 ? "]\n" : "\n]\n") << std::flush;
  return all_good ? 0 : 1;
}

}  // namespace
}  // namespace read_check

int main(const int argc, char** argv) {
  try {
    return read_check::Main(argc, argv);
  } catch (const std::invalid_argument& e) {
    std::cerr << "read-check: " << e.what() << " (" << read_check::kUsage << ")"
              << std::endl;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "read-check: " << e.what() << std::endl;
    return 2;
  }
}
