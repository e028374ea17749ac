/*
 * Lists the files below a local directory or a URI prefix under names that can be opened in turn.
 * ListPrefix chooses the branch by IsUri; both collect pairs of relative key and size, leave out
 * hidden names, sort by key, and put the prefix back in front.
 */
#include "prefixes.h"

#include <arrow/filesystem/filesystem.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "file_systems.h"
#include "input.h"

namespace read_check {
namespace {

// A key's name: what follows its last "/".
bool Hidden(const std::string& key) {
  // Only the last segment counts: "a/_SUCCESS" is hidden, "_tmp/a.parquet" is not.
  const size_t slash = key.rfind('/');
  const char first = key[slash == std::string::npos ? 0 : slash + 1];
  return first == '_' || first == '.';
}

// A key as a URI's path: percent-encoded but for the characters a path may
// hold as they are (RFC 3986, section 3.3), so that "%", "?" and "#" in a
// key stay the key's.
std::string Encoded(const std::string& key) {
  static const char kKept[] = "-._~/!$&'()*+,;=:@";
  std::string encoded;
  for (const char c : key) {
    // The unsigned value keeps std::isalnum defined for bytes above 127 and the hex at two digits,
    // which with "%" and the terminator fill the four characters. "a b%" becomes "a%20b%25".
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || std::strchr(kKept, c) != nullptr) {
      encoded += c;
    } else {
      std::array<char, 4> hex{};
      std::snprintf(hex.data(), hex.size(), "%%%02X", byte);
      encoded += hex.data();
    }
  }
  return encoded;
}

// Expects `directory` to end in "/", as IsPrefix requires, since names are joined without a
// separator: "data/" and "x/a" give "data/x/a".
std::vector<Listed> ListDirectory(const std::string& directory) {
  std::vector<std::pair<std::string, int64_t>> found;
  std::error_code error;
  std::filesystem::recursive_directory_iterator entry(directory, error);
  for (; !error && entry != std::filesystem::recursive_directory_iterator();
       entry.increment(error)) {
    std::error_code not_regular;
    if (!entry->is_regular_file(not_regular)) continue;
    const std::string key =
        entry->path().lexically_relative(directory).generic_string();
    if (Hidden(key)) continue;
    found.emplace_back(key, static_cast<int64_t>(entry->file_size(error)));
  }
  if (error) {
    throw std::runtime_error("cannot list " + directory + ": " +
                             error.message());
  }
  // Directory iteration has no specified order; sorting makes the listing repeatable.
  std::sort(found.begin(), found.end());
  std::vector<Listed> listed;
  for (const auto& [key, size] : found)
    listed.push_back({directory + key, size});
  return listed;
}

std::vector<Listed> ListUri(const std::string& prefix) {
  const size_t question = prefix.find('?');
  const std::string base = prefix.substr(0, question);
  const std::string query =
      question == std::string::npos ? "" : prefix.substr(question);
  const auto [file_system, path] = FileSystemOf(prefix);
  arrow::fs::FileSelector selector;
  selector.base_dir = path;
  selector.recursive = true;
  auto infos = file_system->GetFileInfo(selector);
  if (!infos.ok()) throw std::runtime_error(infos.status().ToString());
  // The paths below the prefix's, in key order.
  std::string under = path;
  while (!under.empty() && under.back() == '/') under.pop_back();
  // Exactly one "/" ends the prefix, so that "bucket/dir" does not match "bucket/dir2/x".
  if (!under.empty()) under += '/';
  std::vector<std::pair<std::string, int64_t>> found;
  for (const arrow::fs::FileInfo& info : infos.ValueOrDie()) {
    if (info.type() != arrow::fs::FileType::File) continue;
    // A test for "starts with": below "bucket/dir/", "bucket/dir/x/a" gives "x/a". A path that
    // does not start so is kept whole.
    const std::string key = info.path().rfind(under, 0) == 0
                                ? info.path().substr(under.size())
                                : info.path();
    if (Hidden(key)) continue;
    found.emplace_back(key, info.size());
  }
  std::sort(found.begin(), found.end());
  std::vector<Listed> listed;
  for (const auto& [key, size] : found) {
    // Only the key is encoded, because `base` is still in its URI form and a "%20" in it would
    // become "%2520". The query goes back on the end, so each file opens with the prefix's
    // options.
    listed.push_back({base + Encoded(key) + query, size});
  }
  return listed;
}

}  // namespace

bool IsPrefix(const std::string& file) {
  const std::string path = IsUri(file) ? file.substr(0, file.find('?')) : file;
  return !path.empty() && path.back() == '/';
}

std::vector<Listed> ListPrefix(const std::string& prefix) {
  return IsUri(prefix) ? ListUri(prefix) : ListDirectory(prefix);
}

}  // namespace read_check
