package interop.parquetjava;

import java.util.List;
import org.apache.parquet.bytes.ByteBufferAllocator;
import org.apache.parquet.column.ColumnDescriptor;
import org.apache.parquet.column.Encoding;
import org.apache.parquet.column.ParquetProperties;
import org.apache.parquet.column.values.ValuesWriter;
import org.apache.parquet.column.values.bytestreamsplit.ByteStreamSplitValuesWriter;
import org.apache.parquet.column.values.delta.DeltaBinaryPackingValuesWriterForInteger;
import org.apache.parquet.column.values.delta.DeltaBinaryPackingValuesWriterForLong;
import org.apache.parquet.column.values.deltalengthbytearray.DeltaLengthByteArrayValuesWriter;
import org.apache.parquet.column.values.deltastrings.DeltaByteArrayWriter;
import org.apache.parquet.column.values.dictionary.DictionaryValuesWriter;
import org.apache.parquet.column.values.factory.ValuesWriterFactory;
import org.apache.parquet.column.values.plain.BooleanPlainValuesWriter;
import org.apache.parquet.column.values.plain.FixedLenByteArrayPlainValuesWriter;
import org.apache.parquet.column.values.plain.PlainValuesWriter;
import org.apache.parquet.column.values.rle.RunLengthBitPackingHybridValuesWriter;
import org.apache.parquet.schema.PrimitiveType.PrimitiveTypeName;

/**
 * Writes one chosen encoding on every column whose physical type allows it,
 * and PLAIN on the others.
 *
 * <p>parquet-java's builder picks encodings itself from the writer version
 * (dictionary first, then PLAIN in version 1 or the DELTA encodings in version
 * 2); its values-writer factory is the public place where a program chooses
 * them, column by column.
 *
 * <p>The dictionary encodings are written without the builder's fallback,
 * which gives the dictionary up for PLAIN when it saves nothing, as it does on
 * the example's all-distinct columns.
 */
final class OneEncoding implements ValuesWriterFactory {
  private final Encoding encoding;
  private ParquetProperties props;

  OneEncoding(Encoding encoding) {
    this.encoding = encoding;
  }

  /** The physical types the encoding is defined for. */
  static List<PrimitiveTypeName> typesOf(Encoding encoding) {
    return switch (encoding) {
      case PLAIN -> List.of(PrimitiveTypeName.values());
      case PLAIN_DICTIONARY, RLE_DICTIONARY ->
          List.of(
              PrimitiveTypeName.INT32,
              PrimitiveTypeName.INT64,
              PrimitiveTypeName.INT96,
              PrimitiveTypeName.FLOAT,
              PrimitiveTypeName.DOUBLE,
              PrimitiveTypeName.BINARY,
              PrimitiveTypeName.FIXED_LEN_BYTE_ARRAY);
      case RLE -> List.of(PrimitiveTypeName.BOOLEAN);
      case DELTA_BINARY_PACKED -> List.of(PrimitiveTypeName.INT32, PrimitiveTypeName.INT64);
      case DELTA_LENGTH_BYTE_ARRAY -> List.of(PrimitiveTypeName.BINARY);
      case DELTA_BYTE_ARRAY ->
          List.of(PrimitiveTypeName.BINARY, PrimitiveTypeName.FIXED_LEN_BYTE_ARRAY);
      case BYTE_STREAM_SPLIT ->
          List.of(
              PrimitiveTypeName.FLOAT,
              PrimitiveTypeName.DOUBLE,
              PrimitiveTypeName.INT32,
              PrimitiveTypeName.INT64,
              PrimitiveTypeName.FIXED_LEN_BYTE_ARRAY);
      default -> throw new IllegalArgumentException("no values writer for " + encoding);
    };
  }

  @Override
  public void initialize(ParquetProperties properties) {
    this.props = properties;
  }

