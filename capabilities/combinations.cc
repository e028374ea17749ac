/*
 * Builds the list of combinations to try and turns their enum values into text and Parquet
 * constants. AllCombinations asks EncodingsFor what suits each column's type and crosses that with
 * codecs, page versions and layouts; CombinationName then joins the parts into one name. The
 * capability check hands that name to a child process, which builds the list again and looks the
 * name up, so names must be distinct and come out the same in every process. Nothing here keeps
 * state between calls.
 */
#include "combinations.h"

#include <string>
#include <vector>

#include "example_columns.h"

namespace capabilities {

// The text becomes part of the combination's name, so changing it also changes what --only and
// --run-one match. The switch has no default, which lets a compiler warn about an enumerator
// without a case; the question mark is reached only by a value outside the enum.
const char* CodecName(const Codec codec) {
  switch (codec) {
    case Codec::kUncompressed:
      return "UNCOMPRESSED";
    case Codec::kSnappy:
      return "SNAPPY";
    case Codec::kGzip:
      return "GZIP";
    case Codec::kBrotli:
      return "BROTLI";
    case Codec::kZstd:
      return "ZSTD";
    case Codec::kLz4:
      return "LZ4";
    case Codec::kLz4Raw:
      return "LZ4_RAW";
  }
  return "?";
}

// As with the codecs, these texts must contain no comma, because --only splits its value at
// commas.
const char* EncodingName(const EncodingChoice encoding) {
  switch (encoding) {
    case EncodingChoice::kDefault:
      return "default";
    case EncodingChoice::kPlain:
      return "PLAIN";
    case EncodingChoice::kRle:
      return "RLE";
    case EncodingChoice::kDeltaBinaryPacked:
      return "DELTA_BINARY_PACKED";
    case EncodingChoice::kDeltaLengthByteArray:
      return "DELTA_LENGTH_BYTE_ARRAY";
    case EncodingChoice::kDeltaByteArray:
      return "DELTA_BYTE_ARRAY";
    case EncodingChoice::kByteStreamSplit:
      return "BYTE_STREAM_SPLIT";
  }
  return "?";
}

const char* LayoutName(const Layout layout) {
  switch (layout) {
    case Layout::kOnePage:
      return "one-page";
    case Layout::kManyPages:
      return "many-pages";
    case Layout::kDictionaryFallback:
      return "dictionary-fallback";
  }
  return "?";
}

const char* OutcomeName(const Outcome outcome) {
  switch (outcome) {
    case Outcome::kRoundTrip:
      return "round trip";
    case Outcome::kNotOffered:
      return "not offered";
    case Outcome::kNotBuilt:
      return "not built";
    case Outcome::kFailure:
      return "failure";
  }
  return "?";
}

// The default choice shares PLAIN with the explicit one, so the result cannot tell them apart; a
// caller that cares must test for kDefault first.
parquet::Encoding::type ParquetEncoding(const EncodingChoice encoding) {
  switch (encoding) {
    case EncodingChoice::kDefault:
    case EncodingChoice::kPlain:
      return parquet::Encoding::PLAIN;
    case EncodingChoice::kRle:
      return parquet::Encoding::RLE;
    case EncodingChoice::kDeltaBinaryPacked:
      return parquet::Encoding::DELTA_BINARY_PACKED;
    case EncodingChoice::kDeltaLengthByteArray:
      return parquet::Encoding::DELTA_LENGTH_BYTE_ARRAY;
    case EncodingChoice::kDeltaByteArray:
      return parquet::Encoding::DELTA_BYTE_ARRAY;
    case EncodingChoice::kByteStreamSplit:
      return parquet::Encoding::BYTE_STREAM_SPLIT;
  }
  return parquet::Encoding::UNKNOWN;
}

std::vector<EncodingChoice> EncodingsFor(
    const parquet::Type::type physical_type) {
  using E = EncodingChoice;
  switch (physical_type) {
    case parquet::Type::BOOLEAN:
      return {E::kDefault, E::kPlain, E::kRle};
    case parquet::Type::INT32:
    case parquet::Type::INT64:
      return {E::kDefault, E::kPlain, E::kDeltaBinaryPacked,
              E::kByteStreamSplit};
    case parquet::Type::FLOAT:
    case parquet::Type::DOUBLE:
      return {E::kDefault, E::kPlain, E::kByteStreamSplit};
    case parquet::Type::BYTE_ARRAY:
      return {E::kDefault, E::kPlain, E::kDeltaLengthByteArray,
              E::kDeltaByteArray};
    case parquet::Type::FIXED_LEN_BYTE_ARRAY:
      return {E::kDefault, E::kPlain, E::kDeltaByteArray, E::kByteStreamSplit};
    // This branch takes any type not listed above, giving it only the two choices that need no
    // type-specific encoding.
    default:  // INT96
      return {E::kDefault, E::kPlain};
  }
}

std::vector<Combination> AllCombinations() {
  std::vector<Combination> combinations;
  for (int column = 0;
       column < static_cast<int>(example_columns::kColumns.size()); ++column) {
    const parquet::Type::type type =
        example_columns::kColumns[column].physical_type;
    for (const Codec codec : kCodecs) {
      for (const EncodingChoice encoding : EncodingsFor(type)) {
        for (const int page_version : {1, 2}) {
          for (const Layout layout : kLayouts) {
            // The fallback layout goes only with the default encoding of a non-BOOLEAN column. An
            // INT32 column thus has 3 layouts for its default and 2 for each of its 3 other
            // encodings, 9 in all; times 7 codecs and 2 page versions that makes 126. A BOOLEAN
            // column has 3 times 2 layouts, so 84.
            const bool has_dictionary = encoding == EncodingChoice::kDefault &&
                                        type != parquet::Type::BOOLEAN;
            if (layout == Layout::kDictionaryFallback && !has_dictionary) {
              continue;
            }
            combinations.push_back(
                {column, codec, encoding, page_version, layout});
          }
        }
      }
    }
  }
  return combinations;
}

// The parts run from column to layout, so a prefix given to --only selects a whole group. The dot
// matters there: a column name followed by .LZ4 also matches LZ4_RAW, while .LZ4. with its closing
// dot matches LZ4 alone.
std::string CombinationName(const Combination& combination) {
  return std::string(example_columns::kColumns[combination.column].name) + "." +
         CodecName(combination.codec) + "." +
         EncodingName(combination.encoding) + ".v" +
         std::to_string(combination.page_version) + "." +
         LayoutName(combination.layout);
}

}  // namespace capabilities
