package interop.parquetjava;

/** How the writers say what went wrong: one line, for generate.sh to pass on. */
final class Errors {
  private Errors() {}

  /** The exception and its causes on one line. */
  static String oneLine(Throwable e) {
    StringBuilder line = new StringBuilder();
    for (Throwable t = e; t != null; t = t.getCause()) {
      if (line.length() > 0) {
        line.append(": ");
      }
      line.append(t.getClass().getSimpleName());
      if (t.getMessage() != null) {
        line.append(" ").append(t.getMessage().replaceAll("\\s+", " "));
      }
    }
    return line.toString();
  }
}
