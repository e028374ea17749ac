// Running a check in a child process of its own, so that a crash or a hang
// there ends in that child's report and the parent's other results stand.
// The child is the tool started anew, not a fork of it: libarrow runs
// threads from the start (jemalloc's background thread), and a fork can
// copy a lock one of them holds, as AddressSanitizer's allocator lock was
// seen to be, leaving the child blocked for good.
#ifndef READER_WRITER_TOOL_SUPPORT_CHILD_PROCESS_H_
#define READER_WRITER_TOOL_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tool_support {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// An unnamed temporary file, removed when closed.
File TemporaryFile();

// Every line of the file from its start, without their newlines.
std::vector<std::string> Lines(std::FILE* file);

// The tab-separated fields of a line, the last of at most `count` taking
// the rest.
std::vector<std::string> Fields(const std::string& line, size_t count);

// Starts this program (/proc/self/exe) anew with `arguments` (argv[0]
// included), standard input from /dev/null and standard output and error
// into the given files, in this process's environment with the NAME=VALUE
// entries of `environment` replacing or added to it. Throws
// std::runtime_error when it cannot.
pid_t StartSelf(const std::vector<std::string>& arguments, std::FILE* out,
                std::FILE* err,
                const std::vector<std::string>& environment = {});

// How a child that left no result ended, given its wait status: "killed by
// signal 11 (Segmentation fault)" or "exited with status 3".
std::string HowItEnded(int status);

// The line of a child's standard error that says most: a sanitizer's
// report line where there is one, else the first line; empty if none.
std::string FirstWords(std::FILE* err);

}  // namespace tool_support

#endif  // READER_WRITER_TOOL_SUPPORT_CHILD_PROCESS_H_
