/*
 * Tells URIs from local paths and opens either one for random access. A local path is opened
 * directly, while a URI goes to FileSystemOf, which gives the file system and the path within it.
 * Failed statuses turn into exceptions, so a returned pointer is an open file.
 */
#include "input.h"

#include <arrow/filesystem/filesystem.h>
#include <arrow/io/file.h>
#include <arrow/util/config.h>
#include <parquet/exception.h>

#include <cctype>
#include <stdexcept>

#include "file_systems.h"

namespace read_check {

bool IsUri(const std::string& file) {
  // RFC 3986, section 3.1: a letter, then letters, digits, "+", "-", ".".
  const size_t colon = file.find("://");
  if (colon == std::string::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(file[0]))) {
    return false;
  }
  for (size_t i = 1; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(file[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::shared_ptr<arrow::io::RandomAccessFile> OpenInput(
    const std::string& file, const std::optional<int64_t> size) {
  std::shared_ptr<arrow::io::RandomAccessFile> opened;
  if (!IsUri(file)) {
    // As ParquetFileReader::OpenFile opens it, so that its messages stay.
    PARQUET_ASSIGN_OR_THROW(opened, arrow::io::ReadableFile::Open(file));
    return opened;
  }
  const auto [file_system, path] = FileSystemOf(file);
#if ARROW_VERSION_MAJOR >= 1
  // Tests whether a size was given, not its value, so a given size of 0 is passed on too.
  if (size) {
    arrow::fs::FileInfo info(path, arrow::fs::FileType::File);
    info.set_size(*size);
    PARQUET_ASSIGN_OR_THROW(opened, file_system->OpenInputFile(info));
    return opened;
  }
#else
  static_cast<void>(size);  // 0.17 opens a file by its path alone
#endif
  PARQUET_ASSIGN_OR_THROW(opened, file_system->OpenInputFile(path));
  return opened;
}

}  // namespace read_check
