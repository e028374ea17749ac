/*
 * Flattens, quotes and parses short texts for the tools, with one strict digit parser behind both
 * the optional and the throwing number functions.
 */
#include "report_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

namespace tool_support {

std::string OneLine(std::string text) {
  std::replace_if(
      text.begin(), text.end(),
      [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      std::array<char, 8> escape{};
      std::snprintf(escape.data(), escape.size(), "\\u%04x", c);
      quoted += escape.data();
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::optional<uint64_t> WholeNumberOf(const std::string& text,
                                      const uint64_t low, const uint64_t high) {
  if (text.empty() ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  uint64_t number = 0;
  for (const char digit : text) {
    const auto d = static_cast<uint64_t>(digit - '0');
    // Tested before multiplying, so the sum never wraps. With 1844674407370955161 so far, a next
    // digit of 5 gives exactly UINT64_MAX and passes, while 6 is refused.
    if (number > (UINT64_MAX - d) / 10) return std::nullopt;
    number = number * 10 + d;
  }
  if (number < low || number > high) return std::nullopt;
  return number;
}

uint64_t Number(const std::string& option, const std::string& value,
                const uint64_t low, const uint64_t high, const char* what) {
  const std::optional<uint64_t> number = WholeNumberOf(value, low, high);
  if (!number) {
    throw std::invalid_argument(option + " takes " + what + ", not \"" + value +
                                "\"");
  }
  return *number;
}

}  // namespace tool_support
