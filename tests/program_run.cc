#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace reader_writer_test {
namespace {

void ThrowIfFailed(const int result, const std::string& what) {
  if (result != 0) {
    throw std::runtime_error(what + " failed with error " +
                             std::to_string(result));
  }
}

}  // namespace

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "reader-writer-test-XXXXXX")
          .string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed for " + pattern);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Outcome RunProgram(const std::filesystem::path& working_dir,
                   const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment,
                   const int timeout_seconds) {
  const TempDir capture;
  const std::string out_path = capture / "stdout";
  const std::string err_path = capture / "stderr";

  posix_spawn_file_actions_t actions;
  ThrowIfFailed(posix_spawn_file_actions_init(&actions), "file actions");
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());

  std::vector<std::string> argument_strings = {READER_WRITER_PROGRAM};
  argument_strings.insert(argument_strings.end(), arguments.begin(),
                          arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argument_strings)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The options' entries replace inherited ones of the same name.
  const auto overridden = [&environment](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    for (const std::string& option : environment) {
      if (option.rfind(name, 0) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> environment_strings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!overridden(*entry)) environment_strings.emplace_back(*entry);
  }
  environment_strings.insert(environment_strings.end(), environment.begin(),
                             environment.end());
  std::vector<char*> envp;
  for (std::string& entry : environment_strings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, READER_WRITER_PROGRAM, &actions,
                                  nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ThrowIfFailed(spawned,
                "posix_spawn of " + std::string(READER_WRITER_PROGRAM));

  Outcome outcome;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      outcome.timed_out = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!outcome.timed_out && WIFEXITED(status)) {
    outcome.exited = true;
    outcome.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  outcome.out = ReadFileBytes(out_path);
  outcome.err = ReadFileBytes(err_path);
  return outcome;
}

std::vector<std::string> StepInEnvironment(
    const std::vector<std::string>& settings) {
  std::vector<std::string> environment = {std::string("LD_PRELOAD=") +
                                          STEP_BETWEEN_PHASES_LIBRARY};
  environment.insert(environment.end(), settings.begin(), settings.end());
  return environment;
}

}  // namespace reader_writer_test
