/*
 * Starts the running program again as a child process and turns what it leaves behind into text. A
 * caller makes temporary files, passes them to StartSelf as the child's output and error, and
 * waits for the returned pid itself. The wait status then goes to HowItEnded, and the files are
 * read back with Lines, Fields and FirstWords.
 */
#include "child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "report_text.h"

namespace tool_support {

File TemporaryFile() {
  File file(std::tmpfile());
  if (!file) throw std::runtime_error("cannot make a temporary file");
  return file;
}

std::vector<std::string> Lines(std::FILE* file) {
  // The child's descriptors share their offset with this stream's, so after its writes the
  // position is at the end.
  std::rewind(file);
  std::vector<std::string> lines;
  std::string line;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  // Keeps a last line without a newline: "a\nb" gives two lines, "a\n" only one.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& line, const size_t count) {
  std::vector<std::string> fields;
  size_t start = 0;
  // With a count of 2, "a\tb\tc" gives "a" and "b\tc". A count of 0 or 1 gives the whole line.
  while (fields.size() + 1 < count) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string::npos) break;
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

pid_t StartSelf(const std::vector<std::string>& arguments, std::FILE* out,
                std::FILE* err, const std::vector<std::string>& environment) {
  constexpr char kSelf[] = "/proc/self/exe";
  // Spawning takes pointers to non-const characters, so the strings are copied. The copies must
  // outlive the call and not be resized once the pointers are taken.
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::vector<std::string> entries = environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // The name keeps its equals sign, so that replacing PATH= does not also drop a variable such
    // as PATH_X=.
    const std::string name = text.substr(0, text.find('=') + 1);
    const bool replaced = std::any_of(
        environment.begin(), environment.end(),
        [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    if (!replaced) entries.push_back(text);
  }
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    throw std::runtime_error("cannot start a child");
  }
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fileno(out), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fileno(err), STDERR_FILENO);
  pid_t pid = 0;
  const int error =
      posix_spawn(&pid, kSelf, &actions, nullptr, argv.data(), envp.data());
  // Done before the error check, so that both outcomes release the actions.
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno.
  if (error != 0) {
    throw std::runtime_error(std::string("cannot start a child, ") + kSelf +
                             ": " + std::strerror(error));
  }
  return pid;
}

std::string HowItEnded(const int status) {
  if (WIFSIGNALED(status)) {
    return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  }
  return "exited with status " + std::to_string(WEXITSTATUS(status));
}

std::string FirstWords(std::FILE* err) {
  std::string said;
  for (const std::string& line : Lines(err)) {
    if (line.find("ERROR: ") != std::string::npos ||
        line.find("runtime error") != std::string::npos) {
      // A sanitizer's line wins even when other output came before it.
      return OneLine(line);
    }
    if (said.empty() && !line.empty()) said = OneLine(line);
  }
  return said;
}

}  // namespace tool_support
