// A BOOLEAN column written with a bloom filter by parquet-java: the filter
// read back must hold every value written (a bloom filter has no false
// negatives), so it cannot be empty. An INT32 column beside it is the
// control. Exit 1: the fault is present; 0: it is not; 2: could not run.
//
//   javac -cp CLASSPATH Repro.java && java -cp .:CLASSPATH Repro
import java.io.ByteArrayOutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import org.apache.parquet.Version;
import org.apache.parquet.column.values.bloomfilter.BloomFilter;
import org.apache.parquet.example.data.Group;
import org.apache.parquet.example.data.simple.SimpleGroupFactory;
import org.apache.parquet.hadoop.ParquetFileReader;
import org.apache.parquet.hadoop.ParquetWriter;
import org.apache.parquet.hadoop.example.ExampleParquetWriter;
import org.apache.parquet.hadoop.metadata.BlockMetaData;
import org.apache.parquet.io.LocalInputFile;
import org.apache.parquet.io.LocalOutputFile;
import org.apache.parquet.io.api.Binary;
import org.apache.parquet.schema.MessageType;
import org.apache.parquet.schema.MessageTypeParser;

public class Repro {
  public static void main(String[] args) {
    try {
      System.exit(run());
    } catch (Throwable e) { // a class missing from the class path too
      System.err.println("could not run: " + e);
      System.exit(2);
    }
  }

  // The bits set in the filter's bitset, and its size in bits.
  static int[] bits(BloomFilter filter) throws Exception {
    ByteArrayOutputStream bytes = new ByteArrayOutputStream();
    filter.writeTo(bytes);
    int set = 0;
    for (byte b : bytes.toByteArray()) set += Integer.bitCount(b & 0xff);
    return new int[] {set, 8 * bytes.size()};
  }

  static String probe(BloomFilter filter, int value) {
    // A BOOLEAN hashed as its PLAIN byte (0 or 1): other choices of bytes
    // find nothing in an empty filter either.
    Binary plain = Binary.fromConstantByteArray(new byte[] {(byte) value});
    return filter.findHash(filter.hash(plain)) ? "positive" : "negative";
  }

  static int run() throws Exception {
    Path file = Files.createTempDirectory("repro").resolve("boolean.parquet");
    MessageType schema =
        MessageTypeParser.parseMessageType(
            "message m { required boolean flag; required int32 n; }");
    SimpleGroupFactory rows = new SimpleGroupFactory(schema);
    try (ParquetWriter<Group> writer =
        ExampleParquetWriter.builder(new LocalOutputFile(file))
            .withType(schema)
            .withBloomFilterEnabled(true)
            .withBloomFilterNDV("flag", 2)
            .withBloomFilterNDV("n", 100)
            .build()) {
      for (int i = 0; i < 100; i++) {
        writer.write(rows.newGroup().append("flag", i % 2 == 0).append("n", i));
      }
    }
    BloomFilter flag;
    BloomFilter n;
    try (ParquetFileReader reader = ParquetFileReader.open(new LocalInputFile(file))) {
      BlockMetaData block = reader.getFooter().getBlocks().get(0);
      flag = reader.getBloomFilterDataReader(block).readBloomFilter(block.getColumns().get(0));
      n = reader.getBloomFilterDataReader(block).readBloomFilter(block.getColumns().get(1));
    }
    System.out.println(Version.FULL_VERSION);
    System.out.println("expected: flag's filter (50 true, 50 false) has bits set; true and false test positive");
    if (flag == null) {
      System.out.println("actual: no filter was written for flag");
      return 1;
    }
    int[] set = bits(flag);
    int[] control = bits(n);
    System.out.printf("actual: %d of %d bits set; true tests %s, false tests %s%n",
        set[0], set[1], probe(flag, 1), probe(flag, 0));
    System.out.printf("control: the INT32 column n (0 to 99): %d of %d bits set, 7 tests %s%n",
        control[0], control[1], n.findHash(n.hash(7)) ? "positive" : "negative");
    return set[0] > 0 && probe(flag, 1).equals("positive") && probe(flag, 0).equals("positive") ? 0 : 1;
  }
}
