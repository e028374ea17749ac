// What one entry costs through the low-level column API, by batch size: each
// column of the example file written to memory and read back from it in
// batches of 1, 10, 100 and 500 entries, with the program's writer settings.
// A write is timed from the first WriteBatch to the column chunk on the
// sink; a read from the first HasNext until the column is drained. Opening
// and closing the file are not timed.
#include <arrow/io/memory.h>
#include <benchmark/benchmark.h>
#include <parquet/exception.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "example_columns.h"

namespace reader_writer_bench {
namespace {

using example_columns::ColumnEntries;
using example_columns::ColumnNode;
using example_columns::ColumnSpec;
using example_columns::DType;
using example_columns::ExampleWriterProperties;
using example_columns::HasDefinitionLevels;
using example_columns::HasRepetitionLevels;
using example_columns::kColumns;
using example_columns::Schema;
using example_columns::Value;

// Each size adds one write case and one read case per column. Sizes must be positive: WriteAll
// advances by the batch, so zero would never end its loop.
constexpr std::array<int64_t, 4> kBatchSizes = {1, 10, 100, 500};

// A file of the one column, its row group open and its writer taken.
template <std::size_t kIndex>
struct OneColumnFile {
  std::shared_ptr<arrow::io::BufferOutputStream> sink;
  std::shared_ptr<parquet::ParquetFileWriter> file_writer;
  // This pointer and the next are borrowed: the file writer owns the row group writer, which owns
  // the column writer. Neither may be used once Finish has closed the file.
  parquet::RowGroupWriter* row_group = nullptr;
  parquet::TypedColumnWriter<DType<kIndex>>* writer = nullptr;

  OneColumnFile() {
    PARQUET_ASSIGN_OR_THROW(sink, arrow::io::BufferOutputStream::Create());
    file_writer = parquet::ParquetFileWriter::Open(
        sink, Schema({ColumnNode(kColumns[kIndex])}),
        ExampleWriterProperties());
    row_group = file_writer->AppendRowGroup();
    // The cast is unchecked, so DType at this index must match the physical type that ColumnNode
    // gave the column. NextColumn is called once because the schema has a single column.
    writer = static_cast<parquet::TypedColumnWriter<DType<kIndex>>*>(
        row_group->NextColumn());
  }

  void WriteAll(const ColumnEntries<kIndex>& entries, const int64_t batch) {
    const int64_t count = kColumns[kIndex].entries;
    int64_t next_value = 0;
    // The last batch is cut to what remains: 250 entries in batches of 100 would go out as 100,
    // 100 and 50. next_value is declared outside the loop so that all calls share one position
    // among the values.
    for (int64_t first = 0; first < count; first += batch) {
      entries.Write(*writer, first, std::min(batch, count - first), next_value);
    }
    // WriteBatch may leave values buffered in the column writer. Closing the row group closes that
    // writer and pushes its remaining pages to the sink, so this cost belongs to the timed part.
    row_group->Close();
  }

