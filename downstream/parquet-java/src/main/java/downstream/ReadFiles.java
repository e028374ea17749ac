package downstream;

import java.io.IOException;
import java.nio.file.Path;
import java.util.HexFormat;
import org.apache.parquet.column.page.PageReadStore;
import org.apache.parquet.example.data.Group;
import org.apache.parquet.example.data.simple.convert.GroupRecordConverter;
import org.apache.parquet.hadoop.ParquetFileReader;
import org.apache.parquet.io.ColumnIOFactory;
import org.apache.parquet.io.LocalInputFile;
import org.apache.parquet.io.MessageColumnIO;
import org.apache.parquet.io.RecordReader;
import org.apache.parquet.io.api.Binary;
import org.apache.parquet.schema.GroupType;
import org.apache.parquet.schema.LogicalTypeAnnotation;
import org.apache.parquet.schema.MessageType;
import org.apache.parquet.schema.PrimitiveType;
import org.apache.parquet.schema.Type;

/**
 * Reads each file named on the command line with parquet-java's own record
 * reader (ParquetFileReader's pages assembled into records by
 * MessageColumnIO) and prints one JSON line per file: {"file", "columns"}
 * or {"file", "error"}. Values are the file's own: integers in their unit,
 * INT96 and other bytes as hex, decimals as their text; LIST and MAP groups
 * become arrays.
 */
public final class ReadFiles {
  private static final HexFormat HEX = HexFormat.of();

  public static void main(String[] args) {
    for (String file : args) {
      String line;
      try {
        line = "{\"file\":" + quote(file) + ",\"columns\":" + read(file) + "}";
      } catch (Exception | StackOverflowError e) {
        String message = String.valueOf(e.getMessage()).split("\n")[0];
        Throwable cause = e;
        while (cause.getCause() != null) {
          cause = cause.getCause();
        }
        if (cause != e) {
          message = cause.toString().split("\n")[0];
        } else {
          message = e.toString().split("\n")[0];
        }
        line = "{\"file\":" + quote(file) + ",\"error\":" + quote(message) + "}";
      }
      System.out.println(line);
    }
  }

  private static String read(String file) throws IOException {
    try (ParquetFileReader reader = ParquetFileReader.open(new LocalInputFile(Path.of(file)))) {
      MessageType schema = reader.getFooter().getFileMetaData().getSchema();
      StringBuilder[] columns = new StringBuilder[schema.getFieldCount()];
      for (int i = 0; i < columns.length; i++) {
        columns[i] = new StringBuilder();
      }
      MessageColumnIO io = new ColumnIOFactory().getColumnIO(schema);
      PageReadStore pages;
      while ((pages = reader.readNextRowGroup()) != null) {
        RecordReader<Group> records = io.getRecordReader(pages, new GroupRecordConverter(schema));
        for (long row = 0; row < pages.getRowCount(); row++) {
          Group group = records.read();
          for (int i = 0; i < columns.length; i++) {
            if (columns[i].length() > 0) {
              columns[i].append(',');
            }
            columns[i].append(field(group, i, schema.getType(i)));
          }
        }
      }
      StringBuilder out = new StringBuilder("{");
      for (int i = 0; i < columns.length; i++) {
        out.append(i == 0 ? "" : ",").append(quote(schema.getFieldName(i)))
            .append(":[").append(columns[i]).append(']');
      }
      return out.append('}').toString();
    }
  }

  /** The field of a record: null when absent, an array when repeated. */
  private static String field(Group group, int index, Type type) {
    int count = group.getFieldRepetitionCount(index);
    if (type.isRepetition(Type.Repetition.REPEATED)) {
      StringBuilder out = new StringBuilder("[");
      for (int i = 0; i < count; i++) {
        out.append(i == 0 ? "" : ",").append(value(group, index, i, type));
      }
      return out.append(']').toString();
    }
    return count == 0 ? "null" : value(group, index, 0, type);
  }

