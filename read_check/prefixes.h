// A FILE that ends in "/" (before a URI's query): a local directory or a
// prefix of an object store, standing for every file under it, at any
// depth, in key order, but those whose name starts with "_" or "." (as
// Spark and Arrow's datasets leave out _SUCCESS and .crc files).
#ifndef READER_WRITER_READ_CHECK_PREFIXES_H_
#define READER_WRITER_READ_CHECK_PREFIXES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace read_check {

struct Listed {
  std::string file;  // the prefix as given, then the rest of the key
  std::optional<int64_t> size;
};

bool IsPrefix(const std::string& file);

// The files under `prefix`. A URI's query ("?endpoint_override=...") is
// kept on each file's URI. Throws std::runtime_error with the library's
// message where the prefix cannot be listed.
std::vector<Listed> ListPrefix(const std::string& prefix);

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_PREFIXES_H_