  // Call this after WriteAll, and once. The file writer must close first, since that appends the
  // footer; only then does the sink give up its buffer, after which it takes no more writes.
  std::shared_ptr<arrow::Buffer> Finish() {
    file_writer->Close();
    std::shared_ptr<arrow::Buffer> buffer;
    PARQUET_ASSIGN_OR_THROW(buffer, sink->Finish());
    return buffer;
  }
};

// Call this after the timing loop, when iterations() holds the final count. The counter multiplies
// entries by iterations, divides by the time and inverts the result: 1000 entries over 10
// iterations in 1 ms give 100 ns per entry.
void CountEntries(benchmark::State& state, const int64_t entries) {
  state.SetItemsProcessed(state.iterations() * entries);
  state.counters["time_per_entry"] =
      benchmark::Counter(static_cast<double>(entries),
                         benchmark::Counter::kIsIterationInvariantRate |
                             benchmark::Counter::kInvert);
}

template <std::size_t kIndex>
void WriteColumn(benchmark::State& state, const int64_t batch) {
  const ColumnEntries<kIndex> entries;
  for (auto _ : state) {
    state.PauseTiming();
    // Every iteration needs a new file, because a closed row group cannot be written again.
    OneColumnFile<kIndex> file;
    state.ResumeTiming();
    file.WriteAll(entries, batch);
    state.PauseTiming();
    benchmark::DoNotOptimize(file.Finish());
    state.ResumeTiming();
  }
  CountEntries(state, kColumns[kIndex].entries);
}

template <std::size_t kIndex>
void ReadColumn(benchmark::State& state, const int64_t batch) {
  const ColumnEntries<kIndex> entries;
  OneColumnFile<kIndex> file;
  // The file is written in one call whatever the read batch is, so all read cases of a column
  // decode the same bytes.
  file.WriteAll(entries, kColumns[kIndex].entries);
  const std::shared_ptr<arrow::Buffer> bytes = file.Finish();
  // One batch of room is enough, as ReadBatch returns at most that many levels and values and each
  // call overwrites the last. Allocating here keeps it out of the timing.
  const auto values = std::make_unique<Value<kIndex>[]>(batch);
  const auto definition_levels = std::make_unique<int16_t[]>(batch);
  const auto repetition_levels = std::make_unique<int16_t[]>(batch);
  constexpr ColumnSpec column = kColumns[kIndex];
  for (auto _ : state) {
    state.PauseTiming();
    auto file_reader = parquet::ParquetFileReader::Open(
        std::make_shared<arrow::io::BufferReader>(bytes));
    std::shared_ptr<parquet::RowGroupReader> row_group =
        file_reader->RowGroup(0);
    std::shared_ptr<parquet::ColumnReader> column_reader = row_group->Column(0);
    auto& reader =
        static_cast<parquet::TypedColumnReader<DType<kIndex>>&>(*column_reader);
    state.ResumeTiming();
    int64_t values_read = 0;
    // ReadBatch stops at the end of a data page and may return fewer entries than asked, so the
    // loop relies on HasNext, which moves on to the next page, and not on a count of calls.
    while (reader.HasNext()) {
      reader.ReadBatch(
          batch,
          HasDefinitionLevels(column) ? definition_levels.get() : nullptr,
          HasRepetitionLevels(column) ? repetition_levels.get() : nullptr,
          values.get(), &values_read);
      benchmark::DoNotOptimize(values_read);
    }
    state.PauseTiming();
    // The readers are released while the clock is stopped, from the innermost outwards; the
    // reference named reader is dangling from here on.
    column_reader.reset();
    row_group.reset();
    file_reader.reset();
    state.ResumeTiming();
  }
  CountEntries(state, kColumns[kIndex].entries);
}

// The cases: every column, every batch size, both directions. Names read
// DIRECTION/COLUMN/BATCH, as the report expects them.
template <std::size_t... kIndex>
void RegisterCases(std::index_sequence<kIndex...>) {
  using Case = void (*)(benchmark::State&, int64_t);
  struct Direction {
    const char* name;
    std::array<Case, sizeof...(kIndex)> cases;
  };
  // Expanding the pack turns the compile-time column index into an array position, so cases[c] is
  // the function instantiated for column c and the loops below can choose it at run time.
  const std::array<Direction, 2> directions = {{
      {"write", {&WriteColumn<kIndex>...}},
      {"read", {&ReadColumn<kIndex>...}},
  }};
  for (const Direction& direction : directions) {
    for (std::size_t c = 0; c < kColumns.size(); ++c) {
      for (const int64_t batch : kBatchSizes) {
        const std::string name = std::string(direction.name) + "/" +
                                 kColumns[c].name + "/" + std::to_string(batch);
        benchmark::RegisterBenchmark(name.c_str(), direction.cases[c], batch)
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
}

}  // namespace
}  // namespace reader_writer_bench

// Cases must be registered before the run, which only sees what is registered by then. Initialize
// takes out the flags it knows, so whatever is left in argv is an error and ends the process with
// 1.
int main(int argc, char** argv) {
  reader_writer_bench::RegisterCases(
      std::make_index_sequence<example_columns::kColumns.size()>{});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
