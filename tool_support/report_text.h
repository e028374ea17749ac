// Text for the tools' reports and options: a library's message in one line,
// JSON strings, whole numbers and sizes given on the command line, --help
// and --version.
#ifndef READER_WRITER_TOOL_SUPPORT_REPORT_TEXT_H_
#define READER_WRITER_TOOL_SUPPORT_REPORT_TEXT_H_

#include <cstdint>
#include <string>

namespace tool_support {

// Newlines, carriage returns and tabs become blanks, trailing blanks go:
// a library's message fits in one line of a report.
std::string OneLine(std::string text);

// The text as a JSON string, quotes included.
std::string JsonString(const std::string& text);

// The option's value as a whole number from low to high; otherwise throws
// std::invalid_argument: "OPTION takes WHAT, not "VALUE"".
uint64_t Number(const std::string& option, const std::string& value,
                uint64_t low = 0, uint64_t high = UINT64_MAX,
                const char* what = "a number");

// A size in bytes: a whole number, or one with K, M or G or KiB, MiB or GiB
// (powers of 1024 either way): "512", "64K", "1GiB". Throws
// std::invalid_argument naming the option otherwise.
uint64_t Size(const std::string& option, const std::string& value);

// What every tool answers before it parses the rest: --help (its usage on
// standard output) and --version (the project's version and the libparquet
// the tool runs against). Returns true when it answered one.
bool AnswerHelpOrVersion(int argc, char** argv, const std::string& tool,
                         const std::string& usage, const std::string& library);

}  // namespace tool_support

#endif  // READER_WRITER_TOOL_SUPPORT_REPORT_TEXT_H_