  private static String value(Group group, int index, int i, Type type) {
    if (!type.isPrimitive()) {
      Group child = group.getGroup(index, i);
      GroupType groupType = type.asGroupType();
      LogicalTypeAnnotation annotation = groupType.getLogicalTypeAnnotation();
      boolean listOrMap = annotation instanceof LogicalTypeAnnotation.ListLogicalTypeAnnotation
          || annotation instanceof LogicalTypeAnnotation.MapLogicalTypeAnnotation;
      if (listOrMap && groupType.getFieldCount() == 1) {
        // The repeated group's entries: the element itself when it holds
        // one field, else {key, value}.
        Type repeated = groupType.getType(0);
        StringBuilder out = new StringBuilder("[");
        int entries = child.getFieldRepetitionCount(0);
        for (int e = 0; e < entries; e++) {
          out.append(e == 0 ? "" : ",");
          if (!repeated.isPrimitive() && repeated.asGroupType().getFieldCount() == 1) {
            out.append(field(child.getGroup(0, e), 0, repeated.asGroupType().getType(0)));
          } else {
            out.append(value(child, 0, e, repeated));
          }
        }
        return out.append(']').toString();
      }
      StringBuilder out = new StringBuilder("{");
      for (int f = 0; f < groupType.getFieldCount(); f++) {
        out.append(f == 0 ? "" : ",").append(quote(groupType.getFieldName(f))).append(':')
            .append(field(child, f, groupType.getType(f)));
      }
      return out.append('}').toString();
    }
    PrimitiveType primitive = type.asPrimitiveType();
    LogicalTypeAnnotation annotation = primitive.getLogicalTypeAnnotation();
    if (annotation instanceof LogicalTypeAnnotation.DecimalLogicalTypeAnnotation decimal) {
      java.math.BigInteger unscaled = switch (primitive.getPrimitiveTypeName()) {
        case INT32 -> java.math.BigInteger.valueOf(group.getInteger(index, i));
        case INT64 -> java.math.BigInteger.valueOf(group.getLong(index, i));
        default -> new java.math.BigInteger(group.getBinary(index, i).getBytes());
      };
      return quote(new java.math.BigDecimal(unscaled, decimal.getScale()).toPlainString());
    }
    // The record reader hands out the physical int and long: an unsigned
    // annotation is the program's to apply.
    boolean unsigned = annotation instanceof LogicalTypeAnnotation.IntLogicalTypeAnnotation integer
        && !integer.isSigned();
    return switch (primitive.getPrimitiveTypeName()) {
      case INT32 -> unsigned ? Long.toString(Integer.toUnsignedLong(group.getInteger(index, i)))
          : Integer.toString(group.getInteger(index, i));
      case INT64 -> "{\"$int\":\"" + (unsigned ? Long.toUnsignedString(group.getLong(index, i))
          : Long.toString(group.getLong(index, i))) + "\"}";
      case BOOLEAN -> Boolean.toString(group.getBoolean(index, i));
      case FLOAT -> number(group.getFloat(index, i));
      case DOUBLE -> number(group.getDouble(index, i));
      case INT96 -> hex(group.getInt96(index, i));
      default -> hex(group.getBinary(index, i));
    };
  }

  private static String number(double value) {
    return Double.isFinite(value) ? Double.toString(value)
        : "{\"$float\":\"" + (Double.isNaN(value) ? "nan" : value > 0 ? "inf" : "-inf") + "\"}";
  }

  private static String hex(Binary binary) {
    return "{\"$hex\":\"" + HEX.formatHex(binary.getBytes()) + "\"}";
  }

  private static String quote(String text) {
    StringBuilder out = new StringBuilder("\"");
    for (char c : text.toCharArray()) {
      if (c == '"' || c == '\\') {
        out.append('\\').append(c);
      } else if (c < 0x20) {
        out.append(String.format("\\u%04x", (int) c));
      } else {
        out.append(c);
      }
    }
    return out.append('"').toString();
  }
}
