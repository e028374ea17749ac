// libparquet writes a data page of no values at the start of a repeated,
// dictionary-encoded column chunk when the data page size is below about 7
// bytes, and its own reader then takes that page for the end of the chunk.
#include <cstdio>
#include <exception>
#include <memory>

#include <arrow/io/memory.h>
#include <parquet/api/reader.h>
#include <parquet/api/writer.h>
#include <parquet/column_page.h>

int main() try {
  constexpr int kValues = 1000;
  using parquet::schema::GroupNode;
  using parquet::schema::PrimitiveNode;
  const auto schema = std::static_pointer_cast<GroupNode>(GroupNode::Make(
      "schema", parquet::Repetition::REQUIRED,
      {PrimitiveNode::Make("x", parquet::Repetition::REPEATED,
                           parquet::Type::INT64)}));
  // The only setting changed: a page size of one byte (anything below 7
  // does it); the dictionary encoding is the default's.
  const auto properties =
      parquet::WriterProperties::Builder().data_pagesize(1)->build();

  auto sink = arrow::io::BufferOutputStream::Create().ValueOrDie();
  auto writer = parquet::ParquetFileWriter::Open(sink, schema, properties);
  auto* column = static_cast<parquet::Int64Writer*>(
      writer->AppendRowGroup()->NextColumn());
  // Each value a row of its own: a list of one.
  const int16_t definition = 1, repetition = 0;
  for (int64_t i = 0; i < kValues; ++i) {
    column->WriteBatch(1, &definition, &repetition, &i);
  }
  writer->Close();
  const auto reader = parquet::ParquetFileReader::Open(
      std::make_shared<arrow::io::BufferReader>(sink->Finish().ValueOrDie()));

  // What the writer put in the chunk, page by page.
  auto pages = reader->RowGroup(0)->GetColumnPageReader(0);
  int page_count = 0, empty = 0, first_empty = -1;
  while (const auto page = pages->NextPage()) {
    if (page->type() != parquet::PageType::DICTIONARY_PAGE &&
        static_cast<const parquet::DataPage&>(*page).num_values() == 0 &&
        empty++ == 0) {
      first_empty = page_count;
    }
    ++page_count;
  }

  auto typed = std::static_pointer_cast<parquet::Int64Reader>(
      reader->RowGroup(0)->Column(0));
  int64_t read = 0;
  while (typed->HasNext()) {
    int16_t levels[2][64];
    int64_t values[64];
    int64_t got = 0;
    typed->ReadBatch(64, levels[0], levels[1], values, &got);
    read += got;
  }
  std::printf("%s, data_pagesize(1), %d values in a REPEATED INT64 column\n",
              reader->metadata()->created_by().c_str(), kValues);
  std::printf("the chunk: %lld values in its footer, %d pages, %d of them "
              "data pages of no values (the first is page %d)\n",
              static_cast<long long>(
                  reader->metadata()->RowGroup(0)->ColumnChunk(0)->num_values()),
              page_count, empty, first_empty);
  std::printf("expected: %d values read back\n", kValues);
  std::printf("actual: %lld values read back\n", static_cast<long long>(read));
  return read == kValues ? 0 : 1;
} catch (const std::exception& e) {
  std::fprintf(stderr, "could not run: %s\n", e.what());
  return 2;
}
