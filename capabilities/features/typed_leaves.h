// Leaf columns of the logical-type and nested cases, which write their own
// schemas: each leaf's entries as WriteBatch takes them (a definition and a
// repetition level per entry, a value per entry at the leaf's maximum
// definition level), written through the typed column writer and read back
// through the typed column reader with every level and value compared.
#ifndef READER_WRITER_CAPABILITIES_FEATURES_TYPED_LEAVES_H_
#define READER_WRITER_CAPABILITIES_FEATURES_TYPED_LEAVES_H_

#include <arrow/buffer.h>
#include <arrow/io/memory.h>
#include <parquet/api/reader.h>
#include <parquet/api/writer.h>
#include <parquet/exception.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "example_file.h"
#include "show_values.h"

namespace capabilities::typed_leaves {

// Read batches that line up neither with pages nor with rows.
inline constexpr int64_t kReadBatch = 64;

using example_columns::ShowBytes;
using example_columns::ShowText;

// "1 entry", "3 entries".
inline std::string Entries(const int64_t n) { return Count(n, "entry"); }

template <typename DType>
class Leaf {
 public:
  using Value = typename DType::c_type;
  static constexpr bool kBytes =
      std::is_same_v<DType, parquet::ByteArrayType> ||
      std::is_same_v<DType, parquet::FLBAType>;

  // name: the leaf's path as the schema gives it (a.b.c); length: the
  // length of a fixed-length byte array.
  Leaf(std::string name, const int16_t max_definition_level,
       const int16_t max_repetition_level, const int length = -1)
      : name_(std::move(name)),
        max_definition_level_(max_definition_level),
        max_repetition_level_(max_repetition_level),
        length_(length) {}

  const std::string& name() const { return name_; }
  const std::vector<Value>& values() const { return values_; }
  int64_t entries() const {
    return static_cast<int64_t>(definition_levels_.size());
  }
  int64_t rows() const {
    return std::count(repetition_levels_.begin(), repetition_levels_.end(), 0);
  }
  int length() const { return length_; }

  // An entry without a value: a null, or an empty or null list or map,
  // at or above the leaf.
  void Null(const int16_t definition_level, const int16_t repetition_level) {
    definition_levels_.push_back(definition_level);
    repetition_levels_.push_back(repetition_level);
  }
  void Add(const Value value, const int16_t repetition_level = 0) {
    static_assert(!kBytes, "byte arrays are added as bytes");
    definition_levels_.push_back(max_definition_level_);
    repetition_levels_.push_back(repetition_level);
    values_.push_back(value);
  }
  void AddBytes(std::string bytes, const int16_t repetition_level = 0) {
    static_assert(kBytes, "only byte arrays are added as bytes");
    // The values point into these strings, which stay where they are when
    // the leaf moves.
    const std::string& kept = *bytes_.emplace_back(
        std::make_unique<const std::string>(std::move(bytes)));
    const auto* const data = reinterpret_cast<const uint8_t*>(kept.data());
    if constexpr (std::is_same_v<DType, parquet::ByteArrayType>) {
      values_.emplace_back(static_cast<uint32_t>(kept.size()), data);
    } else if constexpr (std::is_same_v<DType, parquet::FLBAType>) {
      if (static_cast<int>(kept.size()) != length_) {
        throw CheckFailure(
            name_ + ": a value of " + std::to_string(kept.size()) +
            " bytes for a fixed length of " + std::to_string(length_));
      }
      values_.emplace_back(data);
    }
    definition_levels_.push_back(max_definition_level_);
    repetition_levels_.push_back(repetition_level);
  }

  // The schema's column must be this leaf, with its levels.
  void CheckSchema(const parquet::ColumnDescriptor& column) const {
    const std::string path = column.path()->ToDotString();
    if (path != name_) {
      throw CheckFailure("the schema's column is " + path + ", not " + name_);
    }
    if (column.max_definition_level() != max_definition_level_ ||
        column.max_repetition_level() != max_repetition_level_) {
      throw CheckFailure(
          name_ + ": the schema's maximum definition and repetition levels " +
          "are " + std::to_string(column.max_definition_level()) + " and " +
          std::to_string(column.max_repetition_level()) + ", not " +
          std::to_string(max_definition_level_) + " and " +
          std::to_string(max_repetition_level_));
    }
  }

