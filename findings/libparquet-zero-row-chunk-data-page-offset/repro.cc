// libparquet writes a row group of no rows whose column has a dictionary
// page with a data_page_offset of 0, the file's magic bytes: the chunk has
// no data page, and the offset points before the dictionary page.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include <arrow/io/memory.h>
#include <parquet/api/reader.h>
#include <parquet/api/writer.h>

int main() try {
  using parquet::schema::GroupNode;
  using parquet::schema::PrimitiveNode;
  const auto schema = std::static_pointer_cast<GroupNode>(GroupNode::Make(
      "schema", parquet::Repetition::REQUIRED,
      {PrimitiveNode::Make("a", parquet::Repetition::OPTIONAL,
                           parquet::Type::INT32)}));
  // The defaults: dictionary encoding on, as pyarrow's write_table has it.
  const auto properties = parquet::WriterProperties::Builder().build();

  auto sink = arrow::io::BufferOutputStream::Create().ValueOrDie();
  auto writer = parquet::ParquetFileWriter::Open(sink, schema, properties);
  // One row group, its column given no values.
  writer->AppendRowGroup()->NextColumn();
  writer->Close();
  const auto buffer = sink->Finish().ValueOrDie();
  const auto reader = parquet::ParquetFileReader::Open(
      std::make_shared<arrow::io::BufferReader>(buffer));

  const auto chunk = reader->metadata()->RowGroup(0)->ColumnChunk(0);
  const int64_t data = chunk->data_page_offset();
  const bool has_dictionary = chunk->has_dictionary_page();
  const int64_t dictionary = chunk->dictionary_page_offset();
  // The chunk starts at its dictionary page when it has one
  // (ColumnMetaData.dictionary_page_offset), else at its first data page.
  const int64_t start = has_dictionary ? dictionary : data;
  const int64_t end = start + chunk->total_compressed_size();

  // What a reader makes of it: its pages and its values.
  int pages = 0;
  auto page_reader = reader->RowGroup(0)->GetColumnPageReader(0);
  while (page_reader->NextPage()) ++pages;
  auto column = std::static_pointer_cast<parquet::Int32Reader>(
      reader->RowGroup(0)->Column(0));
  int64_t values = 0;
  while (column->HasNext()) {
    int16_t definition[64];
    int32_t batch[64];
    int64_t got = 0;
    values += column->ReadBatch(64, definition, nullptr, batch, &got);
  }

  std::printf("%s, %lld rows in row group 0, a file of %lld bytes\n",
              reader->metadata()->created_by().c_str(),
              static_cast<long long>(reader->metadata()->RowGroup(0)->num_rows()),
              static_cast<long long>(buffer->size()));
  std::printf("the chunk: bytes %lld to %lld (total_compressed_size %lld), "
              "dictionary_page_offset %s, %d pages read, %lld values\n",
              static_cast<long long>(start), static_cast<long long>(end),
              static_cast<long long>(chunk->total_compressed_size()),
              has_dictionary ? std::to_string(dictionary).c_str() : "none",
              pages, static_cast<long long>(values));
  const bool right = data >= start && data <= end;
  std::printf("expected: a data_page_offset within the chunk, %lld to %lld\n",
              static_cast<long long>(start), static_cast<long long>(end));
  std::printf("actual: data_page_offset %lld\n", static_cast<long long>(data));
  return right ? 0 : 1;
} catch (const std::exception& e) {
  std::fprintf(stderr, "could not run: %s\n", e.what());
  return 2;
}
