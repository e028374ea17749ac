/*
 * Turns text into forms fit for reports and reads numbers and sizes from the command line. Number
 * does the range checking, and Size builds on it after taking off a unit. Both refuse a value with
 * std::invalid_argument, in a message that names the option and quotes the value.
 */
#include "report_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

namespace tool_support {

// Tabs go too, so the result can serve as one field of a tab-separated line: "a\tb\n" becomes "a
// b".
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

uint64_t Number(const std::string& option, const std::string& value,
                const uint64_t low, const uint64_t high, const char* what) {
  size_t used = 0;
  uint64_t number = 0;
  try {
    number = std::stoull(value, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // stoull stops at the first character it cannot use, so "12x" is caught by used being 2 and not
  // 3. It also turns "-1" into a huge number instead of failing, hence the test for the sign.
  if (used == 0 || used != value.size() || value[0] == '-' || number < low ||
      number > high) {
    throw std::invalid_argument(option + " takes " + what + ", not \"" + value +
                                "\"");
  }
  return number;
}

uint64_t Size(const std::string& option, const std::string& value) {
  static const char* const kUnits[] = {"K", "M", "G"};
  std::string number = value;
  uint64_t unit = 1;
  for (int u = 0; u < 3; ++u) {
    for (const std::string& suffix :
         {std::string(kUnits[u]), std::string(kUnits[u]) + "iB"}) {
      // Requires something before the suffix, so a bare "K" keeps its letter and fails the digit
      // check.
      if (number.size() > suffix.size() &&
          number.compare(number.size() - suffix.size(), suffix.size(),
                         suffix) == 0) {
        number.resize(number.size() - suffix.size());
        unit = uint64_t{1} << (10 * (u + 1));
        // Ends the outer loop as well, so only one suffix is taken off: "4KiB" leaves 4 with a
        // unit of 1024, giving 4096.
        u = 3;
        break;
      }
    }
  }
  const std::string what =
      "a size in bytes, or with K, M or G (or KiB, MiB or GiB)";
  // Dividing the limit beforehand keeps the final product within 2^50, so it cannot overflow.
  const uint64_t limit = (uint64_t{1} << 50) / unit;
  if (number.empty() ||
      number.find_first_not_of("0123456789") != std::string::npos) {
    throw std::invalid_argument(option + " takes " + what + ", not \"" + value +
                                "\"");
  }
  uint64_t n = 0;
  try {
    n = Number(option, number, 1, limit, what.c_str());
  } catch (const std::invalid_argument&) {
    // Thrown anew so that the message quotes the value as typed, with its suffix.
    throw std::invalid_argument(option + " takes " + what + ", not \"" + value +
                                "\"");
  }
  return n * unit;
}

bool AnswerHelpOrVersion(const int argc, char** argv, const std::string& tool,
                         const std::string& usage, const std::string& library) {
  // Looks at every argument, and the first of the two options found decides. True means that the
  // answer has been printed.
  for (int a = 1; a < argc; ++a) {
    const std::string argument = argv[a];
    if (argument == "--help") {
      std::cout << usage << '\n' << std::flush;
      return true;
    }
    if (argument == "--version") {
      std::cout << tool << " (reader-writer " READER_WRITER_VERSION
                << ") for libparquet " << library << '\n'
                << std::flush;
      return true;
    }
  }
  return false;
}

}  // namespace tool_support
