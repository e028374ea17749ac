// The tools' command lines through CLI11: numbers and sizes mean the same
// whichever CLI11 release parses them (CLI11's own conversion, strtoull in
// base 0, would read "010" as 8, "0x10" as 16 and "" as 0, and
// CLI::AsSizeValue would take "1GB", "1gib" and a unit alone), and a child
// is given every option as the parent understood it.
#include "command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace reader_writer_test {
namespace {

struct Case {
  std::string given;
  uint64_t parsed;  // 0: refused
};

// Parses "tool OPTION VALUE" with the option `add` defines.
void ExpectValues(
    const std::function<void(tool_support::CommandLine&, uint64_t&)>& add,
    const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    tool_support::CommandLine command_line("tool", "usage: tool", "library");
    uint64_t value = 0;
    add(command_line, value);
    const char* const argv[] = {"tool", "--option", c.given.c_str()};
    if (c.parsed == 0) {
      try {
        command_line.Parse(3, argv);
        ADD_FAILURE() << '"' << c.given << "\" taken as " << value;
      } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("--option: \"" + c.given + '"'),
                  std::string::npos)
            << e.what();
      }
    } else {
      EXPECT_FALSE(command_line.Parse(3, argv));
      EXPECT_EQ(value, c.parsed) << c.given;
    }
  }
}

TEST(CommandLineValues, WholeNumbersAreDecimalWithinTheirRange) {
  ExpectValues(
      [](tool_support::CommandLine& command_line, uint64_t& value) {
        command_line.Number("--option", "N", "", 1, 86400, "a number",
                            [&value](const uint64_t n) { value = n; });
      },
      {{"1", 1},
       {"010", 10},
       {"86400", 86400},
       {"0", 0},
       {"86401", 0},
       {"", 0},
       {"-1", 0},
       {"+5", 0},
       {" 5", 0},
       {"0x10", 0},
       {"1e3", 0}});
}

TEST(CommandLineValues, SizesArePowersOf1024UpToOnePebibyte) {
  ExpectValues(
      [](tool_support::CommandLine& command_line, uint64_t& value) {
        command_line.Size("--option", "",
                          [&value](const uint64_t n) { value = n; });
      },
      {{"512", 512},
       {"64K", 65536},
       {"64KiB", 65536},
       {"512M", 536870912},
       {"1GiB", 1073741824},
       {"2G", 2147483648},
       {"010K", 10240},
       {"1048576G", uint64_t{1} << 50},
       {"1048577G", 0},
       {"0", 0},
       {"0K", 0},
       {"1GB", 0},
       {"1gib", 0},
       {"1k", 0},
       {"1 GiB", 0},
       {"1T", 0},
       {"KiB", 0},
       {"1.5G", 0},
       {"-1M", 0}});
}

// What a child gets: the options but not the files, hidden ones by their
// names, flags that are set, numbers as the parent read them, a repeated
// option each time, and the last value of one given twice.
TEST(CommandLineChildren, GetEveryOptionAsTheParentUnderstoodIt) {
  tool_support::CommandLine command_line("tool", "usage: tool", "library");
  bool json = false;
  bool quiet = false;
  uint64_t seconds = 0;
  std::vector<std::string> allowed;
  std::vector<std::string> files;
  std::string pool;
  std::string hidden;
  command_line.Flag("--json", json, "");
  command_line.Flag("--quiet", quiet, "");
  command_line.Number("--seconds", "N", "", 1, 100, "a number",
                      [&seconds](const uint64_t n) { seconds = n; });
  command_line.Texts("--allow", "COLUMN", "", allowed);
  command_line.Text("--pool", "NAME", "", pool);
  command_line.Positionals("FILE", "", files);
  command_line.Hidden("--hidden", hidden);
  const char* const argv[] = {
      "tool",      "a.parquet", "--json", "--seconds=010", "--allow", "x",
      "b.parquet", "--allow",   "y",      "--pool",        "one",     "--pool",
      "two",       "--hidden",  "h",      "--quiet=false"};
  ASSERT_FALSE(command_line.Parse(16, argv));
  EXPECT_EQ(files, (std::vector<std::string>{"a.parquet", "b.parquet"}));
  EXPECT_EQ(command_line.GivenOptions(),
            (std::vector<std::string>{"--json", "--seconds", "10", "--allow",
                                      "x", "--allow", "y", "--pool", "two",
                                      "--hidden", "h"}));
}

}  // namespace
}  // namespace reader_writer_test
