// The reader settings of libparquet that bear on reading files one does not
// trust, as far as the release in use has them.
#ifndef READER_WRITER_READ_CHECK_GUARDS_H_
#define READER_WRITER_READ_CHECK_GUARDS_H_

#include <parquet/properties.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace read_check {

struct Guards {
  std::optional<int32_t> thrift_string_limit;     // bytes of a footer string
  std::optional<int32_t> thrift_container_limit;  // elements of a list
  std::optional<int32_t> schema_depth_limit;      // nesting of the schema
  std::optional<int64_t> buffered_stream;  // read through a buffer this big
  bool verify_page_checksums = false;
};

// The guards this release's ReaderProperties offer, by option name
// ("--thrift-string-limit", ...).
std::vector<std::string> AvailableGuards();

// The library's default reader settings with these guards set. Throws
// std::invalid_argument for a guard this release does not have.
parquet::ReaderProperties ReaderPropertiesWith(const Guards& guards);

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_GUARDS_H_
