// The file systems of the libarrow read-check runs with: which URI schemes
// it can open, the module it ships a scheme in (libarrow_s3.so.2700 beside
// libarrow from Arrow 26 on), loaded when the scheme is first asked for,
// and their finalization before the process ends.
#ifndef READER_WRITER_READ_CHECK_FILE_SYSTEMS_H_
#define READER_WRITER_READ_CHECK_FILE_SYSTEMS_H_

#include <arrow/filesystem/filesystem.h>
#include <arrow/result.h>
#include <arrow/status.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace read_check {

// The file system for `uri` and the path in it, as
// arrow::fs::FileSystemFromUri makes them, after loading the scheme's
// module where libarrow has not registered the scheme. Throws
// std::runtime_error with the library's message, or, where libarrow has no
// file system for the scheme, "no file system for s3:// in libarrow 25.0.0
// (installed)".
std::pair<std::shared_ptr<arrow::fs::FileSystem>, std::string> FileSystemOf(
    const std::string& uri);

// The schemes this libarrow can open, each with the module file it was
// loaded from (empty: inside libarrow), in the order Arrow's documentation
// lists them.
std::vector<std::pair<std::string, std::string>> AvailableFileSystems();

// Finalizes the file systems used (S3's client library above all) when it
// goes: made first in main, so that every file and file system is gone
// before it.
class FileSystemsFinalizer {
 public:
  FileSystemsFinalizer() = default;
  ~FileSystemsFinalizer();
  FileSystemsFinalizer(const FileSystemsFinalizer&) = delete;
  FileSystemsFinalizer& operator=(const FileSystemsFinalizer&) = delete;
};

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_FILE_SYSTEMS_H_
