package interop.parquetjava;

import java.io.IOException;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.logging.Level;
import java.util.logging.Logger;
import org.apache.hadoop.conf.Configuration;
import org.apache.hadoop.fs.Path;
import org.apache.parquet.Version;
import org.apache.parquet.column.ParquetProperties.WriterVersion;
import org.apache.parquet.example.data.Group;
import org.apache.parquet.hadoop.ParquetWriter;
import org.apache.parquet.hadoop.example.GroupWriteSupport;
import org.apache.parquet.hadoop.metadata.CompressionCodecName;
import org.apache.parquet.schema.MessageType;
import org.apache.parquet.schema.MessageTypeParser;

/**
 * Writes the example columns with a past parquet-java release (1.6.0 to
 * 1.12.x), one file per codec and page setting, and the manifest that
 * describes them.
 *
 * <p>Only what every one of those releases has is called: ParquetWriter's
 * constructor with a Hadoop Path and Configuration (the builder came in 1.8,
 * OutputFile in 1.10), GroupWriteSupport and the example object model. The
 * com.twitter release (1.6.0) names its packages parquet.* and is built from
 * a copy of this source with them rewritten.
 *
 * <p>Every codec the release names is tried but LZO and BROTLI, whose codec
 * classes no package on Maven Central provides; a codec that fails to write
 * (Hadoop's own ZSTD needs its native library) is named in the manifest's
 * not_written with the release's message.
 */
public final class WritePastRelease {
  // Releases before 1.8 log every page at INFO through java.util.logging,
  // to a handler of their own on the logger of their package; held here, as
  // the logging keeps loggers weakly.
  private static final Logger RELEASE_LOG = Logger.getLogger(Version.class.getPackageName());
  private static final int BLOCK_SIZE = 128 * 1024 * 1024;
  private static final int PAGE_SIZE = 1024 * 1024;
  // Small enough for a page every few dozen rows of the widest column.
  private static final int SMALL_PAGE_SIZE = 1024;
  // The row group is checked against this first after 100 rows.
  private static final int SMALL_BLOCK_SIZE = 8 * 1024;
  private static final List<String> NO_CODEC_CLASS = List.of("LZO", "BROTLI");
  // The codecs every release has, in Java alone: a failure there is the program's.
  private static final List<CompressionCodecName> ALWAYS =
      List.of(
          CompressionCodecName.UNCOMPRESSED,
          CompressionCodecName.SNAPPY,
          CompressionCodecName.GZIP);

  private static final String SCHEMA_TEXT =
      """
      message schema {
        required boolean boolean_field;
        required int32 int32_field%s;
        repeated int64 int64_field;
        required int96 int96_field;
        required float float_field;
        required double double_field;
        optional binary ba_field;
        required fixed_len_byte_array(10) flba_field;
      }
      """;

  /** The schema and what it lacks of the example's, for the manifest. */
  private record Schema(MessageType type, Map<String, Object> columns) {
    static Schema parse() {
      try {
        // TIME_MILLIS is TIME(MILLIS, isAdjustedToUTC=true), the example's type.
        return new Schema(
            MessageTypeParser.parseMessageType(String.format(SCHEMA_TEXT, " (TIME_MILLIS)")),
            Map.of());
      } catch (IllegalArgumentException e) {
        // Releases before 1.8 have no TIME_MILLIS among their types.
        return new Schema(
            MessageTypeParser.parseMessageType(String.format(SCHEMA_TEXT, "")),
            Map.of("int32_field", "no TIME_MILLIS annotation: the release has none"));
      }
    }
  }

  /** One file: a codec, a page version and the writer's sizes. */
  private record Variant(
      CompressionCodecName codec,
      WriterVersion version,
      boolean dictionary,
      int pageSize,
      int blockSize,
      String setting) {
    static Variant of(CompressionCodecName codec, WriterVersion version) {
      return new Variant(codec, version, true, PAGE_SIZE, BLOCK_SIZE, null);
    }

    Variant noDictionary() {
      return new Variant(codec, version, false, pageSize, blockSize, "no-dictionary");
    }

    Variant smallPages() {
      return new Variant(codec, version, dictionary, SMALL_PAGE_SIZE, blockSize, "small-pages");
    }

    Variant rowGroups() {
      return new Variant(codec, version, dictionary, pageSize, SMALL_BLOCK_SIZE, "row-groups");
    }

    String pageVersion() {
      return version == WriterVersion.PARQUET_1_0 ? "1" : "2";
    }

    String fileName() {
      return (codec.name() + ".default.v" + pageVersion()
              + (setting == null ? "" : "." + setting) + ".parquet")
          .toLowerCase(Locale.ROOT);
    }

    Map<String, Object> settings() {
      Map<String, Object> settings = new LinkedHashMap<>();
      settings.put("parquet.enable.dictionary", dictionary);
      if (pageSize != PAGE_SIZE) {
        settings.put("parquet.page.size", pageSize);
      }
      if (blockSize != BLOCK_SIZE) {
        settings.put("parquet.block.size", blockSize);
      }
      return settings;
    }
  }

