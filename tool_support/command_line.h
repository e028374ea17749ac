// The command lines of capability-check and read-check, parsed by CLI11:
// --help (the tool's usage line first, then every option with what it
// does) and --version on standard output, and every mistake in one line
// that names it. Values go through the project's own transforms, so that a
// number or a size means the same whichever CLI11 release the tool is built
// with (2.1.2 on Debian 12 reads "010" as octal and "" as 0).
//
// CLI11 is included by command_line.cc alone: its header costs each file
// that includes it seconds of compiling.
#ifndef READER_WRITER_TOOL_SUPPORT_COMMAND_LINE_H_
#define READER_WRITER_TOOL_SUPPORT_COMMAND_LINE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
}  // namespace CLI

namespace tool_support {

// What is wrong with an option's value, in words that follow the option's
// name; empty when nothing is.
using ValueCheck = std::function<std::string(const std::string& value)>;

// A check that takes exactly one of the choices.
ValueCheck OneOf(std::vector<std::string> choices);

class CommandLine {
 public:
  // `library`: the libparquet the tool runs against, for --version.
  CommandLine(const std::string& tool, const std::string& usage,
              const std::string& library);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // The options, in the order --help shows them. `value_name` names an
  // option's value there. An option given twice takes its last value.
  void Flag(const std::string& name, bool& value,
            const std::string& description);
  void Text(const std::string& name, const std::string& value_name,
            const std::string& description, std::string& value,
            ValueCheck check = nullptr);
  // Given any number of times, one value each time, every value kept
  // ("--allow-missing A --allow-missing B FILE": FILE stays a file).
  void Texts(const std::string& name, const std::string& value_name,
             const std::string& description, std::vector<std::string>& values,
             ValueCheck check = nullptr);
  // A whole number from low to high in decimal digits; anything else is
  // refused as "VALUE" is not WHAT.
  void Number(const std::string& name, const std::string& value_name,
              const std::string& description, uint64_t low, uint64_t high,
              const std::string& what, std::function<void(uint64_t)> take);
  // A size in bytes: a whole number, or one with K, M or G or KiB, MiB or
  // GiB, powers of 1024 either way ("512", "64K", "1GiB"), from 1 byte to 1
  // PiB. Not CLI::AsSizeValue, which also takes "1GB", "1gib" and a unit
  // alone ("KiB" as 1024).
  void Size(const std::string& name, const std::string& description,
            std::function<void(uint64_t)> take);
  // The arguments that are no option's.
  void Positionals(const std::string& name, const std::string& description,
                   std::vector<std::string>& values);
  // An option a tool gives its own children, or takes for its own tests:
  // not in --help.
  void Hidden(const std::string& name, std::string& value);
  void HiddenNumber(const std::string& name, uint64_t high,
                    std::function<void(uint64_t)> take);

  // Parses the command line. Returns true when it answered --help or
  // --version on standard output, and the tool has nothing more to do.
  // Throws std::invalid_argument with CLI11's one-line message for any
  // other mistake.
  bool Parse(int argc, const char* const* argv);

  // Every option the command line set, each with its value as the
  // transforms left it, and none of the positional arguments: what a child
  // started anew for one of them is given.
  std::vector<std::string> GivenOptions() const;

 private:
  std::unique_ptr<CLI::App> app_;
};

}  // namespace tool_support

#endif  // READER_WRITER_TOOL_SUPPORT_COMMAND_LINE_H_
