#include "round_trip.h"

#include <arrow/buffer.h>
#include <arrow/io/memory.h>
#include <arrow/util/compression.h>
#include <arrow/util/config.h>
#include <parquet/api/reader.h>
#include <parquet/api/writer.h>
#include <parquet/column_page.h>
#include <parquet/exception.h>
#include <parquet/statistics.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "example_columns.h"
#include "example_file.h"
#include "format_order.h"
#include "show_values.h"

namespace capabilities {
namespace {

using example_columns::ColumnEntries;
using example_columns::ColumnNode;
using example_columns::ColumnSpec;
using example_columns::DType;
using example_columns::HasDefinitionLevels;
using example_columns::HasRepetitionLevels;
using example_columns::kByteValueLength;
using example_columns::kColumns;
using example_columns::kExampleRowCount;
using example_columns::Schema;
using example_columns::Value;

// Many pages: with a page size of one byte the writer closes a page after
// every mini-batch of write_batch_size entries. Odd, so that pages of the
// repeated column may start inside a row.
constexpr int64_t kEntriesPerSmallPage = 15;
// Reached after a few mini-batches by every column with a dictionary.
constexpr int64_t kDictionaryLimitBytes = 256;
// Read batches that do not line up with the pages.
constexpr int64_t kReadBatch = 64;

// The Parquet codec as the release's enum names it. False, with the reason,
// where the release does not know it.
bool ReleaseCodec(const Codec codec, parquet::Compression::type& compression,
                  std::string& why) {
  switch (codec) {
    case Codec::kUncompressed:
      compression = parquet::Compression::UNCOMPRESSED;
      return true;
    case Codec::kSnappy:
      compression = parquet::Compression::SNAPPY;
      return true;
    case Codec::kGzip:
      compression = parquet::Compression::GZIP;
      return true;
    case Codec::kBrotli:
      compression = parquet::Compression::BROTLI;
      return true;
    case Codec::kZstd:
      compression = parquet::Compression::ZSTD;
      return true;
    case Codec::kLz4:
#if ARROW_VERSION >= 9000000
      // Since LZ4_RAW, the enum's LZ4 stands for it, and Parquet's older
      // LZ4 codec (Hadoop's framing) is LZ4_HADOOP.
      compression = parquet::Compression::LZ4_HADOOP;
#else
      compression = parquet::Compression::LZ4;
#endif
      return true;
    case Codec::kLz4Raw:
#if ARROW_VERSION >= 9000000
      compression = parquet::Compression::LZ4;
      return true;
#else
      why = "Arrow " CAPABILITIES_ARROW_RELEASE
            " has no LZ4_RAW codec: Parquet files name it from Arrow 9.0.0 on";
      return false;
#endif
  }
  why = "unknown codec";
  return false;
}

// What the footer may name for the codec asked for. Before LZ4_RAW, a file's
// LZ4 may read back as either of the release's two LZ4 names.
bool CodecMatches(const Codec codec, const parquet::Compression::type asked,
                  const parquet::Compression::type found) {
#if ARROW_VERSION < 9000000 && ARROW_VERSION >= 2000000
  if (codec == Codec::kLz4) {
    return found == parquet::Compression::LZ4 ||
           found == parquet::Compression::LZ4_HADOOP;
  }
#else
  static_cast<void>(codec);
#endif
  return found == asked;
}

std::shared_ptr<parquet::WriterProperties> Properties(
    const Combination& combination,
    const parquet::Compression::type compression) {
  parquet::WriterProperties::Builder builder;
  builder.compression(compression);
  builder.data_page_version(combination.page_version == 1
                                ? parquet::ParquetDataPageVersion::V1
                                : parquet::ParquetDataPageVersion::V2);
  if (combination.encoding != EncodingChoice::kDefault) {
    // The writer uses the encoding asked for only without a dictionary.
    builder.disable_dictionary();
    builder.encoding(ParquetEncoding(combination.encoding));
  }
  switch (combination.layout) {
    case Layout::kOnePage:
      break;
    case Layout::kManyPages:
      builder.data_pagesize(1);
      builder.write_batch_size(kEntriesPerSmallPage);
      break;
    case Layout::kDictionaryFallback:
      // The limit is looked at after each mini-batch.
      builder.write_batch_size(kEntriesPerSmallPage);
      builder.dictionary_pagesize_limit(kDictionaryLimitBytes);
      break;
  }
  return builder.build();
}

// Writes the column in WriteBatch calls of `batch` entries.
template <std::size_t kIndex>
std::shared_ptr<arrow::Buffer> WriteFile(
    const ColumnEntries<kIndex>& entries,
    const std::shared_ptr<parquet::WriterProperties>& properties,
    const int64_t batch) {
  std::shared_ptr<arrow::io::BufferOutputStream> sink;
  PARQUET_ASSIGN_OR_THROW(sink, arrow::io::BufferOutputStream::Create());
  const auto file_writer = parquet::ParquetFileWriter::Open(
      sink, Schema({ColumnNode(kColumns[kIndex])}), properties);
  auto& writer = static_cast<parquet::TypedColumnWriter<DType<kIndex>>&>(
      *file_writer->AppendRowGroup()->NextColumn());
  const int64_t count = kColumns[kIndex].entries;
  int64_t next_value = 0;
  for (int64_t first = 0; first < count; first += batch) {
    entries.Write(writer, first, std::min(batch, count - first), next_value);
  }
  file_writer->Close();
  std::shared_ptr<arrow::Buffer> buffer;
  PARQUET_ASSIGN_OR_THROW(buffer, sink->Finish());
  return buffer;
}

// Gives entry `wrong_entry` the next value, for the checks' own tests.
template <std::size_t kIndex>
void WriteWrongEntry(ColumnEntries<kIndex>& entries,
                     const int64_t wrong_entry) {
  int64_t value = 0;
  for (int64_t e = 0; e < wrong_entry && e < kColumns[kIndex].entries; ++e) {
    value += entries.definition_levels[e];
  }
  if (value + 1 < entries.value_count) {
    entries.values[value] = entries.values[value + 1];
  }
}

// Values as the report shows them, and compared bit for bit.
using example_columns::Show;
using example_columns::ShowBytes;
std::string Show(const parquet::FixedLenByteArray& value) {
  return ShowBytes(value.ptr, kByteValueLength);
}

template <typename T>
bool Same(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}
bool Same(const parquet::ByteArray& a, const parquet::ByteArray& b) {
  return a.len == b.len && std::memcmp(a.ptr, b.ptr, a.len) == 0;
}
bool Same(const parquet::FixedLenByteArray& a,
          const parquet::FixedLenByteArray& b) {
  return std::memcmp(a.ptr, b.ptr, kByteValueLength) == 0;
}

// Statistics compare as the format orders values: floating-point numbers
// by value, as the format asks a zero minimum to be written as -0.0.
template <typename T>
bool Equal(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>) {
    return a == b;
  } else {
    return Same(a, b);
  }
}

// The format's order, for statistics and bounds.
using example_columns::Before;

// Where entry e lies, for messages: its row, and the entry where the row has
// more than one.
template <std::size_t kIndex>
std::string Where(const ColumnEntries<kIndex>& entries, const int64_t entry) {
  if (!HasRepetitionLevels(kColumns[kIndex])) {
    return "row " + std::to_string(entry);
  }
  int64_t row = -1;
  for (int64_t e = 0; e <= entry; ++e) {
    if (entries.repetition_levels[e] == 0) ++row;
  }
  return "row " + std::to_string(row) + ", entry " + std::to_string(entry);
}

// Reads the whole column, row group after row group, through the typed
// reader and compares every level and value with the entries written, batch
// by batch: byte-array values point into the reader's pages only until the
// next call.
template <std::size_t kIndex>
void CompareValues(parquet::ParquetFileReader& file_reader,
                   const ColumnEntries<kIndex>& expected,
                   const int column_index, const std::string& prefix) {
  constexpr ColumnSpec column = kColumns[kIndex];
  std::vector<int64_t> entry_of_value;
  for (int64_t e = 0; e < column.entries; ++e) {
    if (expected.definition_levels[e] == 1) entry_of_value.push_back(e);
  }
  const auto values = std::make_unique<Value<kIndex>[]>(kReadBatch);
  std::array<int16_t, kReadBatch> definition_levels{};
  std::array<int16_t, kReadBatch> repetition_levels{};
  int64_t entry = 0;
  int64_t value = 0;
  const int row_groups = file_reader.metadata()->num_row_groups();
  for (int row_group = 0; row_group < row_groups; ++row_group) {
    const std::shared_ptr<parquet::ColumnReader> column_reader =
        file_reader.RowGroup(row_group)->Column(column_index);
    auto& reader =
        static_cast<parquet::TypedColumnReader<DType<kIndex>>&>(*column_reader);
    while (reader.HasNext()) {
      int64_t values_read = 0;
      const int64_t levels_read = reader.ReadBatch(
          kReadBatch, definition_levels.data(), repetition_levels.data(),
          values.get(), &values_read);
      if (levels_read <= 0 && values_read <= 0) {
        throw CheckFailure(prefix + "ReadBatch read nothing after entry " +
                           std::to_string(entry) + " though HasNext() holds");
      }
      if (entry + levels_read > column.entries ||
          value + values_read > expected.value_count) {
        throw CheckFailure(prefix + "more entries read back than the " +
                           std::to_string(column.entries) + " written");
      }
      for (int64_t i = 0; i < levels_read; ++i) {
        const int64_t e = entry + i;
        if (HasDefinitionLevels(column) &&
            definition_levels[i] != expected.definition_levels[e]) {
          throw CheckFailure(prefix + Where(expected, e) +
                             ": definition level wrote " +
                             std::to_string(expected.definition_levels[e]) +
                             ", read " + std::to_string(definition_levels[i]));
        }
        if (HasRepetitionLevels(column) &&
            repetition_levels[i] != expected.repetition_levels[e]) {
          throw CheckFailure(prefix + Where(expected, e) +
                             ": repetition level wrote " +
                             std::to_string(expected.repetition_levels[e]) +
                             ", read " + std::to_string(repetition_levels[i]));
        }
      }
      for (int64_t i = 0; i < values_read; ++i) {
        const Value<kIndex>& written = expected.values[value + i];
        if (!Same(values[i], written)) {
          throw CheckFailure(
              prefix + Where(expected, entry_of_value[value + i]) + ": wrote " +
              Show(written) + ", read " + Show(values[i]));
        }
      }
      entry += levels_read;
      value += values_read;
    }
  }
  if (entry != column.entries || value != expected.value_count) {
    throw CheckFailure(prefix + "read back " + Count(entry, "entry") + " and " +
                       Count(value, "value") + " of the " +
                       std::to_string(column.entries) + " and " +
                       std::to_string(expected.value_count) + " written");
  }
}

const char* EncodingText(const parquet::Encoding::type encoding) {
  switch (encoding) {
    case parquet::Encoding::PLAIN:
      return "PLAIN";
    case parquet::Encoding::PLAIN_DICTIONARY:
      return "PLAIN_DICTIONARY";
    case parquet::Encoding::RLE:
      return "RLE";
    case parquet::Encoding::BIT_PACKED:
      return "BIT_PACKED";
    case parquet::Encoding::DELTA_BINARY_PACKED:
      return "DELTA_BINARY_PACKED";
    case parquet::Encoding::DELTA_LENGTH_BYTE_ARRAY:
      return "DELTA_LENGTH_BYTE_ARRAY";
    case parquet::Encoding::DELTA_BYTE_ARRAY:
      return "DELTA_BYTE_ARRAY";
    case parquet::Encoding::RLE_DICTIONARY:
      return "RLE_DICTIONARY";
    case parquet::Encoding::BYTE_STREAM_SPLIT:
      return "BYTE_STREAM_SPLIT";
    default:
      return "another encoding";
  }
}

// Checks the pages of the column chunk against what the combination asked
// for, and the chunk's list of encodings against its pages. Returns what the
// pages were, for the report.
std::string CheckPages(parquet::ParquetFileReader& file_reader,
                       const Combination& combination, const ColumnSpec& column,
                       const parquet::WriterProperties& properties,
                       const std::vector<int16_t>& repetition_levels) {
  const bool dictionary = combination.encoding == EncodingChoice::kDefault &&
                          column.physical_type != parquet::Type::BOOLEAN;
  const parquet::PageType::type page_type =
      combination.page_version == 1 ? parquet::PageType::DATA_PAGE
                                    : parquet::PageType::DATA_PAGE_V2;
  const parquet::Encoding::type asked = ParquetEncoding(combination.encoding);
  const parquet::Encoding::type indices =
      properties.dictionary_index_encoding();

  std::set<parquet::Encoding::type> page_encodings;
  bool dictionary_page = false;
  int64_t data_pages = 0;
  int64_t dictionary_pages = 0;  // data pages of dictionary indices
  int64_t entries = 0;
  int64_t pages_inside_rows = 0;  // pages whose first entry continues a row
  const std::unique_ptr<parquet::PageReader> pages =
      file_reader.RowGroup(0)->GetColumnPageReader(0);
  while (const std::shared_ptr<parquet::Page> page = pages->NextPage()) {
    if (page->type() == parquet::PageType::DICTIONARY_PAGE) {
      if (dictionary_page || data_pages > 0) {
        throw CheckFailure("a dictionary page where none belongs");
      }
      dictionary_page = true;
      page_encodings.insert(
          static_cast<const parquet::DictionaryPage&>(*page).encoding());
      continue;
    }
    if (page->type() != parquet::PageType::DATA_PAGE &&
        page->type() != parquet::PageType::DATA_PAGE_V2) {
      continue;
    }
    const std::string where = "data page " + std::to_string(data_pages + 1);
    if (page->type() != page_type) {
      throw CheckFailure(where + " is not a version " +
                         std::to_string(combination.page_version) + " page");
    }
    const auto& data_page = static_cast<const parquet::DataPage&>(*page);
    const parquet::Encoding::type encoding = data_page.encoding();
    page_encodings.insert(encoding);
    // A dictionary's indices come first; after a fallback, PLAIN pages.
    const bool indices_page = encoding == indices;
    if (dictionary && indices_page && dictionary_pages != data_pages) {
      throw CheckFailure(where + " holds dictionary indices after a fallback");
    }
    const parquet::Encoding::type wanted =
        dictionary ? (indices_page ? indices : parquet::Encoding::PLAIN)
                   : asked;
    // Without a dictionary, booleans of version 2 pages may be RLE.
    const bool boolean_rle = combination.encoding == EncodingChoice::kDefault &&
                             combination.page_version == 2 &&
                             encoding == parquet::Encoding::RLE;
    if (encoding != wanted && !boolean_rle) {
      throw CheckFailure(where + " is " + EncodingText(encoding) +
                         ", not the " + EncodingText(wanted) + " asked for");
    }
    if (indices_page && dictionary) ++dictionary_pages;
    if (entries > 0 && entries < column.entries &&
        repetition_levels[entries] != 0) {
      ++pages_inside_rows;
    }
    ++data_pages;
    entries += data_page.num_values();
  }

  if (entries != column.entries) {
    throw CheckFailure("the data pages hold " + Count(entries, "entry") +
                       ", not " + std::to_string(column.entries));
  }
  if (dictionary_page != dictionary) {
    throw CheckFailure(dictionary ? "no dictionary page" : "a dictionary page");
  }
  const std::shared_ptr<parquet::ColumnChunkMetaData> chunk =
      file_reader.metadata()->RowGroup(0)->ColumnChunk(0);
  if (chunk->has_dictionary_page() != dictionary) {
    throw CheckFailure(
        std::string("the footer says the chunk has ") +
        (dictionary ? "no dictionary page" : "a dictionary page"));
  }
  // The chunk lists its pages' encodings, and those of its levels. Older
  // releases list the fallback, PLAIN, with every dictionary, fallen back
  // to or not.
  const std::set<parquet::Encoding::type> listed(chunk->encodings().begin(),
                                                 chunk->encodings().end());
  for (const parquet::Encoding::type encoding : page_encodings) {
    if (listed.count(encoding) == 0) {
      throw CheckFailure(std::string("the footer does not list ") +
                         EncodingText(encoding) + ", which a page has");
    }
  }
  for (const parquet::Encoding::type encoding : listed) {
    if (page_encodings.count(encoding) == 0 &&
        !(dictionary && encoding == parquet::Encoding::PLAIN) &&
        encoding != parquet::Encoding::RLE &&
        encoding != parquet::Encoding::BIT_PACKED) {
      throw CheckFailure(std::string("the footer lists ") +
                         EncodingText(encoding) + ", which no page has");
    }
  }

  switch (combination.layout) {
    case Layout::kOnePage:
      if (data_pages != 1) {
        throw CheckFailure(Count(data_pages, "data page") + ", not one");
      }
      break;
    case Layout::kManyPages:
      if (data_pages < 10) {
        throw CheckFailure("only " + Count(data_pages, "data page"));
      }
      break;
    case Layout::kDictionaryFallback:
      if (dictionary_pages == 0 || dictionary_pages == data_pages) {
        throw CheckFailure("no fallback to PLAIN part way: " +
                           Count(dictionary_pages, "page") + " of indices in " +
                           Count(data_pages, "data page"));
      }
      break;
  }
  std::string pages_text =
      (dictionary ? "dictionary page, " : "") + Count(data_pages, "data page");
  if (dictionary && dictionary_pages < data_pages) {
    pages_text += ", PLAIN from page " + std::to_string(dictionary_pages + 1);
  }
  if (HasRepetitionLevels(column) && data_pages > 1) {
    pages_text +=
        ", " + std::to_string(pages_inside_rows) + " starting inside a row";
  }
  return pages_text;
}

// The footer's statistics against the values written. INT96 has no order in
// the format, and so no min and max.
template <std::size_t kIndex>
void CheckStatistics(const parquet::ColumnChunkMetaData& chunk,
                     const ColumnEntries<kIndex>& expected) {
  constexpr ColumnSpec column = kColumns[kIndex];
  if constexpr (column.physical_type != parquet::Type::INT96) {
    const std::shared_ptr<parquet::Statistics> statistics = chunk.statistics();
    if (!statistics || !statistics->HasMinMax()) {
      throw CheckFailure("the footer has no min and max");
    }
    const int64_t nulls = column.entries - expected.value_count;
    if (statistics->null_count() != nulls) {
      throw CheckFailure("the footer's null count is " +
                         std::to_string(statistics->null_count()) + ", not " +
                         std::to_string(nulls));
    }
    const Value<kIndex>* first = expected.values.get();
    const Value<kIndex>* last = first + expected.value_count;
    const auto before = [](const Value<kIndex>& a, const Value<kIndex>& b) {
      return Before(a, b);
    };
    const Value<kIndex>& min = *std::min_element(first, last, before);
    const Value<kIndex>& max = *std::max_element(first, last, before);
    const auto& typed =
        static_cast<const parquet::TypedStatistics<DType<kIndex>>&>(
            *statistics);
    if (!Equal(typed.min(), min) || !Equal(typed.max(), max)) {
      throw CheckFailure("the footer's min and max are " + Show(typed.min()) +
                         " and " + Show(typed.max()) + ", not " + Show(min) +
                         " and " + Show(max));
    }
  }
}

template <std::size_t kIndex>
std::string ReadBack(const std::shared_ptr<arrow::Buffer>& file,
                     const ColumnEntries<kIndex>& expected,
                     const Combination& combination,
                     const parquet::Compression::type compression,
                     const parquet::WriterProperties& properties) {
  constexpr ColumnSpec column = kColumns[kIndex];
  const auto file_reader = parquet::ParquetFileReader::Open(
      std::make_shared<arrow::io::BufferReader>(file));
  const std::shared_ptr<parquet::FileMetaData> metadata =
      file_reader->metadata();
  if (metadata->num_row_groups() != 1 || metadata->num_columns() != 1 ||
      metadata->num_rows() != kExampleRowCount) {
    throw CheckFailure("the footer has " +
                       Count(metadata->num_row_groups(), "row group") + ", " +
                       Count(metadata->num_columns(), "column") + " and " +
                       Count(metadata->num_rows(), "row"));
  }
  const std::shared_ptr<parquet::ColumnChunkMetaData> chunk =
      metadata->RowGroup(0)->ColumnChunk(0);
  if (!CodecMatches(combination.codec, compression, chunk->compression())) {
    throw CheckFailure(std::string("the footer does not name ") +
                       CodecName(combination.codec) + " as the codec");
  }
  if (chunk->num_values() != column.entries) {
    throw CheckFailure("the footer counts " +
                       Count(chunk->num_values(), "entry") + ", not " +
                       std::to_string(column.entries));
  }
  CompareValues(*file_reader, expected, 0, "");
  const std::string pages = CheckPages(*file_reader, combination, column,
                                       properties, expected.repetition_levels);
  CheckStatistics(*chunk, expected);
  return pages;
}

// Reads every entry of a damaged copy through the typed reader. Whatever it
// holds, this must end with values or with an exception.
template <std::size_t kIndex>
void ReadDamaged(const std::string& bytes) {
  constexpr ColumnSpec column = kColumns[kIndex];
  const auto file_reader = parquet::ParquetFileReader::Open(
      std::make_shared<arrow::io::BufferReader>(
          arrow::Buffer::FromString(bytes)));
  const auto values = std::make_unique<Value<kIndex>[]>(kReadBatch);
  std::array<int16_t, kReadBatch> definition_levels{};
  std::array<int16_t, kReadBatch> repetition_levels{};
  for (int r = 0; r < file_reader->metadata()->num_row_groups(); ++r) {
    const std::shared_ptr<parquet::ColumnReader> column_reader =
        file_reader->RowGroup(r)->Column(0);
    auto& reader =
        static_cast<parquet::TypedColumnReader<DType<kIndex>>&>(*column_reader);
    // A damaged header may announce any number of entries; a bound keeps a
    // read that makes no progress from going on for ever.
    for (int64_t calls = 0; reader.HasNext() && calls < 100 * column.entries;
         ++calls) {
      int64_t values_read = 0;
      reader.ReadBatch(kReadBatch, definition_levels.data(),
                       repetition_levels.data(), values.get(), &values_read);
    }
  }
}

template <std::size_t kIndex>
Result Check(const Combination& combination, const CheckOptions& options,
             const std::function<void(uint64_t)>& before_damaged_read) {
  parquet::Compression::type compression{};
  std::string why;
  if (!ReleaseCodec(combination.codec, compression, why)) {
    return {Outcome::kNotOffered, why, {}, {}};
  }
  if (!parquet::IsCodecSupported(compression)) {
    return {Outcome::kNotOffered,
            std::string("this release's Parquet writer has no ") +
                CodecName(combination.codec) + " codec",
            {},
            {}};
  }
  if (!arrow::util::Codec::IsAvailable(compression)) {
    return {Outcome::kNotBuilt,
            std::string("this build of libarrow has no ") +
                CodecName(combination.codec) + " codec",
            {},
            {}};
  }

  const ColumnEntries<kIndex> expected;
  std::shared_ptr<parquet::WriterProperties> properties;
  std::shared_ptr<arrow::Buffer> file;
  try {
    properties = Properties(combination, compression);
    // Small pages are written in calls of a page each, so that a page of
    // the repeated column can end inside a row where the format allows it.
    const int64_t batch = combination.layout == Layout::kManyPages
                              ? kEntriesPerSmallPage
                              : kColumns[kIndex].entries;
    if (options.wrong_entry >= 0) {
      ColumnEntries<kIndex> written;
      WriteWrongEntry(written, options.wrong_entry);
      file = WriteFile(written, properties, batch);
    } else {
      file = WriteFile(expected, properties, batch);
    }
  } catch (const parquet::ParquetException& e) {
    return {Outcome::kNotOffered, e.what(), {}, {}};
  } catch (const std::exception& e) {
    return {
        Outcome::kFailure, std::string("writing failed: ") + e.what(), {}, {}};
  }

  const std::string name = CombinationName(combination);
  if (!options.keep.empty()) {
    std::ofstream out(options.keep / (name + ".parquet"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(file->data()), file->size());
    if (!out.flush()) {
      return {Outcome::kFailure,
              "could not keep the file in " + options.keep.string(),
              {},
              {}};
    }
  }

  Result result{Outcome::kRoundTrip, "", {}, {}};
  try {
    result.message =
        ReadBack(file, expected, combination, compression, *properties);
  } catch (const std::exception& e) {
    return {Outcome::kFailure, e.what(), {}, {}};
  }

  for (uint64_t i = options.damage_first;
       i < options.damage_first + options.damage_count; ++i) {
    const std::string damaged =
        DamagedCopy(*file, options.damage_seed, name, i);
    before_damaged_read(i);
    try {
      ReadDamaged<kIndex>(damaged);
      ++result.damage.values;
    } catch (const std::exception&) {
      ++result.damage.errors;
    }
  }
  return result;
}

template <std::size_t... kIndex>
Result CheckColumn(const Combination& combination, const CheckOptions& options,
                   const std::function<void(uint64_t)>& before_damaged_read,
                   std::index_sequence<kIndex...>) {
  using CheckOne = Result (*)(const Combination&, const CheckOptions&,
                              const std::function<void(uint64_t)>&);
  constexpr std::array<CheckOne, sizeof...(kIndex)> kChecks = {
      &Check<kIndex>...};
  return kChecks.at(static_cast<size_t>(combination.column))(
      combination, options, before_damaged_read);
}

// The first entry of each row, and one past the last entry.
template <std::size_t kIndex>
std::vector<int64_t> RowStarts(const ColumnEntries<kIndex>& entries) {
  std::vector<int64_t> starts;
  for (int64_t e = 0; e < kColumns[kIndex].entries; ++e) {
    if (entries.repetition_levels[e] == 0) starts.push_back(e);
  }
  starts.push_back(kColumns[kIndex].entries);
  return starts;
}

// The eight columns' entries, written row group by row group.
template <std::size_t... kIndex>
std::shared_ptr<arrow::Buffer> WriteColumns(
    const std::shared_ptr<parquet::WriterProperties>& properties,
    const ExampleWrite& write, std::index_sequence<kIndex...>) {
  auto entries = std::make_tuple(ColumnEntries<kIndex>()...);
  if (write.wrong_entry >= 0) {
    (WriteWrongEntry(std::get<kIndex>(entries), write.wrong_entry), ...);
  }
  std::shared_ptr<arrow::io::BufferOutputStream> sink;
  PARQUET_ASSIGN_OR_THROW(sink, arrow::io::BufferOutputStream::Create());
  const auto file_writer = parquet::ParquetFileWriter::Open(
      sink, Schema({ColumnNode(kColumns[kIndex])...}), properties,
      write.key_value_metadata);
  const int64_t rows_per_group = write.rows_per_row_group > 0
                                     ? write.rows_per_row_group
                                     : kExampleRowCount;
  const std::array<std::vector<int64_t>, sizeof...(kIndex)> row_starts = {
      RowStarts(std::get<kIndex>(entries))...};
  std::array<int64_t, sizeof...(kIndex)> next_value{};
  for (int64_t first_row = 0; first_row < kExampleRowCount;
       first_row += rows_per_group) {
    const int64_t end_row =
        std::min<int64_t>(first_row + rows_per_group, kExampleRowCount);
    // Entries [begin, end) of column k, written in calls of `batch`.
    const auto write_entries = [&](auto& column_entries, auto& writer,
                                   const size_t k, const int64_t begin,
                                   const int64_t end) {
      const int64_t batch = write.batch > 0 ? write.batch : end - begin;
      for (int64_t e = begin; e < end; e += batch) {
        column_entries.Write(writer, e, std::min(batch, end - e),
                             next_value[k]);
      }
    };
    if (write.buffered) {
      // A buffered row group takes its columns in any order: a batch of
      // rows of each in turn.
      parquet::RowGroupWriter* const row_group =
          file_writer->AppendBufferedRowGroup();
      const int64_t step = write.batch > 0 ? write.batch : end_row - first_row;
      for (int64_t row = first_row; row < end_row; row += step) {
        const int64_t to = std::min(row + step, end_row);
        (write_entries(std::get<kIndex>(entries),
                       static_cast<parquet::TypedColumnWriter<DType<kIndex>>&>(
                           *row_group->column(static_cast<int>(kIndex))),
                       kIndex, row_starts[kIndex][row], row_starts[kIndex][to]),
         ...);
      }
    } else {
      parquet::RowGroupWriter* const row_group = file_writer->AppendRowGroup();
      (write_entries(std::get<kIndex>(entries),
                     static_cast<parquet::TypedColumnWriter<DType<kIndex>>&>(
                         *row_group->NextColumn()),
                     kIndex, row_starts[kIndex][first_row],
                     row_starts[kIndex][end_row]),
       ...);
    }
  }
  if (write.before_close) write.before_close(*file_writer);
  file_writer->Close();
  std::shared_ptr<arrow::Buffer> buffer;
  PARQUET_ASSIGN_OR_THROW(buffer, sink->Finish());
  return buffer;
}

template <std::size_t... kIndex>
void CompareColumns(parquet::ParquetFileReader& file_reader,
                    std::index_sequence<kIndex...>) {
  const int columns = file_reader.metadata()->num_columns();
  if (columns != static_cast<int>(sizeof...(kIndex))) {
    throw CheckFailure("the file has " + Count(columns, "column") + ", not " +
                       std::to_string(sizeof...(kIndex)));
  }
  (CompareValues(file_reader, ColumnEntries<kIndex>(), static_cast<int>(kIndex),
                 std::string(kColumns[kIndex].name) + " "),
   ...);
}

template <std::size_t kIndex>
void CompareColumnAt(parquet::ParquetFileReader& file_reader) {
  CompareValues(file_reader, ColumnEntries<kIndex>(), static_cast<int>(kIndex),
                std::string(kColumns[kIndex].name) + " ");
}

template <std::size_t... kIndex>
void CompareOneColumn(parquet::ParquetFileReader& file_reader, const int column,
                      std::index_sequence<kIndex...>) {
  using Compare = void (*)(parquet::ParquetFileReader&);
  constexpr std::array<Compare, sizeof...(kIndex)> kCompare = {
      &CompareColumnAt<kIndex>...};
  kCompare.at(static_cast<size_t>(column))(file_reader);
}

}  // namespace

Result CheckCombination(
    const Combination& combination, const CheckOptions& options,
    const std::function<void(uint64_t)>& before_damaged_read) {
  return CheckColumn(combination, options, before_damaged_read,
                     std::make_index_sequence<kColumns.size()>{});
}

std::shared_ptr<arrow::Buffer> WriteExampleFile(
    const std::shared_ptr<parquet::WriterProperties>& properties,
    const ExampleWrite& write) {
  return WriteColumns(properties, write,
                      std::make_index_sequence<kColumns.size()>{});
}

void CompareExampleFile(parquet::ParquetFileReader& file_reader) {
  CompareColumns(file_reader, std::make_index_sequence<kColumns.size()>{});
}

void CompareExampleColumn(parquet::ParquetFileReader& file_reader,
                          const int column) {
  CompareOneColumn(file_reader, column,
                   std::make_index_sequence<kColumns.size()>{});
}

std::unique_ptr<parquet::ParquetFileReader> OpenInMemory(
    const std::shared_ptr<arrow::Buffer>& file,
    const parquet::ReaderProperties& properties) {
  return parquet::ParquetFileReader::Open(
      std::make_shared<arrow::io::BufferReader>(file), properties);
}

std::string Count(const int64_t n, const char* noun) {
  std::string text = std::to_string(n) + " " + noun;
  if (n == 1) return text;
  // "entry", "entries"; "key", "keys"
  if (text.back() == 'y' &&
      std::string("aeiou").find(text[text.size() - 2]) == std::string::npos) {
    text.pop_back();
    return text + "ies";
  }
  return text + "s";
}

namespace {
uint64_t Fnv1a(const std::string& text) {
  uint64_t hash = 14695981039346656037ULL;
  for (const char c : text) {
    hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ULL;
  }
  return hash;
}
}  // namespace

std::string DamagedCopy(const arrow::Buffer& file, const uint64_t seed,
                        const std::string& name, const uint64_t index) {
  std::string bytes(reinterpret_cast<const char*>(file.data()),
                    static_cast<size_t>(file.size()));
  uint32_t footer_length = 0;
  std::memcpy(&footer_length, bytes.data() + bytes.size() - 8, 4);
  const size_t begin = 4;
  const size_t end = bytes.size() - 8 - footer_length;
  if (end <= begin || end > bytes.size()) return bytes;
  const uint64_t combination = Fnv1a(name);
  std::seed_seq seeds{static_cast<uint32_t>(seed),
                      static_cast<uint32_t>(seed >> 32),
                      static_cast<uint32_t>(combination),
                      static_cast<uint32_t>(combination >> 32),
                      static_cast<uint32_t>(index),
                      static_cast<uint32_t>(index >> 32)};
  std::mt19937_64 random(seeds);
  const auto below = [&random](const size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  constexpr std::array<uint32_t, 5> kBoundaries = {0, 1, 0x7FFFFFFF, 0x80000000,
                                                   0xFFFFFFFF};
  for (size_t changes = 1 + below(4); changes > 0; --changes) {
    const size_t at = begin + below(end - begin);
    switch (below(4)) {
      case 0:  // one bit
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << below(8)));
        break;
      case 1:  // one byte
        bytes[at] = static_cast<char>(below(256));
        break;
      case 2: {  // a boundary value over up to four bytes
        const uint32_t value = kBoundaries[below(kBoundaries.size())];
        std::memcpy(&bytes[at], &value, std::min<size_t>(4, end - at));
        break;
      }
      default:  // a run of zeros
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    std::min<size_t>(1 + below(16), end - at), '\0');
        break;
    }
  }
  return bytes;
}

}  // namespace capabilities
