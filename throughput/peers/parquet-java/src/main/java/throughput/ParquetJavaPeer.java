package throughput;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.HashMap;
import java.util.List;
import org.apache.hadoop.conf.Configuration;
import org.apache.parquet.column.ColumnDescriptor;
import org.apache.parquet.column.ColumnReader;
import org.apache.parquet.column.ColumnWriteStore;
import org.apache.parquet.column.ColumnWriter;
import org.apache.parquet.column.ParquetProperties;
import org.apache.parquet.column.impl.ColumnReadStoreImpl;
import org.apache.parquet.column.page.PageReadStore;
import org.apache.parquet.compression.CompressionCodecFactory.BytesInputCompressor;
import org.apache.parquet.hadoop.CodecFactory;
import org.apache.parquet.hadoop.ColumnChunkPageWriteStore;
import org.apache.parquet.hadoop.ParquetFileReader;
import org.apache.parquet.hadoop.ParquetFileWriter;
import org.apache.parquet.hadoop.metadata.CompressionCodecName;
import org.apache.parquet.io.LocalInputFile;
import org.apache.parquet.io.LocalOutputFile;
import org.apache.parquet.io.api.Binary;
import org.apache.parquet.io.api.Converter;
import org.apache.parquet.io.api.GroupConverter;
import org.apache.parquet.io.api.PrimitiveConverter;
import org.apache.parquet.schema.MessageType;
import org.apache.parquet.schema.MessageTypeParser;

/**
 * The throughput tool's work done with parquet-java's column API: the
 * example's eight columns at any number of rows, in row groups of 1,000,000,
 * SNAPPY, written through a ColumnWriteStore (one value a call, row by row:
 * the API has no batches) and read back through ColumnReadStoreImpl's column
 * readers, every value and level checked. Same command line and JSON line as
 * the C++ tool; the batch size is accepted and has no effect.
 */
public final class ParquetJavaPeer {
  private static final int ROW_GROUP_ROWS = 1_000_000;
  private static final String SCHEMA =
      "message schema {\n"
          + "  required boolean boolean_field;\n"
          + "  required int32 int32_field (TIME_MILLIS);\n"
          + "  repeated int64 int64_field;\n"
          + "  required int96 int96_field;\n"
          + "  required float float_field;\n"
          + "  required double double_field;\n"
          + "  optional binary ba_field;\n"
          + "  required fixed_len_byte_array(10) flba_field;\n"
          + "}";
  private static final String USAGE =
      "usage: throughput-parquet-java write|read --rows N --batch 1|1024|group "
          + "--encoding dictionary|plain FILE";

  private ParquetJavaPeer() {}

  // The column table's values, entry by entry, as the C++ tool makes them.
  static long int64(long i) {
    return i * 1_000_000_000_000L; // wraps as the C++ table's does
  }

  static Binary int96(long i) {
    ByteBuffer bytes = ByteBuffer.allocate(12).order(ByteOrder.LITTLE_ENDIAN);
    bytes.putInt((int) i).putInt((int) (i + 1)).putInt((int) (i + 2));
    return Binary.fromConstantByteArray(bytes.array());
  }

  static Binary string(long i) {
    byte[] bytes = new byte[10];
    System.arraycopy("parquet".getBytes(StandardCharsets.US_ASCII), 0, bytes, 0, 7);
    bytes[7] = (byte) ('0' + i / 100);
    bytes[8] = (byte) ('0' + i / 10 % 10);
    bytes[9] = (byte) ('0' + i % 10);
    return Binary.fromConstantByteArray(bytes);
  }

  static Binary fixed(long i) {
    byte[] bytes = new byte[10];
    java.util.Arrays.fill(bytes, (byte) (i % 256));
    return Binary.fromConstantByteArray(bytes);
  }

  static void write(String file, long rows, boolean dictionary) throws IOException {
    Configuration conf = new Configuration();
    MessageType schema = MessageTypeParser.parseMessageType(SCHEMA);
    ParquetProperties properties =
        ParquetProperties.builder()
            .withDictionaryEncoding(dictionary)
            .withWriterVersion(ParquetProperties.WriterVersion.PARQUET_1_0)
            .build();
    ParquetFileWriter writer =
        new ParquetFileWriter(
            new LocalOutputFile(Paths.get(file)),
            schema,
            ParquetFileWriter.Mode.OVERWRITE,
            128L * 1024 * 1024,  // the row group size, for padding only: padding is off
            0);
    writer.start();
    CodecFactory codecs = new CodecFactory(conf, properties.getPageSizeThreshold());
    BytesInputCompressor compressor = codecs.getCompressor(CompressionCodecName.SNAPPY);
    List<ColumnDescriptor> columns = schema.getColumns();
    for (long first = 0; first < rows; first += ROW_GROUP_ROWS) {
      long end = Math.min(rows, first + ROW_GROUP_ROWS);
      ColumnChunkPageWriteStore pages =
          new ColumnChunkPageWriteStore(
              compressor, schema, properties.getAllocator(),
              properties.getColumnIndexTruncateLength());
      ColumnWriteStore store = properties.newColumnWriteStore(schema, pages);
      ColumnWriter[] w = new ColumnWriter[columns.size()];
      for (int c = 0; c < w.length; ++c) {
        w[c] = store.getColumnWriter(columns.get(c));
      }
      for (long row = first; row < end; ++row) {
        w[0].write(row % 2 == 0, 0, 0);
        w[1].write((int) row, 0, 0);
        w[2].write(int64(2 * row), 0, 1);
        w[2].write(int64(2 * row + 1), 1, 1);
        w[3].write(int96(row), 0, 0);
        w[4].write((float) row * 1.1F, 0, 0);
        w[5].write((double) row * 1.1111111, 0, 0);
        if (row % 2 == 0) {
          w[6].write(string(row), 0, 1);
        } else {
          w[6].writeNull(0, 0);
        }
        w[7].write(fixed(row), 0, 0);
        store.endRecord();
      }
      writer.startBlock(end - first);
      store.flush();
      pages.flushToFileWriter(writer);
      writer.endBlock();
      store.close();
    }
    writer.end(new HashMap<>());
    codecs.release();
  }

