// The tools' numbers and sizes mean the same whichever CLI11 release parses
// the command line: CLI11's own conversion (strtoull with base 0) would read
// "010" as 8, "0x10" as 16 and "" as 0, and CLI::AsSizeValue would take
// "1GB", "1gib" and a unit alone.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reader_writer_test {
namespace {

struct Case {
  std::string given;
  std::string parsed;  // empty: refused
};

void ExpectTransform(CLI::Validator validator, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string value = c.given;
    const std::string error = validator(value);
    if (c.parsed.empty()) {
      EXPECT_NE(error, "") << '"' << c.given << "\" taken as " << value;
      EXPECT_NE(error.find('"' + c.given + '"'), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "") << c.given;
      EXPECT_EQ(value, c.parsed) << c.given;
    }
  }
}

TEST(CommandLineValues, WholeNumbersAreDecimalWithinTheirRange) {
  ExpectTransform(tool_support::WholeNumber(1, 86400), {{"1", "1"},
                                                        {"010", "10"},
                                                        {"86400", "86400"},
                                                        {"0", ""},
                                                        {"86401", ""},
                                                        {"", ""},
                                                        {"-1", ""},
                                                        {"+5", ""},
                                                        {" 5", ""},
                                                        {"0x10", ""},
                                                        {"1e3", ""}});
  ExpectTransform(tool_support::WholeNumber(),
                  {{"18446744073709551615", "18446744073709551615"},
                   {"18446744073709551616", ""}});
}

TEST(CommandLineValues, SizesArePowersOf1024UpToOnePebibyte) {
  ExpectTransform(tool_support::SizeInBytes(),
                  {{"512", "512"},
                   {"64K", "65536"},
                   {"64KiB", "65536"},
                   {"512M", "536870912"},
                   {"1GiB", "1073741824"},
                   {"2G", "2147483648"},
                   {"010K", "10240"},
                   {"1048576G", "1125899906842624"},
                   {"1048577G", ""},
                   {"0", ""},
                   {"0K", ""},
                   {"1GB", ""},
                   {"1gib", ""},
                   {"1k", ""},
                   {"1 GiB", ""},
                   {"1T", ""},
                   {"KiB", ""},
                   {"1.5G", ""},
                   {"-1M", ""}});
}

}  // namespace
}  // namespace reader_writer_test
