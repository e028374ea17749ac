// Text for the tools' reports: a library's message in one line, and JSON
// strings.
#ifndef READER_WRITER_TOOL_SUPPORT_REPORT_TEXT_H_
#define READER_WRITER_TOOL_SUPPORT_REPORT_TEXT_H_

#include <string>

namespace tool_support {

// Newlines, carriage returns and tabs become blanks, trailing blanks go:
// a library's message fits in one line of a report.
std::string OneLine(std::string text);

// The text as a JSON string, quotes included.
std::string JsonString(const std::string& text);

}  // namespace tool_support

#endif  // READER_WRITER_TOOL_SUPPORT_REPORT_TEXT_H_
