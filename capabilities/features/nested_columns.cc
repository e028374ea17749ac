// Nested columns: lists, maps, lists of lists and structs within structs,
// their leaves written through the typed column writers with explicit
// definition and repetition levels above 1, and read back with every level
// and value compared, the maximum levels taken from the file's schema, and
// the rows (entries of repetition level 0) counted against the footer's.
//
// Row i (i = 0..N-1) of each case's file:
//
// nested.three-level-list (200 rows), and nested.many-pages-v1 and
// nested.many-pages-v2 (1000 rows, the same rule in pages of a few entries)
//   numbers: optional group (LIST) { repeated group list {
//            optional int32 element } }
//   null where i % 7 == 3, empty where i % 7 == 5, else i % 4 + 1
//   elements; element j is i * 10 + j, null where (i + j) % 5 == 0
// nested.map (200 rows)
//   attributes: optional group (MAP) { repeated group key_value {
//               required binary key (STRING); optional int64 value } }
//   null where i % 6 == 4, empty where i % 6 == 1, else i % 3 + 1 entries;
//   entry j has the key "k<j>" and the value i * 100 + j, null where
//   (i + j) % 4 == 0
// nested.list-of-lists (200 rows)
//   matrix: optional group (LIST) { repeated group list { optional group
//           element (LIST) { repeated group list { optional int32 element
//           } } } }
//   null where i % 11 == 7, empty where i % 11 == 9, else i % 3 + 1 inner
//   lists; inner list j is null where (i + j) % 7 == 2, empty where
//   (i + j) % 7 == 4, else (i + j) % 3 + 1 elements; element k of it is
//   i * 100 + j * 10 + k, null where (i + j + k) % 6 == 5
// nested.struct-in-struct (200 rows)
//   outer: optional group { optional int32 x; optional group inner {
//          optional int64 y; required binary name (STRING) } }
//   outer null where i % 5 == 4; x = i * 3 - 7, null where i % 3 == 1;
//   inner null where i % 7 == 2; y = i * 1000000007, null where
//   i % 4 == 0; name = "n<i>"
#include <parquet/api/reader.h>
#include <parquet/api/writer.h>
#include <parquet/column_page.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "example_file.h"
#include "feature_cases.h"
#include "report_text.h"
#include "typed_leaves.h"

