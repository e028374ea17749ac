package interop.parquetjava;

import java.util.List;
import java.util.Map;

/** The little JSON the manifest needs: maps, lists, strings, numbers, booleans. */
final class Json {
  private Json() {}

  static String write(Object value) {
    StringBuilder out = new StringBuilder();
    write(value, "", out);
    return out.toString();
  }

  private static void write(Object value, String indent, StringBuilder out) {
    String inner = indent + "  ";
    if (value instanceof Map<?, ?> map) {
      if (map.isEmpty()) {
        out.append("{}");
        return;
      }
      out.append("{\n");
      int left = map.size();
      for (Map.Entry<?, ?> entry : map.entrySet()) {
        out.append(inner);
        string(entry.getKey().toString(), out);
        out.append(": ");
        write(entry.getValue(), inner, out);
        out.append(--left > 0 ? ",\n" : "\n");
      }
      out.append(indent).append('}');
    } else if (value instanceof List<?> list) {
      if (list.isEmpty()) {
        out.append("[]");
        return;
      }
      // Lists of plain values stay on one line; lists of objects get a line each.
      boolean flat = !(list.get(0) instanceof Map);
      out.append(flat ? "[" : "[\n");
      for (int i = 0; i < list.size(); i++) {
        if (!flat) {
          out.append(inner);
        }
        write(list.get(i), inner, out);
        if (i + 1 < list.size()) {
          out.append(flat ? ", " : ",\n");
        }
      }
      out.append(flat ? "]" : "\n" + indent + "]");
    } else if (value instanceof String text) {
      string(text, out);
    } else if (value instanceof Number || value instanceof Boolean) {
      out.append(value);
    } else {
      throw new IllegalArgumentException("no JSON for " + value);
    }
  }

  private static void string(String text, StringBuilder out) {
    out.append('"');
    for (char c : text.toCharArray()) {
      switch (c) {
        case '"' -> out.append("\\\"");
        case '\\' -> out.append("\\\\");
        default -> {
          if (c < 0x20) {
            out.append(String.format("\\u%04x", (int) c));
          } else {
            out.append(c);
          }
        }
      }
    }
    out.append('"');
  }
}
