#include "command_line.h"

#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "report_text.h"

namespace tool_support {
namespace {

// Help begins with the tool's own usage line, which names every form the
// tool is run in, rather than CLI11's "[OPTIONS]" summary.
class UsageFirst : public CLI::Formatter {
 public:
  explicit UsageFirst(std::string usage) : usage_(std::move(usage)) {}
  std::string make_usage(const CLI::App* /*app*/,
                         std::string /*name*/) const override {
    return usage_ + "\n";
  }

 private:
  std::string usage_;
};

}  // namespace

CommandLine::CommandLine(const std::string& tool, const std::string& usage,
                         const std::string& library)
    : app_("", tool) {
  app_.formatter(std::make_shared<UsageFirst>(usage));
  app_.set_help_flag("-h,--help", "this usage and every option, then exit");
  app_.set_version_flag(
      "--version",
      tool + " (reader-writer " READER_WRITER_VERSION ") for libparquet " +
          library,
      "the project's version and the libparquet the tool "
      "runs against, then exit");
  // An option given twice takes its last value, as the tools always did.
  app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

bool CommandLine::Parse(const int argc, char** argv) {
  try {
    app_.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::string help = app_.help();
    while (!help.empty() && help.back() == '\n') help.pop_back();
    std::cout << help << '\n' << std::flush;
    return true;
  } catch (const CLI::CallForVersion& version) {
    std::cout << version.what() << '\n' << std::flush;
    return true;
  } catch (const CLI::ParseError& e) {
    throw std::invalid_argument(OneLine(e.what()));
  }
  return false;
}

std::vector<std::string> CommandLine::GivenOptions() const {
  std::vector<std::string> given;
  for (const CLI::Option* option : app_.get_options()) {
    if (option->count() == 0 || option->get_lnames().empty()) continue;
    // By its long name: CLI11 gives a hidden option no name of its own.
    const std::string name = "--" + option->get_lnames().front();
    if (option->get_expected_max() == 0) {
      // A flag, as its last use left it (CLI11 releases differ in what
      // they keep of "--json" itself).
      if (option->as<bool>()) given.push_back(name);
      continue;
    }
    for (const std::string& value : option->results()) {
      given.insert(given.end(), {name, value});
    }
  }
  return given;
}

CLI::Option* AddRepeated(CLI::App& app, const std::string& name,
                         std::vector<std::string>& values,
                         const std::string& description) {
  return app.add_option(name, values, description)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

CLI::Validator WholeNumber(const uint64_t low, const uint64_t high,
                           const std::string& what) {
  return CLI::Validator(
      [low, high, what](std::string& value) {
        const std::optional<uint64_t> number = WholeNumberOf(value, low, high);
        if (!number) return "\"" + value + "\" is not " + what;
        value = std::to_string(*number);
        return std::string();
      },
      "");
}

CLI::Validator SizeInBytes() {
  return CLI::Validator(
      [](std::string& value) {
        constexpr uint64_t kMost = uint64_t{1} << 50;
        uint64_t unit = 1;
        std::string digits = value;
        const char* const kUnits[] = {"K", "M", "G"};
        for (int u = 0; u < 3 && unit == 1; ++u) {
          for (const std::string& suffix :
               {std::string(kUnits[u]) + "iB", std::string(kUnits[u])}) {
            if (digits.size() > suffix.size() &&
                digits.compare(digits.size() - suffix.size(), suffix.size(),
                               suffix) == 0) {
              digits.resize(digits.size() - suffix.size());
              unit = uint64_t{1} << (10 * (u + 1));
              break;
            }
          }
        }
        const std::optional<uint64_t> number =
            WholeNumberOf(digits, 1, kMost / unit);
        if (!number) {
          return "\"" + value +
                 "\" is not a size in bytes, K, M or G (or KiB, MiB or GiB; "
                 "powers of 1024), up to 1 PiB";
        }
        value = std::to_string(*number * unit);
        return std::string();
      },
      "");
}

}  // namespace tool_support
