package interop.parquetjava;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import org.apache.hadoop.conf.Configuration;
import org.apache.parquet.Version;
import org.apache.parquet.column.ColumnDescriptor;
import org.apache.parquet.column.ColumnWriteStore;
import org.apache.parquet.column.Encoding;
import org.apache.parquet.column.ParquetProperties;
import org.apache.parquet.column.ParquetProperties.WriterVersion;
import org.apache.parquet.example.data.Group;
import org.apache.parquet.example.data.GroupWriter;
import org.apache.parquet.hadoop.CodecFactory;
import org.apache.parquet.hadoop.ColumnChunkPageWriteStore;
import org.apache.parquet.hadoop.ParquetFileWriter;
import org.apache.parquet.hadoop.ParquetOutputFormat;
import org.apache.parquet.hadoop.ParquetWriter;
import org.apache.parquet.hadoop.example.ExampleParquetWriter;
import org.apache.parquet.hadoop.metadata.CompressionCodecName;
import org.apache.parquet.io.ColumnIOFactory;
import org.apache.parquet.io.LocalOutputFile;
import org.apache.parquet.schema.MessageType;
import org.apache.parquet.schema.MessageTypeParser;

/**
 * Writes the example columns with parquet-java, one file per codec, encoding
 * and page setting, and the manifest that describes them.
 *
 * <p>Most files go through ExampleParquetWriter, the builder a program normally
 * uses; the builder offers no choice of encoding beyond dictionary on or off
 * and BYTE_STREAM_SPLIT on FLOAT and DOUBLE, so the files of one chosen
 * encoding are written with ParquetFileWriter and a values-writer factory
 * (see {@link OneEncoding}). Files go through LocalOutputFile, which writes
 * no Hadoop checksum files beside them.
 *
 * <p>BROTLI is left out: parquet-java looks for the codec class
 * org.apache.hadoop.io.compress.BrotliCodec, which neither Hadoop nor any
 * package on Maven Central provides ("Class ... was not found").
 */
public final class WriteCorpus {
  // The most distinct values of a column: int64_field's two a row.
  private static final long BLOOM_FILTER_NDV = 2 * ExampleRows.ROWS;

  // Every column as the example file has it: parquet-java writes them all,
  // INT96 and the bare repeated int64 included.
  private static final MessageType SCHEMA =
      MessageTypeParser.parseMessageType(
          """
          message schema {
            required boolean boolean_field;
            required int32 int32_field (TIME(MILLIS,true));
            repeated int64 int64_field;
            required int96 int96_field;
            required float float_field;
            required double double_field;
            optional binary ba_field;
            required fixed_len_byte_array(10) flba_field;
          }
          """);

  private static final List<CompressionCodecName> CODECS =
      List.of(
          CompressionCodecName.UNCOMPRESSED,
          CompressionCodecName.SNAPPY,
          CompressionCodecName.GZIP,
          CompressionCodecName.ZSTD,
          CompressionCodecName.LZ4,
          CompressionCodecName.LZ4_RAW);

  private static final List<Encoding> ENCODINGS =
      List.of(
          Encoding.PLAIN,
          Encoding.RLE,
          Encoding.DELTA_BINARY_PACKED,
          Encoding.DELTA_LENGTH_BYTE_ARRAY,
          Encoding.DELTA_BYTE_ARRAY,
          Encoding.BYTE_STREAM_SPLIT);

  /**
   * One file. Without {@code encoding} the builder makes its own choice,
   * shaped by the dictionary and byte-stream-split switches; with it, that
   * encoding is written wherever the column's type allows it.
   */
  private static final class Variant {
    final CompressionCodecName codec;
    final WriterVersion version;
    Encoding encoding;
    String setting;
    boolean dictionary = true;
    boolean byteStreamSplit;
    int pageRows;
    int rowGroupRows;
    boolean bloomFilter;

    Variant(CompressionCodecName codec, WriterVersion version) {
      this.codec = codec;
      this.version = version;
    }

    Variant encoded(Encoding chosen) {
      encoding = chosen;
      dictionary = false;
      return this;
    }

    Variant named(String name) {
      setting = name;
      return this;
    }

    Variant noDictionary() {
      dictionary = false;
      return this;
    }

    Variant byteStreamSplit() {
      byteStreamSplit = true;
      return this;
    }

    Variant pageRows(int rows) {
      pageRows = rows;
      return this;
    }

    Variant rowGroupRows(int rows) {
      rowGroupRows = rows;
      return this;
    }

    Variant bloomFilter() {
      bloomFilter = true;
      return this;
    }

