// Text for the tools' reports: a library's message in one line, JSON
// strings, whole numbers given on the command line.
#ifndef READER_WRITER_TOOL_SUPPORT_REPORT_TEXT_H_
#define READER_WRITER_TOOL_SUPPORT_REPORT_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>

namespace tool_support {

// Newlines, carriage returns and tabs become blanks, trailing blanks go:
// a library's message fits in one line of a report.
std::string OneLine(std::string text);

// The text as a JSON string, quotes included.
std::string JsonString(const std::string& text);

// The decimal digits of a whole number from low to high; nothing for any
// other text (a sign, blanks, another base, too many digits).
std::optional<uint64_t> WholeNumberOf(const std::string& text, uint64_t low,
                                      uint64_t high);

// The option's value as a whole number from low to high; otherwise throws
// std::invalid_argument: "OPTION takes WHAT, not "VALUE"".
uint64_t Number(const std::string& option, const std::string& value,
                uint64_t low = 0, uint64_t high = UINT64_MAX,
                const char* what = "a number");

}  // namespace tool_support

#endif  // READER_WRITER_TOOL_SUPPORT_REPORT_TEXT_H_
