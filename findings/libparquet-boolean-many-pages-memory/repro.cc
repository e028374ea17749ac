// Reading a BOOLEAN column chunk of many pages through the buffered stream,
// which is there to keep a column chunk out of memory, takes memory that
// grows with the chunk: more than reading the whole chunk at once.
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <exception>
#include <memory>
#include <string>

#include <arrow/io/file.h>
#include <parquet/api/reader.h>
#include <parquet/api/writer.h>

namespace {

// Returns a high-water mark, which does not fall when memory is freed. A single reading therefore
// says little about one step: main takes one before and one after the read and uses the
// difference.
double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;  // KiB on Linux
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 2) {
    std::fprintf(stderr, "usage: repro DIRECTORY\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/booleans.parquet";
  // PLAIN booleans take one bit each, so these values fill about 50,000,000 bytes, or 47.7 MiB.
  // That is well over kAllowedMiB, so a reader that held the whole chunk would exceed the limit.
  constexpr int64_t kValues = 400'000'000;  // 20,000 pages at the default
  constexpr int64_t kBatch = 1 << 16;
  constexpr int64_t kBuffer = 1 << 20;
  constexpr double kAllowedMiB = 16;
  using parquet::schema::GroupNode;
  using parquet::schema::PrimitiveNode;
  const auto schema = std::static_pointer_cast<GroupNode>(GroupNode::Make(
      "schema", parquet::Repetition::REQUIRED,
      {PrimitiveNode::Make("b", parquet::Repetition::REQUIRED,
                           parquet::Type::BOOLEAN)}));
  const auto values = std::make_unique<bool[]>(kBatch);
  for (int64_t i = 0; i < kBatch; ++i) values[i] = i % 4 != 3;
  {
    // The writer's defaults: uncompressed PLAIN pages of 20,000 values.
    auto writer = parquet::ParquetFileWriter::Open(
        arrow::io::FileOutputStream::Open(path).ValueOrDie(), schema);
    auto* column = static_cast<parquet::BoolWriter*>(
        writer->AppendRowGroup()->NextColumn());
    for (int64_t done = 0; done < kValues; done += kBatch) {
      // The same batch is written again and again, and std::min trims the last one: 6,103 full
      // batches make 399,966,208 values, which leaves 33,792. The level arguments are null because
      // a REQUIRED, unrepeated column has no levels.
      column->WriteBatch(std::min(kBatch, kValues - done), nullptr, nullptr,
                         values.get());
    }
    // Close writes the footer, without which the file could not be opened below.
    writer->Close();
  }

  parquet::ReaderProperties properties = parquet::default_reader_properties();
  properties.enable_buffered_stream();
  properties.set_buffer_size(kBuffer);
  const auto reader =
      parquet::ParquetFileReader::OpenFile(path, false, properties);
  const auto chunk = reader->metadata()->RowGroup(0)->ColumnChunk(0);
  // Taken after the writing and the opening of the file, so their peak is already in the baseline
  // and growth shows just what reading the column adds above it.
  const double before = PeakMiB();
  auto typed = std::static_pointer_cast<parquet::BoolReader>(
      reader->RowGroup(0)->Column(0));
  int64_t read = 0;
  while (typed->HasNext()) {
    int64_t got = 0;
    // Each batch overwrites the one before in `values`, so this loop's own memory stays constant
    // however many values it reads.
    typed->ReadBatch(kBatch, nullptr, nullptr, values.get(), &got);
    read += got;
  }
  const double growth = PeakMiB() - before;
  // The messages below need no more of the file: they use the footer metadata, which is already in
  // memory.
  std::filesystem::remove(path);
  std::printf("%s: %lld BOOLEAN values in one column chunk of %.1f MiB, "
              "read back %lld through a %lld KiB buffered stream\n",
              reader->metadata()->created_by().c_str(),
              static_cast<long long>(kValues),
              static_cast<double>(chunk->total_compressed_size()) / 1048576,
              static_cast<long long>(read),
              static_cast<long long>(kBuffer / 1024));
  std::printf("expected: the resident peak grows by at most %.0f MiB while "
              "reading (a page of 2.4 KiB, the buffer and a batch at a time)\n",
              kAllowedMiB);
  std::printf("actual: it grows by %.0f MiB (from %.0f to %.0f MiB)\n", growth,
              before, before + growth);
  // A short read would make the memory figure meaningless, so it counts as a failed run (2), apart
  // from growth within the limit (0) or beyond it (1).
  if (read != kValues) {
    std::fprintf(stderr, "could not run: read %lld values\n",
                 static_cast<long long>(read));
    return 2;
  }
  return growth <= kAllowedMiB ? 0 : 1;
} catch (const std::exception& e) {
  std::fprintf(stderr, "could not run: %s\n", e.what());
  return 2;
}
