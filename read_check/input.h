// Where read-check reads a file from: a local path as given (the library's
// own ReadableFile, with its messages), or a URI ("s3://bucket/key?...")
// through the file system libarrow has for its scheme. Every read of a
// file, the library's and read-check's own (the footer's bytes, --verify's
// pages, indexes and filters), goes through the one file opened here.
#ifndef READER_WRITER_READ_CHECK_INPUT_H_
#define READER_WRITER_READ_CHECK_INPUT_H_

#include <arrow/io/interfaces.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace read_check {

// Credentials, region and endpoint come from the URI's query and the
// environment as libarrow's file systems take them: for S3, AWS_ACCESS_KEY_ID
// and the rest, and where the URI gives no endpoint_override,
// AWS_ENDPOINT_URL from Arrow 15 on and AWS_ENDPOINT_URL_S3 before it from
// 16 on (libarrow's own reading, not repeated here).

// Whether `file` is a URI: a scheme ("s3", "file", "abfss") and "://".
bool IsUri(const std::string& file);

// Opens `file`. `size`: its size where a listing gave it, which spares the
// file system asking for it again (a HEAD request on S3). Throws
// parquet::ParquetException or std::runtime_error with the library's
// message, or the one line FileSystemOf gives for a scheme libarrow has no
// file system for.
std::shared_ptr<arrow::io::RandomAccessFile> OpenInput(
    const std::string& file, std::optional<int64_t> size = std::nullopt);

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_INPUT_H_