    String pageVersion() {
      return version == WriterVersion.PARQUET_1_0 ? "1" : "2";
    }

    String encodingName() {
      if (encoding != null) {
        return encoding.name();
      }
      return byteStreamSplit ? Encoding.BYTE_STREAM_SPLIT.name() : "default";
    }

    String fileName() {
      boolean dictionaryEncoded =
          encoding == Encoding.PLAIN_DICTIONARY || encoding == Encoding.RLE_DICTIONARY;
      String name = dictionaryEncoded ? "dictionary" : encodingName();
      return (codec.name() + "." + name + ".v" + pageVersion()
              + (setting == null ? "" : "." + setting) + ".parquet")
          .toLowerCase(Locale.ROOT);
    }
  }

  private static List<Variant> variants() {
    CompressionCodecName snappy = CompressionCodecName.SNAPPY;
    List<Variant> all = new ArrayList<>();
    for (WriterVersion version : List.of(WriterVersion.PARQUET_1_0, WriterVersion.PARQUET_2_0)) {
      for (CompressionCodecName codec : CODECS) {
        all.add(new Variant(codec, version));
      }
      // The builder's BYTE_STREAM_SPLIT switch only takes effect without a
      // dictionary, which comes first.
      all.add(new Variant(snappy, version).noDictionary().byteStreamSplit());
      // The dictionary by the name each page version gives it.
      all.add(
          new Variant(snappy, version)
              .encoded(
                  version == WriterVersion.PARQUET_1_0
                      ? Encoding.PLAIN_DICTIONARY
                      : Encoding.RLE_DICTIONARY));
      for (Encoding encoding : ENCODINGS) {
        Variant v = new Variant(snappy, version).encoded(encoding);
        all.add(encoding == Encoding.BYTE_STREAM_SPLIT ? v.named("all-types") : v);
      }
      all.add(new Variant(snappy, version).named("small-pages").pageRows(20));
      all.add(new Variant(snappy, version).named("row-groups").rowGroupRows(100));
    }
    // Without a dictionary, version 2 falls back to the DELTA encodings and
    // RLE booleans: the writer's own choice of them.
    all.add(new Variant(snappy, WriterVersion.PARQUET_2_0).named("no-dictionary").noDictionary());
    all.add(new Variant(snappy, WriterVersion.PARQUET_1_0).named("bloom-filter").bloomFilter());
    return all;
  }

  private static void writeWithBuilder(Path path, Variant v, List<Group> rows)
      throws IOException {
    ExampleParquetWriter.Builder builder =
        ExampleParquetWriter.builder(new LocalOutputFile(path))
            .withType(SCHEMA)
            .withCompressionCodec(v.codec)
            .withWriterVersion(v.version)
            .withDictionaryEncoding(v.dictionary)
            .withByteStreamSplitEncoding(v.byteStreamSplit)
            .withBloomFilterEnabled(v.bloomFilter);
    if (v.bloomFilter) {
      // Sized from the distinct values: left alone, parquet-java gives each
      // column a filter of its 1 MiB maximum.
      for (ColumnDescriptor column : SCHEMA.getColumns()) {
        builder.withBloomFilterNDV(column.getPath()[0], BLOOM_FILTER_NDV);
      }
    }
    if (v.pageRows > 0) {
      // The first page-size check comes after 100 rows by default, which
      // would make the first page 100 rows long.
      builder.withPageRowCountLimit(v.pageRows).withMinRowCountForPageSizeCheck(v.pageRows);
    }
    if (v.rowGroupRows > 0) {
      builder.withRowGroupRowCountLimit(v.rowGroupRows);
    }
    try (ParquetWriter<Group> writer = builder.build()) {
      for (Group row : rows) {
        writer.write(row);
      }
    }
  }

  /**
   * The same rows through parquet-java's file writer, one row group, with the
   * values writers that OneEncoding picks. These are the steps the builder's
   * writer takes, with the encodings chosen here instead.
   */
  private static void writeEncoded(Path path, Variant v, List<Group> rows) throws IOException {
    ParquetProperties props =
        ParquetProperties.builder()
            .withWriterVersion(v.version)
            .withDictionaryEncoding(false)
            .withValuesWriterFactory(new OneEncoding(v.encoding))
            .build();
    CodecFactory codecs = new CodecFactory(new Configuration(), props.getPageSizeThreshold());
    try {
      ParquetFileWriter file =
          new ParquetFileWriter(
              new LocalOutputFile(path),
              SCHEMA,
              ParquetFileWriter.Mode.CREATE,
              ParquetWriter.DEFAULT_BLOCK_SIZE,
              ParquetWriter.MAX_PADDING_SIZE_DEFAULT,
              null,
              props);
      file.start();
      ColumnChunkPageWriteStore pages =
          new ColumnChunkPageWriteStore(
              codecs.getCompressor(v.codec),
              SCHEMA,
              props.getAllocator(),
              props.getColumnIndexTruncateLength(),
              props.getPageWriteChecksumEnabled());
      ColumnWriteStore columns = props.newColumnWriteStore(SCHEMA, pages);
      GroupWriter groups =
          new GroupWriter(new ColumnIOFactory().getColumnIO(SCHEMA).getRecordWriter(columns), SCHEMA);
      for (Group row : rows) {
        groups.write(row);
      }
      file.startBlock(rows.size());
      columns.flush();
      pages.flushToFileWriter(file);
      file.endBlock();
      columns.close();
      file.end(Map.of());
    } finally {
      codecs.release();
    }
  }

