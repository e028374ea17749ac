// Mutation campaign: random damage to a correct example file, put in its
// place before the program's read phase, and a tally of how the runs ended.
// Every run must end with the completion line or with one read error line;
// anything else (a signal, a sanitizer report, a hang, other output) is a
// finding, and the mutated file can be kept to replay it.
//
//   mutation_campaign [--seed S] [--count N] [--first I] [--keep DIR]
//
// Mutation i of seed S is the same on every run, so `--first I --count 1`
// replays one. Exits 0 when there was no finding.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "example_files.h"
#include "program_run.h"

namespace reader_writer_test {
namespace {

struct Options {
  uint64_t seed = 1;
  uint64_t count = 1000;
  uint64_t first = 0;
  std::filesystem::path keep;
};

bool ParseOptions(const int argc, char** argv, Options& options) {
  for (int a = 1; a + 1 < argc; a += 2) {
    const std::string name = argv[a];
    const std::string value = argv[a + 1];
    if (name == "--seed") {
      options.seed = std::stoull(value);
    } else if (name == "--count") {
      options.count = std::stoull(value);
    } else if (name == "--first") {
      options.first = std::stoull(value);
    } else if (name == "--keep") {
      options.keep = value;
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

// Applies one to four random changes, half of them inside the footer, where
// the file's metadata lies.
std::string Mutate(std::string file, const uint64_t seed, const uint64_t index,
                   const size_t footer_length) {
  std::seed_seq seeds{
      static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
      static_cast<uint32_t>(index), static_cast<uint32_t>(index >> 32)};
  std::mt19937_64 random(seeds);
  const auto below = [&random](const size_t n) {
    return n == 0 ? size_t{0}
                  : std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  const auto position = [&] {
    const size_t size = file.size();
    if (size == 0) return size_t{0};
    if (below(2) == 0 && size > footer_length) {
      return size - footer_length + below(footer_length);
    }
    return below(size);
  };
  const std::array<uint32_t, 6> interesting = {
      0,          1,          0x7FFFFFFF,
      0x80000000, 0xFFFFFFFF, static_cast<uint32_t>(file.size())};

  for (size_t changes = 1 + below(4); changes > 0 && !file.empty(); --changes) {
    const size_t at = position();
    switch (below(7)) {
      case 0:  // flip one bit
        file[at] = static_cast<char>(file[at] ^ (1 << below(8)));
        break;
      case 1:  // a random byte
        file[at] = static_cast<char>(below(256));
        break;
      case 2: {  // a boundary value in four bytes
        const uint32_t value = interesting[below(interesting.size())];
        std::memcpy(file.data() + at, &value,
                    std::min<size_t>(4, file.size() - at));
        break;
      }
      case 3:  // truncate
        file.resize(at);
        break;
      case 4:  // delete a few bytes
        file.erase(at, 1 + below(64));
        break;
      case 5: {  // insert a few random bytes
        std::string bytes(1 + below(64), '\0');
        for (char& byte : bytes) byte = static_cast<char>(below(256));
        file.insert(at, bytes);
        break;
      }
      default:  // repeat a few bytes
        file.insert(at, file.substr(at, 1 + below(64)));
        break;
    }
  }
  return file;
}

int RunCampaign(const Options& options) {
  const TempDir dir;
  const Outcome reference_run = RunProgram(dir.path());
  if (Classify(reference_run) != OutcomeClass::kComplete) {
    std::cerr << "the unmutated run did not complete: " << reference_run
              << "\n";
    return 2;
  }
  const std::string reference = ReadFileBytes(dir / kExampleFileName);
  const size_t footer_length = MetadataLength(reference) + 8;

  std::vector<std::string> files;
  for (uint64_t i = 0; i < options.count; ++i) {
    files.push_back(
        Mutate(reference, options.seed, options.first + i, footer_length));
  }
  const std::vector<Outcome> outcomes = RunWithReplacements(files);

  std::array<uint64_t, kOutcomeClassCount> tally{};
  uint64_t findings = 0;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const OutcomeClass outcome_class = Classify(outcomes[i]);
    ++tally[static_cast<size_t>(outcome_class)];
    if (outcome_class == OutcomeClass::kComplete ||
        outcome_class == OutcomeClass::kReadError) {
      continue;
    }
    ++findings;
    const uint64_t index = options.first + i;
    std::cout << "mutation " << index << ": " << outcome_class << "\n"
              << outcomes[i] << "\n";
    if (!options.keep.empty()) {
      std::filesystem::create_directories(options.keep);
      WriteFileBytes(
          options.keep / ("mutation-" + std::to_string(options.seed) + "-" +
                          std::to_string(index) + ".parquet"),
          files[i]);
    }
  }

  std::cout << "seed " << options.seed << ", mutations " << options.first
            << " to " << options.first + options.count - 1 << "\n";
  for (int c = 0; c < kOutcomeClassCount; ++c) {
    std::cout << "  " << static_cast<OutcomeClass>(c) << ": " << tally[c]
              << "\n";
  }
  std::cout << options.count - findings << " passed, " << findings
            << " failed\n";
  return findings == 0 ? 0 : 1;
}

}  // namespace
}  // namespace reader_writer_test

int main(int argc, char** argv) {
  reader_writer_test::Options options;
  try {
    if (!reader_writer_test::ParseOptions(argc, argv, options)) {
      std::cerr << "usage: mutation_campaign [--seed S] [--count N] "
                   "[--first I] [--keep DIR]\n";
      return 2;
    }
    return reader_writer_test::RunCampaign(options);
  } catch (const std::exception& e) {
    std::cerr << "mutation_campaign: " << e.what() << "\n";
    return 2;
  }
}