  // Writes every entry in WriteBatch calls of `batch` entries (0: one
  // call). For the checks' own tests, wrong_entry >= 0 writes the value of
  // that entry, or of the first entry after it with a value, as the next.
  void Write(parquet::ColumnWriter& column_writer, const int64_t batch,
             const int64_t wrong_entry) const {
    auto& writer =
        dynamic_cast<parquet::TypedColumnWriter<DType>&>(column_writer);
    std::vector<Value> values = values_;
    if (wrong_entry >= 0) {
      const int64_t value = ValuesBefore(std::min(wrong_entry, entries()));
      if (value + 1 < static_cast<int64_t>(values.size())) {
        values[value] = values[value + 1];
      }
    }
    const int64_t step = batch > 0 ? batch : std::max<int64_t>(entries(), 1);
    int64_t next_value = 0;
    for (int64_t first = 0; first < entries(); first += step) {
      const int64_t count = std::min(step, entries() - first);
      writer.WriteBatch(
          count,
          max_definition_level_ > 0 ? &definition_levels_[first] : nullptr,
          max_repetition_level_ > 0 ? &repetition_levels_[first] : nullptr,
          values.data() + next_value);
      next_value += ValuesBefore(first + count) - ValuesBefore(first);
    }
  }

  // Reads column `column` of every row group back through the typed reader
  // and compares each level and value with the entries written.
  void Compare(parquet::ParquetFileReader& file_reader,
               const int column) const {
    std::vector<int64_t> entry_of_value;
    for (int64_t e = 0; e < entries(); ++e) {
      if (definition_levels_[e] == max_definition_level_) {
        entry_of_value.push_back(e);
      }
    }
    std::vector<Value> values(kReadBatch);
    std::array<int16_t, kReadBatch> definition_levels{};
    std::array<int16_t, kReadBatch> repetition_levels{};
    int64_t entry = 0;
    int64_t value = 0;
    const int64_t value_count = static_cast<int64_t>(values_.size());
    const std::string prefix = name_ + " ";
    for (int g = 0; g < file_reader.metadata()->num_row_groups(); ++g) {
      const std::shared_ptr<parquet::ColumnReader> column_reader =
          file_reader.RowGroup(g)->Column(column);
      auto& reader =
          dynamic_cast<parquet::TypedColumnReader<DType>&>(*column_reader);
      while (reader.HasNext()) {
        int64_t values_read = 0;
        const int64_t levels_read = reader.ReadBatch(
            kReadBatch, definition_levels.data(), repetition_levels.data(),
            values.data(), &values_read);
        if (levels_read <= 0 && values_read <= 0) {
          throw CheckFailure(prefix + "ReadBatch read nothing after entry " +
                             std::to_string(entry) + " though HasNext() holds");
        }
        if (entry + levels_read > entries() ||
            value + values_read > value_count) {
          throw CheckFailure(prefix + "more entries read back than the " +
                             std::to_string(entries()) + " written");
        }
        for (int64_t i = 0; i < levels_read; ++i) {
          const int64_t e = entry + i;
          if (max_definition_level_ > 0 &&
              definition_levels[i] != definition_levels_[e]) {
            throw CheckFailure(prefix + Where(e) + ": definition level wrote " +
                               std::to_string(definition_levels_[e]) +
                               ", read " +
                               std::to_string(definition_levels[i]));
          }
          if (max_repetition_level_ > 0 &&
              repetition_levels[i] != repetition_levels_[e]) {
            throw CheckFailure(prefix + Where(e) + ": repetition level wrote " +
                               std::to_string(repetition_levels_[e]) +
                               ", read " +
                               std::to_string(repetition_levels[i]));
          }
        }
        for (int64_t i = 0; i < values_read; ++i) {
          const Value& written = values_[value + i];
          if (!Same(values[i], written)) {
            throw CheckFailure(prefix + Where(entry_of_value[value + i]) +
                               ": wrote " + Show(written) + ", read " +
                               Show(values[i]));
          }
        }
        entry += levels_read;
        value += values_read;
      }
    }
    if (entry != entries() || value != value_count) {
      throw CheckFailure(prefix + "read back " + Entries(entry) + " and " +
                         Count(value, "value") + " of the " +
                         std::to_string(entries()) + " and " +
                         std::to_string(value_count) + " written");
    }
  }

