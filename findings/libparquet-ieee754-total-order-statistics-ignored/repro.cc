// libparquet drops the min and max of a DOUBLE column whose footer declares
// the IEEE 754 total order (ColumnOrder IEEE_754_TOTAL_ORDER): it knows
// only TYPE_ORDER, and treats every other order as unknown.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <parquet/api/reader.h>
#include <parquet/parquet_version.h>

int main(int argc, char** argv) try {
  if (argc != 2) {
    std::fprintf(stderr, "usage: repro DIRECTORY-OF-total-order.parquet\n");
    return 2;
  }
  // Four DOUBLE values, 1.5, -2, 3.25 and 0.5; the footer's statistics
  // say min -2, max 3.25, null_count 0, nan_count 0.
  const auto reader = parquet::ParquetFileReader::OpenFile(
      std::string(argv[1]) + "/total-order.parquet");
  const auto metadata = reader->metadata();
  const auto order = metadata->schema()->Column(0)->column_order().get_order();
  const auto chunk = metadata->RowGroup(0)->ColumnChunk(0);
  const auto statistics = chunk->statistics();
  std::printf("%s reads a file whose footer gives column x the order %s\n",
              CREATED_BY_VERSION,
              order == parquet::ColumnOrder::TYPE_DEFINED_ORDER ? "TYPE_ORDER"
              : order == parquet::ColumnOrder::UNDEFINED ? "UNDEFINED"
                                                          : "UNKNOWN");
  std::printf("expected: min -2 and max 3.25 (IEEE 754 total order)\n");
  if (statistics && statistics->HasMinMax()) {
    const auto& typed =
        static_cast<const parquet::DoubleStatistics&>(*statistics);
    std::printf("actual: min %g and max %g\n", typed.min(), typed.max());
    return typed.min() == -2 && typed.max() == 3.25 ? 0 : 1;
  }
  std::printf("actual: no min and max (statistics %s, HasMinMax() false)\n",
              statistics ? "present" : "absent");
  return 1;
} catch (const std::exception& e) {
  std::fprintf(stderr, "could not run: %s\n", e.what());
  return 2;
}
