// The command lines of capability-check and read-check, parsed by CLI11:
// --help (the tool's usage line first, then every option with what it
// does) and --version on standard output, and every mistake in one line
// that names it. Values go through the project's own transforms, so that a
// number or a size means the same whichever CLI11 release the tool is built
// with (2.1.2 on Debian 12 reads "010" as octal and "" as 0).
#ifndef READER_WRITER_TOOL_SUPPORT_COMMAND_LINE_H_
#define READER_WRITER_TOOL_SUPPORT_COMMAND_LINE_H_

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace tool_support {

class CommandLine {
 public:
  // `library`: the libparquet the tool runs against, for --version.
  CommandLine(const std::string& tool, const std::string& usage,
              const std::string& library);

  CLI::App& app() { return app_; }

  // Parses the command line. Returns true when it answered --help or
  // --version on standard output, and the tool has nothing more to do.
  // Throws std::invalid_argument with CLI11's one-line message for any
  // other mistake.
  bool Parse(int argc, char** argv);

  // Every option the command line set, each with its values as the
  // transforms left them, and none of the positional arguments: what a
  // child started anew for one of them is given.
  std::vector<std::string> GivenOptions() const;

 private:
  CLI::App app_;
};

// A value option that may be given more than once, one value each time,
// every value kept ("--allow-missing A --allow-missing B FILE": FILE stays a
// file).
CLI::Option* AddRepeated(CLI::App& app, const std::string& name,
                         std::vector<std::string>& values,
                         const std::string& description);

// A transform to the whole number from low to high, written in decimal;
// anything else is refused as "VALUE" is not WHAT.
CLI::Validator WholeNumber(uint64_t low = 0, uint64_t high = UINT64_MAX,
                           const std::string& what = "a number");

// A transform to a size in bytes: a whole number, or one with K, M or G or
// KiB, MiB or GiB, powers of 1024 either way ("512", "64K", "1GiB"), from 1
// byte to 1 PiB. CLI::AsSizeValue is not used: it also takes "1GB", "1gib"
// and a unit alone ("KiB" as 1024).
CLI::Validator SizeInBytes();

}  // namespace tool_support

#endif  // READER_WRITER_TOOL_SUPPORT_COMMAND_LINE_H_