  bool Same(const Value& a, const Value& b) const {
    if constexpr (std::is_same_v<DType, parquet::ByteArrayType>) {
      return a.len == b.len &&
             (a.len == 0 || std::memcmp(a.ptr, b.ptr, a.len) == 0);
    } else if constexpr (std::is_same_v<DType, parquet::FLBAType>) {
      return std::memcmp(a.ptr, b.ptr, static_cast<size_t>(length_)) == 0;
    } else {
      return a == b;
    }
  }

  // Values as the messages show them: numbers, text, or the bytes in hex.
  std::string Show(const Value& value) const {
    if constexpr (std::is_same_v<DType, parquet::ByteArrayType>) {
      return ShowText(value.ptr, value.len);
    } else if constexpr (std::is_same_v<DType, parquet::FLBAType>) {
      return ShowBytes(value.ptr, length_);
    } else {
      return std::to_string(value);
    }
  }

  // Whether entry e begins a row, and the row it is in.
  bool RowStartsAt(const int64_t entry) const {
    return repetition_levels_[entry] == 0;
  }
  int64_t RowOf(const int64_t entry) const {
    return std::count(repetition_levels_.begin(),
                      repetition_levels_.begin() + entry + 1, 0) -
           1;
  }

  // Where entry e lies: its row, and the entry where rows have several.
  std::string Where(const int64_t entry) const {
    if (max_repetition_level_ == 0) return "row " + std::to_string(entry);
    return "row " + std::to_string(RowOf(entry)) + ", entry " +
           std::to_string(entry);
  }

 private:
  // The values of the entries before entry e.
  int64_t ValuesBefore(const int64_t e) const {
    return std::count(definition_levels_.begin(),
                      definition_levels_.begin() + e, max_definition_level_);
  }

  std::string name_;
  int16_t max_definition_level_;
  int16_t max_repetition_level_;
  int length_;
  std::vector<int16_t> definition_levels_;
  std::vector<int16_t> repetition_levels_;
  std::vector<Value> values_;
  std::vector<std::unique_ptr<const std::string>> bytes_;
};

// A file of one row group, its columns written in order by `write`, which
// is given each column's writer in turn through NextColumn().
template <typename WriteColumns>
std::shared_ptr<arrow::Buffer> WriteInMemory(
    const std::shared_ptr<parquet::schema::GroupNode>& schema,
    const std::shared_ptr<parquet::WriterProperties>& properties,
    const WriteColumns& write) {
  std::shared_ptr<arrow::io::BufferOutputStream> sink;
  PARQUET_ASSIGN_OR_THROW(sink, arrow::io::BufferOutputStream::Create());
  const auto file_writer =
      parquet::ParquetFileWriter::Open(sink, schema, properties);
  write(*file_writer->AppendRowGroup());
  file_writer->Close();
  std::shared_ptr<arrow::Buffer> buffer;
  PARQUET_ASSIGN_OR_THROW(buffer, sink->Finish());
  return buffer;
}

// The footer must count `rows` rows in the file and in its one row group.
inline void CheckRows(const parquet::FileMetaData& metadata,
                      const int64_t rows) {
  if (metadata.num_row_groups() != 1) {
    throw CheckFailure("the footer has " +
                       Count(metadata.num_row_groups(), "row group") +
                       ", not 1");
  }
  const int64_t group_rows = metadata.RowGroup(0)->num_rows();
  if (metadata.num_rows() != rows || group_rows != rows) {
    throw CheckFailure("the footer counts " +
                       Count(metadata.num_rows(), "row") + " in the file and " +
                       std::to_string(group_rows) + " in its row group, not " +
                       std::to_string(rows));
  }
}

inline parquet::schema::NodePtr Group(
    const std::string& name, const parquet::Repetition::type repetition,
    const parquet::schema::NodeVector& fields,
    // A group without an annotation has none, not LogicalType::None().
    const std::shared_ptr<const parquet::LogicalType>& logical_type = nullptr) {
  return parquet::schema::GroupNode::Make(name, repetition, fields,
                                          logical_type);
}

inline std::shared_ptr<parquet::schema::GroupNode> Root(
    const parquet::schema::NodeVector& fields) {
  return std::static_pointer_cast<parquet::schema::GroupNode>(
      parquet::schema::GroupNode::Make("schema", parquet::Repetition::REQUIRED,
                                       fields));
}

}  // namespace capabilities::typed_leaves

#endif  // READER_WRITER_CAPABILITIES_FEATURES_TYPED_LEAVES_H_
