// What the capability check tries: every column of the example file with
// every codec, every encoding the Parquet format allows for its physical
// type, both data page versions and three page layouts, and the names that
// the report and the kept files give them.
#ifndef READER_WRITER_CAPABILITIES_COMBINATIONS_H_
#define READER_WRITER_CAPABILITIES_COMBINATIONS_H_

#include <parquet/types.h>

#include <array>
#include <string>
#include <vector>

namespace capabilities {

// Codecs by the names the Parquet format gives them.
enum class Codec {
  kUncompressed,
  kSnappy,
  kGzip,
  kBrotli,
  kZstd,
  kLz4,
  kLz4Raw
};
inline constexpr std::array<Codec, 7> kCodecs = {
    Codec::kUncompressed, Codec::kSnappy, Codec::kGzip,  Codec::kBrotli,
    Codec::kZstd,         Codec::kLz4,    Codec::kLz4Raw};

// kDefault is the writer's own choice: a dictionary, falling back to PLAIN
// when it grows too large (BOOLEAN has no dictionary: PLAIN). The others
// are asked for with the dictionary turned off.
enum class EncodingChoice {
  kDefault,
  kPlain,
  kRle,
  kDeltaBinaryPacked,
  kDeltaLengthByteArray,
  kDeltaByteArray,
  kByteStreamSplit,
};
inline constexpr std::array<EncodingChoice, 7> kEncodingChoices = {
    EncodingChoice::kDefault,
    EncodingChoice::kPlain,
    EncodingChoice::kRle,
    EncodingChoice::kDeltaBinaryPacked,
    EncodingChoice::kDeltaLengthByteArray,
    EncodingChoice::kDeltaByteArray,
    EncodingChoice::kByteStreamSplit};

enum class Layout {
  kOnePage,             // the library's default page size: one data page
  kManyPages,           // a page for every few entries: tens of pages
  kDictionaryFallback,  // a dictionary limit that is reached part way
};
inline constexpr std::array<Layout, 3> kLayouts = {
    Layout::kOnePage, Layout::kManyPages, Layout::kDictionaryFallback};

enum class Outcome { kRoundTrip, kNotOffered, kNotBuilt, kFailure };
inline constexpr std::array<Outcome, 4> kOutcomes = {
    Outcome::kRoundTrip, Outcome::kNotOffered, Outcome::kNotBuilt,
    Outcome::kFailure};

struct Combination {
  int column;  // index into example_columns::kColumns
  Codec codec;
  EncodingChoice encoding;
  int page_version;  // 1 or 2
  Layout layout;
};

const char* CodecName(Codec codec);
const char* EncodingName(EncodingChoice encoding);
const char* LayoutName(Layout layout);
const char* OutcomeName(Outcome outcome);

// The encoding asked for; not meaningful for kDefault.
parquet::Encoding::type ParquetEncoding(EncodingChoice encoding);

// The encodings the format allows for a physical type, the default first.
std::vector<EncodingChoice> EncodingsFor(parquet::Type::type physical_type);

// Every combination, column by column. The dictionary fallback layout is
// there only where a dictionary is written: the default encoding of every
// type but BOOLEAN.
std::vector<Combination> AllCombinations();

// COLUMN.CODEC.ENCODING.vN.LAYOUT, such as int32_field.ZSTD.PLAIN.v2.one-page:
// the name of the combination and, with ".parquet", of its kept file.
std::string CombinationName(const Combination& combination);

}  // namespace capabilities

#endif  // READER_WRITER_CAPABILITIES_COMBINATIONS_H_