  /** Hands out a converter for every column; the reads below never call them. */
  static final class Converters extends GroupConverter {
    private final PrimitiveConverter primitive = new PrimitiveConverter() {};

    @Override
    public Converter getConverter(int field) {
      return primitive;
    }

    @Override
    public void start() {}

    @Override
    public void end() {}
  }

  static IOException mismatch(int column, long entry, String what) {
    return new IOException(
        "column " + column + ": entry " + entry + " reads back with a wrong " + what);
  }

  static void read(String file, long rows) throws IOException {
    try (ParquetFileReader reader =
        ParquetFileReader.open(new LocalInputFile(Paths.get(file)))) {
      long total = reader.getRecordCount();
      if (total != rows) {
        throw new IOException(file + " holds " + total + " rows, not " + rows);
      }
      MessageType schema = reader.getFooter().getFileMetaData().getSchema();
      String createdBy = reader.getFooter().getFileMetaData().getCreatedBy();
      List<ColumnDescriptor> columns = schema.getColumns();
      long first = 0;
      PageReadStore group;
      while ((group = reader.readNextRowGroup()) != null) {
        ColumnReadStoreImpl store =
            new ColumnReadStoreImpl(group, new Converters(), schema, createdBy);
        long groupRows = group.getRowCount();
        for (int c = 0; c < columns.size(); ++c) {
          readColumn(store.getColumnReader(columns.get(c)), c, first, groupRows);
        }
        first += groupRows;
      }
    }
  }

  static void readColumn(ColumnReader reader, int column, long first, long rows)
      throws IOException {
    long entries = column == 2 ? 2 * rows : rows;
    if (reader.getTotalValueCount() != entries) {
      throw mismatch(column, first, "count of entries");
    }
    long entry = column == 2 ? 2 * first : first;
    for (long k = 0; k < entries; ++k, ++entry) {
      int definition = reader.getCurrentDefinitionLevel();
      int repetition = reader.getCurrentRepetitionLevel();
      boolean right;
      switch (column) {
        case 0:
          right = reader.getBoolean() == (entry % 2 == 0);
          break;
        case 1:
          right = reader.getInteger() == (int) entry;
          break;
        case 2:
          right = repetition == entry % 2 && reader.getLong() == int64(entry);
          break;
        case 3:
          right = reader.getBinary().equals(int96(entry));
          break;
        case 4:
          right = reader.getFloat() == (float) entry * 1.1F;
          break;
        case 5:
          right = reader.getDouble() == (double) entry * 1.1111111;
          break;
        case 6:
          if (definition != (entry % 2 == 0 ? 1 : 0)) {
            throw mismatch(column, entry, "definition level");
          }
          right = definition == 0 || reader.getBinary().equals(string(entry));
          break;
        default:
          right = reader.getBinary().equals(fixed(entry));
      }
      if (!right) {
        throw mismatch(column, entry, "value or level");
      }
      reader.consume();
    }
  }

  static long peakResidentBytes() throws IOException {
    for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
      if (line.startsWith("VmHWM:")) {
        return 1024 * Long.parseLong(line.replaceAll("[^0-9]", ""));
      }
    }
    return 0;
  }

  public static void main(String[] args) {
    String phase = null;
    String file = null;
    long rows = 0;
    String encoding = null;
    String batch = null;
    try {
      for (int i = 0; i < args.length; ++i) {
        switch (args[i]) {
          case "--rows":
            rows = Long.parseLong(args[++i]);
            break;
          case "--batch":
            batch = args[++i];
            break;
          case "--encoding":
            encoding = args[++i];
            break;
          default:
            if (phase == null) {
              phase = args[i];
            } else {
              file = args[i];
            }
        }
      }
    } catch (NumberFormatException | ArrayIndexOutOfBoundsException e) {
      phase = null;
    }
    if (phase == null || file == null || rows <= 0 || batch == null
        || !("dictionary".equals(encoding) || "plain".equals(encoding))
        || !("write".equals(phase) || "read".equals(phase))) {
      System.err.println("throughput-parquet-java: bad arguments (" + USAGE + ")");
      System.exit(2);
    }
    try {
      long start = System.nanoTime();
      if ("write".equals(phase)) {
        write(file, rows, "dictionary".equals(encoding));
      } else {
        read(file, rows);
      }
      double seconds = (System.nanoTime() - start) / 1e9;
      System.out.println(
          "{\"seconds\": " + seconds + ", \"values\": " + 9 * rows
              + ", \"peak_rss_bytes\": " + peakResidentBytes()
              + ", \"file_bytes\": " + Files.size(Paths.get(file)) + "}");
    } catch (IOException | RuntimeException | LinkageError e) {
      System.err.println(
          "throughput-parquet-java: " + String.valueOf(e.getMessage()).replace('\n', ' '));
      System.exit(1);
    }
  }
}