  private static List<Variant> variants() {
    List<Variant> all = new ArrayList<>();
    for (CompressionCodecName codec : CompressionCodecName.values()) {
      if (!NO_CODEC_CLASS.contains(codec.name())) {
        all.add(Variant.of(codec, WriterVersion.PARQUET_1_0));
      }
    }
    for (WriterVersion version : List.of(WriterVersion.PARQUET_1_0, WriterVersion.PARQUET_2_0)) {
      Variant snappy = Variant.of(CompressionCodecName.SNAPPY, version);
      if (version != WriterVersion.PARQUET_1_0) {
        all.add(snappy);
      }
      // Without a dictionary version 1 writes PLAIN and version 2 the DELTA
      // encodings, as the release chose them.
      all.add(snappy.noDictionary());
      all.add(snappy.smallPages());
      all.add(snappy.rowGroups());
    }
    return all;
  }

  private static void write(Path path, Variant v, MessageType schema, List<Group> rows)
      throws IOException {
    Configuration conf = new Configuration();
    // The raw local file system writes no .crc file beside each file; out of
    // the cache, it is made without asking UserGroupInformation for the user
    // (which would need Hadoop's security and metrics libraries).
    conf.set("fs.file.impl", "org.apache.hadoop.fs.RawLocalFileSystem");
    conf.setBoolean("fs.file.impl.disable.cache", true);
    GroupWriteSupport.setSchema(schema, conf);
    try (ParquetWriter<Group> writer =
        new ParquetWriter<>(
            path,
            new GroupWriteSupport(),
            v.codec(),
            v.blockSize(),
            v.pageSize(),
            v.pageSize(),
            v.dictionary(),
            false,
            v.version(),
            conf)) {
      for (Group row : rows) {
        writer.write(row);
      }
    }
  }

  private static Map<String, Object> manifestEntry(Variant v, Schema schema) {
    Map<String, Object> entry = new LinkedHashMap<>();
    entry.put("file", v.fileName());
    entry.put("codec", v.codec().name());
    entry.put("encoding", "default");
    entry.put("page_version", v.pageVersion());
    entry.put("settings", v.settings());
    entry.put("columns", schema.columns());
    entry.put("missing", List.of());
    entry.put("stand_ins", Map.of());
    return entry;
  }

  public static void main(String[] args) {
    if (args.length != 2) {
      System.err.println("usage: WritePastRelease WRITER OUTDIR");
      System.exit(2);
    }
    String writerName = args[0];
    quiet();
    java.nio.file.Path out = java.nio.file.Path.of(args[1]).toAbsolutePath();
    Schema schema = Schema.parse();
    List<Group> rows = ExampleRows.of(schema.type());
    List<Object> files = new ArrayList<>();
    List<Object> notWritten = new ArrayList<>();
    for (Variant v : variants()) {
      java.nio.file.Path file = out.resolve(v.fileName());
      try {
        write(new Path(file.toUri()), v, schema.type(), rows);
        files.add(manifestEntry(v, schema));
      } catch (Exception | LinkageError e) {
        if (ALWAYS.contains(v.codec())) {
          System.err.println(writerName + ": " + v.fileName() + ": " + Errors.oneLine(e));
          System.exit(1);
        }
        try {
          Files.deleteIfExists(file);
        } catch (IOException ignored) {
          // The manifest does not name it: read-check never opens it.
        }
        Map<String, Object> refused = new LinkedHashMap<>();
        refused.put("codec", v.codec().name());
        refused.put("error", Errors.oneLine(e));
        notWritten.add(refused);
      }
    }
    Map<String, Object> manifest = new LinkedHashMap<>();
    manifest.put("writer", writerName);
    manifest.put("writer_version", release());
    manifest.put(
        "api",
        "new ParquetWriter(Path, GroupWriteSupport, codec, block size, page size,"
            + " dictionary page size, dictionary, validating, writer version, Configuration)"
            + " with SimpleGroupFactory groups");
    // No timestamps or random bytes: created_by is the library's fixed version string.
    manifest.put("reproducible", true);
    manifest.put("files", files);
    if (!notWritten.isEmpty()) {
      manifest.put("not_written", notWritten);
    }
    try {
      Files.writeString(out.resolve("manifest.json"), Json.write(manifest) + "\n");
    } catch (IOException e) {
      System.err.println(writerName + ": manifest.json: " + Errors.oneLine(e));
      System.exit(1);
    }
  }

  /** Warnings only, once the release's Log class (before 1.8) has set INFO. */
  private static void quiet() {
    try {
      Class.forName(RELEASE_LOG.getName() + ".Log");
    } catch (ClassNotFoundException e) {
      // Later releases log through SLF4J, to slf4j-nop.
    }
    RELEASE_LOG.setLevel(Level.WARNING);
  }

  /**
   * The release's version. 1.6.0 looks for its number where its jar does not
   * keep it, so that VERSION_NUMBER is null and created_by has no version
   * ("parquet-mr (build ...)"); its jar's manifest has it.
   */
  private static String release() {
    if (Version.VERSION_NUMBER != null) {
      return Version.VERSION_NUMBER;
    }
    return Version.class.getPackage().getImplementationVersion();
  }
}
