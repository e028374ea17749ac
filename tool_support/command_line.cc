/*
 * Builds a tool's option parser on CLI11 and hands the parsed values to the caller. The methods
 * that add options register them on one shared CLI::App, bound to a caller's variable or callback,
 * so they must run before Parse and the variables must outlive it. Numbers and sizes pass through
 * a transform that rewrites the text in plain decimal before CLI11 converts it. GivenOptions reads
 * the same App after Parse, so it returns those rewritten values.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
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

// The value, rewritten in decimal for CLI11 to convert.
CLI::Validator WholeNumber(const uint64_t low, const uint64_t high,
                           const std::string& what) {
  // An empty result accepts the value; other text is the error message. The captures are copies
  // because the validator runs at parse time, after this call has returned.
  return CLI::Validator(
      [low, high, what](std::string& value) {
        const std::optional<uint64_t> number = WholeNumberOf(value, low, high);
        if (!number) return "\"" + value + "\" is not " + what;
        // Leading zeros go here: "010" becomes "10", which CLI11 cannot take for octal.
        value = std::to_string(*number);
        return std::string();
      },
      "");
}

// The value, rewritten as its number of bytes in decimal.
CLI::Validator SizeInBytes() {
  return CLI::Validator(
      [](std::string& value) {
        constexpr uint64_t kMost = uint64_t{1} << 50;
        uint64_t unit = 1;
        std::string digits = value;
        const char* const kUnits[] = {"K", "M", "G"};
        // At most one unit is stripped. Without the unit == 1 test, "1MK" would lose its K and
        // then its M and pass as 1 MiB; as it is, "1M" remains and is refused below.
        for (int u = 0; u < 3 && unit == 1; ++u) {
          for (const std::string& suffix :
               {std::string(kUnits[u]) + "iB", std::string(kUnits[u])}) {
            // Strictly longer, so a unit alone such as "K" keeps its letter and fails the digit
            // test.
            if (digits.size() > suffix.size() &&
                digits.compare(digits.size() - suffix.size(), suffix.size(),
                               suffix) == 0) {
              digits.resize(digits.size() - suffix.size());
              unit = uint64_t{1} << (10 * (u + 1));
              break;
            }
          }
        }
        // Dividing the limit by the unit keeps the product below within 2^50, so it cannot
        // overflow. For "64K" the unit is 1024, the limit 2^40 and the result 65536.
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

CLI::Validator Checked(ValueCheck check) {
  return CLI::Validator([check = std::move(check)](
                            const std::string& value) { return check(value); },
                        "");
}

}  // namespace

ValueCheck OneOf(std::vector<std::string> choices) {
  return [choices = std::move(choices)](const std::string& value) {
    std::string listed;
    for (size_t c = 0; c < choices.size(); ++c) {
      if (choices[c] == value) return std::string();
      // Joins the choices for the message while still searching: three read "a, b or c", two "a or
      // b". The text is dropped if a later choice matches.
      listed += (c == 0                    ? ""
                 : c + 1 == choices.size() ? " or "
                                           : ", ") +
                choices[c];
    }
    return "\"" + value + "\" is not " + listed;
  };
}

CommandLine::CommandLine(const std::string& tool, const std::string& usage,
                         const std::string& library)
    : app_(std::make_unique<CLI::App>("", tool)) {
  app_->formatter(std::make_shared<UsageFirst>(usage));
  app_->set_help_flag("-h,--help", "this usage and every option, then exit");
  // READER_WRITER_VERSION must be a macro for a string literal, since it is joined to its
  // neighbours by literal concatenation.
  app_->set_version_flag(
      "--version",
      tool + " (reader-writer " READER_WRITER_VERSION ") for libparquet " +
          library,
      "the project's version and the libparquet the tool runs against, then "
      "exit");
  // An option given twice takes its last value, as the tools always did.
  app_->option_defaults()->multi_option_policy(
      CLI::MultiOptionPolicy::TakeLast);
}

// Defined here, where CLI::App is complete; the header only declares it, and unique_ptr could not
// delete it there.
CommandLine::~CommandLine() = default;

void CommandLine::Flag(const std::string& name, bool& value,
                       const std::string& description) {
  app_->add_flag(name, value, description);
}

void CommandLine::Text(const std::string& name, const std::string& value_name,
                       const std::string& description, std::string& value,
                       ValueCheck check) {
  CLI::Option* const option =
      app_->add_option(name, value, description)->type_name(value_name);
  if (check) option->check(Checked(std::move(check)));
}

void CommandLine::Texts(const std::string& name, const std::string& value_name,
                        const std::string& description,
                        std::vector<std::string>& values, ValueCheck check) {
  // TakeAll overrides the TakeLast default set in the constructor, which would keep just the final
  // value.
  CLI::Option* const option =
      app_->add_option(name, values, description)
          ->allow_extra_args(false)
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
          ->type_name(value_name);
  if (check) option->check(Checked(std::move(check)));
}

void CommandLine::Number(const std::string& name, const std::string& value_name,
                         const std::string& description, const uint64_t low,
                         const uint64_t high, const std::string& what,
                         std::function<void(uint64_t)> take) {
  // A transform rather than a check, because CLI11 keeps the text a transform rewrites and
  // converts that for the callback.
  app_->add_option_function<uint64_t>(name, std::move(take), description)
      ->transform(WholeNumber(low, high, what))
      ->type_name(value_name);
}

void CommandLine::Size(const std::string& name, const std::string& description,
                       std::function<void(uint64_t)> take) {
  app_->add_option_function<uint64_t>(name, std::move(take), description)
      ->transform(SizeInBytes())
      ->type_name("SIZE");
}

void CommandLine::Positionals(const std::string& name,
                              const std::string& description,
                              std::vector<std::string>& values) {
  app_->add_option(name, values, description)->type_name("");
}

void CommandLine::Hidden(const std::string& name, std::string& value) {
  app_->add_option(name, value)->group("");
}

void CommandLine::HiddenNumber(const std::string& name, const uint64_t high,
                               std::function<void(uint64_t)> take) {
  app_->add_option_function<uint64_t>(name, std::move(take))
      ->transform(WholeNumber(0, high, "a number"))
      ->group("");
}

bool CommandLine::Parse(const int argc, const char* const* argv) {
  try {
    // CLI11 reports --help and --version by exceptions that derive from ParseError, so their
    // handlers must come before the general one, or both would end as invalid_argument.
    app_->parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::string help = app_->help();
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
  for (const CLI::Option* option : app_->get_options()) {
    // The second test drops positionals, which have no long name; an option with just a short name
    // would be dropped too.
    if (option->count() == 0 || option->get_lnames().empty()) continue;
    // By its long name: CLI11 gives a hidden option no name of its own.
    const std::string name = "--" + option->get_lnames().front();
    if (option->get_expected_max() == 0) {
      // A flag, as its last use left it (CLI11 releases differ in what
      // they keep of "--json" itself).
      if (option->as<bool>()) given.push_back(name);
      continue;
    }
    const std::vector<std::string>& values = option->results();
    // results() holds every value given, whatever the policy, so the policy is applied again here:
    // 1 then 2 for a TakeLast option yields just 2. Stepping back from end() is valid because
    // options without results were skipped above.
    const bool last_only =
        option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeLast;
    for (auto value = last_only ? values.end() - 1 : values.begin();
         value != values.end(); ++value) {
      given.insert(given.end(), {name, *value});
    }
  }
  return given;
}

}  // namespace tool_support
