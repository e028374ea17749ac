package interop.parquetjava;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import org.apache.parquet.example.data.Group;
import org.apache.parquet.example.data.simple.SimpleGroupFactory;
import org.apache.parquet.io.api.Binary;
import org.apache.parquet.schema.MessageType;

/**
 * The example file's rows in parquet-java's example object model, for today's
 * writer and the past releases' alike: only calls that 1.6.0 has too (its
 * copy is built with the package names rewritten).
 */
final class ExampleRows {
  static final int ROWS = 500;

  private ExampleRows() {}

  /** Twelve or ten bytes as a Binary, through a call every release has. */
  private static Binary bytes(byte[] value) {
    return Binary.fromByteBuffer(ByteBuffer.wrap(value));
  }

  /** Row i of the example file, for each i, in a schema with its columns. */
  static List<Group> of(MessageType schema) {
    SimpleGroupFactory factory = new SimpleGroupFactory(schema);
    List<Group> rows = new ArrayList<>(ROWS);
    for (int i = 0; i < ROWS; i++) {
      byte[] int96 =
          ByteBuffer.allocate(12)
              .order(ByteOrder.LITTLE_ENDIAN)
              .putInt(i)
              .putInt(i + 1)
              .putInt(i + 2)
              .array();
      byte[] fixed = new byte[10];
      Arrays.fill(fixed, (byte) i);
      Group row = factory.newGroup();
      row.append("boolean_field", i % 2 == 0);
      row.append("int32_field", i);
      row.append("int64_field", 2L * i * 1_000_000_000_000L);
      row.append("int64_field", (2L * i + 1) * 1_000_000_000_000L);
      row.append("int96_field", bytes(int96));
      row.append("float_field", (float) i * 1.1f);
      row.append("double_field", i * 1.1111111);
      if (i % 2 == 0) {
        row.append("ba_field", String.format(Locale.ROOT, "parquet%03d", i));
      }
      row.append("flba_field", bytes(fixed));
      rows.add(row);
    }
    return rows;
  }
}
