// Which of the library's readers of metadata this release has, by header:
// the page index, bloom filters, size statistics. Where one is missing, its
// checks say "not checkable" for whatever the footer's own bytes hold.
#ifndef READER_WRITER_READ_CHECK_VERIFY_LIBRARY_READERS_H_
#define READER_WRITER_READ_CHECK_VERIFY_LIBRARY_READERS_H_

#include <arrow/util/config.h>

// 11.0 has the header (the index's own classes) but no reader of it.
#if __has_include(<parquet/page_index.h>) && ARROW_VERSION >= 12000000
#include <parquet/page_index.h>
#define READ_CHECK_PAGE_INDEX 1
#endif
#if __has_include(<parquet/bloom_filter_reader.h>)
#include <parquet/bloom_filter.h>
#include <parquet/bloom_filter_reader.h>
#define READ_CHECK_BLOOM_FILTERS 1
#endif
#if __has_include(<parquet/size_statistics.h>)
#include <parquet/size_statistics.h>
#define READ_CHECK_SIZE_STATISTICS 1
#endif

#endif  // READER_WRITER_READ_CHECK_VERIFY_LIBRARY_READERS_H_