  @Override
  public ValuesWriter newValuesWriter(ColumnDescriptor column) {
    PrimitiveTypeName type = column.getPrimitiveType().getPrimitiveTypeName();
    int slab = props.getInitialSlabSize();
    int page = props.getPageSizeThreshold();
    ByteBufferAllocator alloc = props.getAllocator();
    int length = column.getPrimitiveType().getTypeLength();
    Encoding chosen = typesOf(encoding).contains(type) ? encoding : Encoding.PLAIN;
    return switch (chosen) {
      case PLAIN_DICTIONARY, RLE_DICTIONARY -> dictionary(type, length, chosen);
      case RLE -> new RunLengthBitPackingHybridValuesWriter(1, slab, page, alloc);
      case DELTA_BINARY_PACKED ->
          type == PrimitiveTypeName.INT32
              ? new DeltaBinaryPackingValuesWriterForInteger(slab, page, alloc)
              : new DeltaBinaryPackingValuesWriterForLong(slab, page, alloc);
      case DELTA_LENGTH_BYTE_ARRAY -> new DeltaLengthByteArrayValuesWriter(slab, page, alloc);
      case DELTA_BYTE_ARRAY -> new DeltaByteArrayWriter(slab, page, alloc);
      case BYTE_STREAM_SPLIT ->
          switch (type) {
            case FLOAT -> new ByteStreamSplitValuesWriter.FloatByteStreamSplitValuesWriter(
                slab, page, alloc);
            case DOUBLE -> new ByteStreamSplitValuesWriter.DoubleByteStreamSplitValuesWriter(
                slab, page, alloc);
            case INT32 -> new ByteStreamSplitValuesWriter.IntegerByteStreamSplitValuesWriter(
                slab, page, alloc);
            case INT64 -> new ByteStreamSplitValuesWriter.LongByteStreamSplitValuesWriter(
                slab, page, alloc);
            default ->
                new ByteStreamSplitValuesWriter.FixedLenByteArrayByteStreamSplitValuesWriter(
                    length, slab, page, alloc);
          };
      default ->
          switch (type) {
            case BOOLEAN -> new BooleanPlainValuesWriter();
            // INT96 is twelve fixed bytes, written as they are.
            case INT96 -> new FixedLenByteArrayPlainValuesWriter(12, slab, page, alloc);
            case FIXED_LEN_BYTE_ARRAY ->
                new FixedLenByteArrayPlainValuesWriter(length, slab, page, alloc);
            default -> new PlainValuesWriter(slab, page, alloc);
          };
    };
  }

  private ValuesWriter dictionary(PrimitiveTypeName type, int length, Encoding data) {
    // Version 1 names the dictionary page PLAIN_DICTIONARY as well; version 2
    // names it PLAIN and its data pages RLE_DICTIONARY.
    Encoding dictionaryPage =
        data == Encoding.PLAIN_DICTIONARY ? Encoding.PLAIN_DICTIONARY : Encoding.PLAIN;
    int max = props.getDictionaryPageSizeThreshold();
    ByteBufferAllocator alloc = props.getAllocator();
    return switch (type) {
      case INT32 ->
          new DictionaryValuesWriter.PlainIntegerDictionaryValuesWriter(
              max, data, dictionaryPage, alloc);
      case INT64 ->
          new DictionaryValuesWriter.PlainLongDictionaryValuesWriter(
              max, data, dictionaryPage, alloc);
      case FLOAT ->
          new DictionaryValuesWriter.PlainFloatDictionaryValuesWriter(
              max, data, dictionaryPage, alloc);
      case DOUBLE ->
          new DictionaryValuesWriter.PlainDoubleDictionaryValuesWriter(
              max, data, dictionaryPage, alloc);
      case BINARY ->
          new DictionaryValuesWriter.PlainBinaryDictionaryValuesWriter(
              max, data, dictionaryPage, alloc);
      case INT96 ->
          new DictionaryValuesWriter.PlainFixedLenArrayDictionaryValuesWriter(
              max, 12, data, dictionaryPage, alloc);
      case FIXED_LEN_BYTE_ARRAY ->
          new DictionaryValuesWriter.PlainFixedLenArrayDictionaryValuesWriter(
              max, length, data, dictionaryPage, alloc);
      default -> throw new IllegalArgumentException("no dictionary for " + type);
    };
  }
}