namespace capabilities {
namespace {

using parquet::LogicalType;
using parquet::Repetition;
using parquet::Type;
using parquet::schema::NodePtr;
using parquet::schema::PrimitiveNode;
using typed_leaves::Group;
using typed_leaves::Leaf;

constexpr int64_t kRows = 200;
constexpr int64_t kManyPagesRows = 1000;
// With a page size of one byte the writer closes a page after every
// mini-batch of write_batch_size entries; odd, so that pages can begin
// inside a row where the format allows it.
constexpr int64_t kEntriesPerSmallPage = 15;

// ---------------------------------------------------------------------
// The rules of the header comment, as levels and values.

// "k3": appended, as GCC 12 sees a false overlap in "k" + std::to_string(3).
std::string Numbered(const char* prefix, const int64_t n) {
  std::string text = prefix;
  return text.append(std::to_string(n));
}

Leaf<parquet::Int32Type> ListEntries(const int64_t rows) {
  Leaf<parquet::Int32Type> leaf("numbers.list.element", 3, 1);
  for (int64_t i = 0; i < rows; ++i) {
    if (i % 7 == 3) {
      leaf.Null(0, 0);
    } else if (i % 7 == 5) {
      leaf.Null(1, 0);
    } else {
      for (int64_t j = 0; j < i % 4 + 1; ++j) {
        const int16_t repetition = j == 0 ? 0 : 1;
        if ((i + j) % 5 == 0) {
          leaf.Null(2, repetition);
        } else {
          leaf.Add(static_cast<int32_t>(i * 10 + j), repetition);
        }
      }
    }
  }
  return leaf;
}

NodePtr ListNode() {
  return Group("numbers", Repetition::OPTIONAL,
               {Group("list", Repetition::REPEATED,
                      {PrimitiveNode::Make("element", Repetition::OPTIONAL,
                                           LogicalType::None(), Type::INT32)})},
               LogicalType::List());
}

struct MapEntries {
  Leaf<parquet::ByteArrayType> keys{"attributes.key_value.key", 2, 1};
  Leaf<parquet::Int64Type> values{"attributes.key_value.value", 3, 1};
};

MapEntries MapRows() {
  MapEntries map;
  for (int64_t i = 0; i < kRows; ++i) {
    if (i % 6 == 4 || i % 6 == 1) {
      const int16_t definition = i % 6 == 4 ? 0 : 1;
      map.keys.Null(definition, 0);
      map.values.Null(definition, 0);
      continue;
    }
    for (int64_t j = 0; j < i % 3 + 1; ++j) {
      const int16_t repetition = j == 0 ? 0 : 1;
      map.keys.AddBytes(Numbered("k", j), repetition);
      if ((i + j) % 4 == 0) {
        map.values.Null(2, repetition);
      } else {
        map.values.Add(i * 100 + j, repetition);
      }
    }
  }
  return map;
}

NodePtr MapNode() {
  return Group(
      "attributes", Repetition::OPTIONAL,
      {Group("key_value", Repetition::REPEATED,
             {PrimitiveNode::Make("key", Repetition::REQUIRED,
                                  LogicalType::String(), Type::BYTE_ARRAY),
              PrimitiveNode::Make("value", Repetition::OPTIONAL,
                                  LogicalType::None(), Type::INT64)})},
      LogicalType::Map());
}

Leaf<parquet::Int32Type> ListOfListsEntries() {
  Leaf<parquet::Int32Type> leaf("matrix.list.element.list.element", 5, 2);
  for (int64_t i = 0; i < kRows; ++i) {
    if (i % 11 == 7) {
      leaf.Null(0, 0);
      continue;
    }
    if (i % 11 == 9) {
      leaf.Null(1, 0);
      continue;
    }
    for (int64_t j = 0; j < i % 3 + 1; ++j) {
      // A new row, or a new inner list in this row.
      const int16_t first = j == 0 ? 0 : 1;
      if ((i + j) % 7 == 2) {
        leaf.Null(2, first);
        continue;
      }
      if ((i + j) % 7 == 4) {
        leaf.Null(3, first);
        continue;
      }
      for (int64_t k = 0; k < (i + j) % 3 + 1; ++k) {
        const int16_t repetition = k == 0 ? first : 2;
        if ((i + j + k) % 6 == 5) {
          leaf.Null(4, repetition);
        } else {
          leaf.Add(static_cast<int32_t>(i * 100 + j * 10 + k), repetition);
        }
      }
    }
  }
  return leaf;
}

NodePtr ListOfListsNode() {
  const NodePtr inner =
      Group("element", Repetition::OPTIONAL,
            {Group("list", Repetition::REPEATED,
                   {PrimitiveNode::Make("element", Repetition::OPTIONAL,
                                        LogicalType::None(), Type::INT32)})},
            LogicalType::List());
  return Group("matrix", Repetition::OPTIONAL,
               {Group("list", Repetition::REPEATED, {inner})},
               LogicalType::List());
}

struct StructEntries {
  Leaf<parquet::Int32Type> x{"outer.x", 2, 0};
  Leaf<parquet::Int64Type> y{"outer.inner.y", 3, 0};
  Leaf<parquet::ByteArrayType> name{"outer.inner.name", 2, 0};
};

StructEntries StructRows() {
  StructEntries s;
  for (int64_t i = 0; i < kRows; ++i) {
    if (i % 5 == 4) {
      s.x.Null(0, 0);
      s.y.Null(0, 0);
      s.name.Null(0, 0);
      continue;
    }
    if (i % 3 == 1) {
      s.x.Null(1, 0);
    } else {
      s.x.Add(static_cast<int32_t>(i * 3 - 7));
    }
    if (i % 7 == 2) {
      s.y.Null(1, 0);
      s.name.Null(1, 0);
      continue;
    }
    if (i % 4 == 0) {
      s.y.Null(2, 0);
    } else {
      s.y.Add(i * 1'000'000'007);
    }
    s.name.AddBytes(Numbered("n", i));
  }
  return s;
}

NodePtr StructNode() {
  return Group(
      "outer", Repetition::OPTIONAL,
      {PrimitiveNode::Make("x", Repetition::OPTIONAL, LogicalType::None(),
                           Type::INT32),
       Group("inner", Repetition::OPTIONAL,
             {PrimitiveNode::Make("y", Repetition::OPTIONAL,
                                  LogicalType::None(), Type::INT64),
              PrimitiveNode::Make("name", Repetition::REQUIRED,
                                  LogicalType::String(), Type::BYTE_ARRAY)})});
}

// ---------------------------------------------------------------------
// Reading back.

// The group at `path` (names from the root) in the file's schema must carry
// `annotation`, and its converted type.
void CheckGroup(const parquet::SchemaDescriptor& schema,
                const std::vector<std::string>& path,
                const std::shared_ptr<const LogicalType>& annotation) {
  const parquet::schema::Node* node = schema.group_node();
  std::string name;
  for (const std::string& step : path) {
    name.append(name.empty() ? "" : ".").append(step);
    const auto& group = static_cast<const parquet::schema::GroupNode&>(*node);
    const int index = node->is_group() ? group.FieldIndex(step) : -1;
    if (index < 0) throw CheckFailure("the schema has no group " + name);
    node = group.field(index).get();
  }
  if (!node->is_group()) {
    throw CheckFailure("the schema's " + name + " is not a group");
  }
  const std::shared_ptr<const LogicalType>& found = node->logical_type();
  if (!found || !found->Equals(*annotation)) {
    throw CheckFailure("the schema annotates " + name + " " +
                       (found ? found->ToString() : "with nothing") + ", not " +
                       annotation->ToString());
  }
  const parquet::ConvertedType::type converted =
      annotation->ToConvertedType(nullptr);
  if (node->converted_type() != converted) {
    throw CheckFailure("the schema gives " + name + " the converted type " +
                       parquet::ConvertedTypeToString(node->converted_type()) +
                       ", not " + parquet::ConvertedTypeToString(converted));
  }
}

// Each leaf against the file's column of the same index: its path and
// maximum levels, its rows against the footer's, every level and value, and
// the footer's count of its entries.
template <typename... Leaves>
void CompareLeaves(parquet::ParquetFileReader& reader,
                   const Leaves&... leaves) {
  const std::shared_ptr<parquet::FileMetaData> metadata = reader.metadata();
  if (metadata->num_columns() != static_cast<int>(sizeof...(Leaves))) {
    throw CheckFailure("the file has " +
                       Count(metadata->num_columns(), "column") + ", not " +
                       std::to_string(sizeof...(Leaves)));
  }
  int column = 0;
  const auto compare = [&](const auto& leaf) {
    leaf.CheckSchema(*metadata->schema()->Column(column));
    const int64_t rows = metadata->RowGroup(0)->num_rows();
    if (leaf.rows() != rows) {
      throw CheckFailure(leaf.name() + " has " + Count(leaf.rows(), "row") +
                         " (entries of repetition level 0), the row group " +
                         std::to_string(rows));
    }
    leaf.Compare(reader, column);
    const int64_t counted =
        metadata->RowGroup(0)->ColumnChunk(column)->num_values();
    if (counted != leaf.entries()) {
      throw CheckFailure(leaf.name() + ": the footer counts " +
                         typed_leaves::Entries(counted) + ", not " +
                         std::to_string(leaf.entries()));
    }
    ++column;
  };
  (compare(leaves), ...);
}

template <typename... Leaves>
std::shared_ptr<arrow::Buffer> Write(
    const FeatureContext& context, const NodePtr& node,
    const std::shared_ptr<parquet::WriterProperties>& properties,
    const int64_t batch, const Leaves&... leaves) {
  const std::shared_ptr<arrow::Buffer> file = typed_leaves::WriteInMemory(
      typed_leaves::Root({node}), properties,
      [&](parquet::RowGroupWriter& row_group) {
        (leaves.Write(*row_group.NextColumn(), batch, context.wrong_entry()),
         ...);
      });
  context.Keep(*file);
  return file;
}

std::string Levels(const std::vector<std::string>& leaves) {
  std::string text;
  for (const std::string& leaf : leaves) {
    text.append(text.empty() ? "" : ", ")
        .append(tool_support::JsonString(leaf));
  }
  return "[" + text + "]";
}

Result Found(const std::string& column, const std::vector<std::string>& leaves,
             const int64_t rows, const int64_t entries) {
  return {
      Outcome::kRoundTrip,
      Count(rows, "row") + " of " + typed_leaves::Entries(entries) +
          ", every level and value read back",
      {},
      {{"columns", std::string("[") + tool_support::JsonString(column) + "]"},
       {"leaves", Levels(leaves)},
       {"rows", std::to_string(rows)},
       {"entries", std::to_string(entries)}}};
}

Result ThreeLevelList(const FeatureContext& context) {
  const auto leaf = ListEntries(kRows);
  const auto file =
      Write(context, ListNode(), parquet::WriterProperties::Builder().build(),
            0, leaf);
  const auto reader = OpenInMemory(file);
  typed_leaves::CheckRows(*reader->metadata(), kRows);
  CheckGroup(*reader->metadata()->schema(), {"numbers"}, LogicalType::List());
  CompareLeaves(*reader, leaf);
  return Found("numbers INTEGER[]",
               {"numbers.list.element: max definition level 3, max "
                "repetition level 1"},
               kRows, leaf.entries());
}

Result Map(const FeatureContext& context) {
  const MapEntries map = MapRows();
  const auto file =
      Write(context, MapNode(), parquet::WriterProperties::Builder().build(), 0,
            map.keys, map.values);
  const auto reader = OpenInMemory(file);
  typed_leaves::CheckRows(*reader->metadata(), kRows);
  CheckGroup(*reader->metadata()->schema(), {"attributes"}, LogicalType::Map());
  CompareLeaves(*reader, map.keys, map.values);
  return Found("attributes MAP(VARCHAR, BIGINT)",
               {"attributes.key_value.key: max definition level 2, max "
                "repetition level 1",
                "attributes.key_value.value: max definition level 3, max "
                "repetition level 1"},
               kRows, map.keys.entries());
}

Result ListOfLists(const FeatureContext& context) {
  const auto leaf = ListOfListsEntries();
  const auto file =
      Write(context, ListOfListsNode(),
            parquet::WriterProperties::Builder().build(), 0, leaf);
  const auto reader = OpenInMemory(file);
  typed_leaves::CheckRows(*reader->metadata(), kRows);
  CheckGroup(*reader->metadata()->schema(), {"matrix"}, LogicalType::List());
  CheckGroup(*reader->metadata()->schema(), {"matrix", "list", "element"},
             LogicalType::List());
  CompareLeaves(*reader, leaf);
  return Found("matrix INTEGER[][]",
               {"matrix.list.element.list.element: max definition level 5, "
                "max repetition level 2"},
               kRows, leaf.entries());
}

Result StructInStruct(const FeatureContext& context) {
  const StructEntries s = StructRows();
  const auto file =
      Write(context, StructNode(), parquet::WriterProperties::Builder().build(),
            0, s.x, s.y, s.name);
  const auto reader = OpenInMemory(file);
  typed_leaves::CheckRows(*reader->metadata(), kRows);
  CompareLeaves(*reader, s.x, s.y, s.name);
  return Found("outer STRUCT(x INTEGER, inner STRUCT(y BIGINT, name VARCHAR))",
               {"outer.x: max definition level 2",
                "outer.inner.y: max definition level 3",
                "outer.inner.name: max definition level 2"},
               kRows, kRows);
}

// The list in pages of a few entries each, written in WriteBatch calls of
// a page each. Version 2 pages must begin at a row and count their rows;
// version 1 pages may begin inside one.
Result ManyPages(const FeatureContext& context, const int page_version) {
  const auto leaf = ListEntries(kManyPagesRows);
  const auto properties =
      parquet::WriterProperties::Builder()
          .data_page_version(page_version == 1
                                 ? parquet::ParquetDataPageVersion::V1
                                 : parquet::ParquetDataPageVersion::V2)
          ->data_pagesize(1)
          ->write_batch_size(kEntriesPerSmallPage)
          ->build();
  const auto file =
      Write(context, ListNode(), properties, kEntriesPerSmallPage, leaf);
  const auto reader = OpenInMemory(file);
  typed_leaves::CheckRows(*reader->metadata(), kManyPagesRows);
  CompareLeaves(*reader, leaf);

  // Where each data page begins, against the entries written.
  const std::unique_ptr<parquet::PageReader> pages =
      reader->RowGroup(0)->GetColumnPageReader(0);
  const parquet::PageType::type page_type =
      page_version == 1 ? parquet::PageType::DATA_PAGE
                        : parquet::PageType::DATA_PAGE_V2;
  int64_t data_pages = 0;
  int64_t inside_rows = 0;
  int64_t entry = 0;
  int64_t rows_counted = 0;
  while (const std::shared_ptr<parquet::Page> page = pages->NextPage()) {
    if (page->type() == parquet::PageType::DICTIONARY_PAGE) continue;
    const std::string where = "data page " + std::to_string(data_pages + 1);
    if (page->type() != page_type) {
      throw CheckFailure(where + " is not a version " +
                         std::to_string(page_version) + " page");
    }
    const auto& data_page = static_cast<const parquet::DataPage&>(*page);
    const bool inside_row = entry < leaf.entries() && !leaf.RowStartsAt(entry);
    if (inside_row) {
      ++inside_rows;
      if (page_version == 2) {
        throw CheckFailure("version 2 " + where + " begins inside row " +
                           std::to_string(leaf.RowOf(entry)) + ", at entry " +
                           std::to_string(entry));
      }
    }
    if (page_version == 2) {
      rows_counted += static_cast<const parquet::DataPageV2&>(*page).num_rows();
    }
    entry += data_page.num_values();
    ++data_pages;
  }
  if (entry != leaf.entries()) {
    throw CheckFailure("the data pages hold " + typed_leaves::Entries(entry) +
                       ", not " + std::to_string(leaf.entries()));
  }
  if (data_pages < 10) {
    throw CheckFailure("only " + Count(data_pages, "data page"));
  }
  if (page_version == 2 && rows_counted != kManyPagesRows) {
    throw CheckFailure("the version 2 pages count " +
                       Count(rows_counted, "row") + ", not " +
                       std::to_string(kManyPagesRows));
  }
  Result result = Found("numbers INTEGER[]",
                        {"numbers.list.element: max definition level 3, max "
                         "repetition level 1"},
                        kManyPagesRows, leaf.entries());
  result.message = Count(data_pages, "data page") + ", " +
                   std::to_string(inside_rows) + " beginning inside a row, " +
                   result.message;
  result.details.emplace_back("data_pages", std::to_string(data_pages));
  result.details.emplace_back("pages_beginning_inside_a_row",
                              std::to_string(inside_rows));
  return result;
}

}  // namespace

std::vector<FeatureCase> NestedColumnCases() {
  return {
      {"nested", "three-level-list", &ThreeLevelList},
      {"nested", "map", &Map},
      {"nested", "list-of-lists", &ListOfLists},
      {"nested", "struct-in-struct", &StructInStruct},
      {"nested", "many-pages-v1",
       [](const FeatureContext& c) { return ManyPages(c, 1); }},
      {"nested", "many-pages-v2",
       [](const FeatureContext& c) { return ManyPages(c, 2); }},
  };
}

}  // namespace capabilities