  private static Map<String, Object> manifestEntry(Variant v) {
    Map<String, Object> settings = new LinkedHashMap<>();
    if (v.encoding == null) {
      settings.put(ParquetOutputFormat.ENABLE_DICTIONARY, v.dictionary);
    }
    if (v.byteStreamSplit) {
      settings.put(ParquetOutputFormat.ENABLE_BYTE_STREAM_SPLIT, true);
    }
    if (v.pageRows > 0) {
      settings.put(ParquetOutputFormat.PAGE_ROW_COUNT_LIMIT, v.pageRows);
      settings.put(ParquetOutputFormat.MIN_ROW_COUNT_FOR_PAGE_SIZE_CHECK, v.pageRows);
    }
    if (v.rowGroupRows > 0) {
      settings.put(ParquetOutputFormat.BLOCK_ROW_COUNT_LIMIT, v.rowGroupRows);
    }
    if (v.bloomFilter) {
      settings.put(ParquetOutputFormat.BLOOM_FILTER_ENABLED, true);
      settings.put(ParquetOutputFormat.BLOOM_FILTER_EXPECTED_NDV, BLOOM_FILTER_NDV);
    }
    if (v.encoding != null) {
      List<String> encoded = new ArrayList<>();
      for (ColumnDescriptor column : SCHEMA.getColumns()) {
        if (OneEncoding.typesOf(v.encoding).contains(column.getPrimitiveType().getPrimitiveTypeName())) {
          encoded.add(column.getPath()[0]);
        }
      }
      settings.put("writer", "ParquetFileWriter with a ValuesWriterFactory, one row group");
      settings.put("encoded_columns", encoded);
      if (encoded.size() < SCHEMA.getColumns().size()) {
        settings.put("other_columns", Encoding.PLAIN.name());
      }
    }
    Map<String, Object> entry = new LinkedHashMap<>();
    entry.put("file", v.fileName());
    entry.put("codec", v.codec.name());
    entry.put("encoding", v.encodingName());
    entry.put("page_version", v.pageVersion());
    entry.put("settings", settings);
    entry.put("columns", Map.of());
    entry.put("missing", List.of());
    entry.put("stand_ins", Map.of());
    return entry;
  }

  public static void main(String[] args) {
    if (args.length != 1) {
      System.err.println("usage: WriteCorpus OUTDIR");
      System.exit(2);
    }
    Path out = Path.of(args[0]);
    List<Group> rows = ExampleRows.of(SCHEMA);
    List<Object> files = new ArrayList<>();
    for (Variant v : variants()) {
      Path path = out.resolve(v.fileName());
      try {
        if (v.encoding == null) {
          writeWithBuilder(path, v, rows);
        } else {
          writeEncoded(path, v, rows);
        }
      } catch (Exception | LinkageError e) {
        System.err.println("parquet-java: " + v.fileName() + ": " + Errors.oneLine(e));
        System.exit(1);
      }
      files.add(manifestEntry(v));
    }
    Map<String, Object> manifest = new LinkedHashMap<>();
    manifest.put("writer", "parquet-java");
    manifest.put("writer_version", Version.VERSION_NUMBER);
    manifest.put(
        "api",
        "ExampleParquetWriter with SimpleGroupFactory groups; the files of one chosen"
            + " encoding through ParquetFileWriter and a ValuesWriterFactory");
    // No timestamps or random bytes: created_by is the library's fixed version string.
    manifest.put("reproducible", true);
    manifest.put("files", files);
    try {
      Files.writeString(out.resolve("manifest.json"), Json.write(manifest) + "\n");
    } catch (IOException e) {
      System.err.println("parquet-java: manifest.json: " + Errors.oneLine(e));
      System.exit(1);
    }
  }
}
