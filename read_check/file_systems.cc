#include "file_systems.h"

#include <arrow/util/config.h>
#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>

namespace read_check {
namespace {

struct Scheme {
  const char* name;
  // The module Arrow ships the scheme's file system in where it is not
  // inside libarrow: "arrow_s3" for libarrow_s3.so.2700.
  const char* module;
  // A URI that tells whether the scheme is registered without reaching
  // any server: its query has an option no file system takes, refused
  // before a client is made; anything it could still reach is on the
  // loopback address.
  const char* probe;
};

// The schemes arrow::fs::FileSystemFromUri documents, but its test file
// system ("mock").
constexpr Scheme kSchemes[] = {
    {"file", nullptr, "file:///"},
    {"hdfs", nullptr, "hdfs://127.0.0.1:1/?read_check_probe=1"},
    {"viewfs", nullptr, "viewfs://127.0.0.1:1/?read_check_probe=1"},
    {"s3", "arrow_s3",
     "s3://probe/?region=us-east-1&scheme=http&endpoint_override=127.0.0.1:1"
     "&read_check_probe=1"},
    {"gs", "arrow_gcs",
     "gs://anonymous@probe/?scheme=http&endpoint_override=127.0.0.1:1"
     "&read_check_probe=1"},
    {"gcs", "arrow_gcs",
     "gcs://anonymous@probe/?scheme=http&endpoint_override=127.0.0.1:1"
     "&read_check_probe=1"},
    {"abfs", "arrow_azure", "abfs://probe@127.0.0.1:1/?read_check_probe=1"},
    {"abfss", "arrow_azure", "abfss://probe@127.0.0.1:1/?read_check_probe=1"},
};

// Whether an s3:// URI was tried, which starts S3's client library even
// where it then fails: releases before 11 cannot be asked whether it was
// started, and their FinalizeS3 shuts it down whether or not it was.
std::atomic<bool> s3_tried{false};

std::string SchemeOf(const std::string& uri) {
  return uri.substr(0, uri.find("://"));
}

// Libarrow's words for a scheme it has no file system for: "Unrecognized
// filesystem type in URI" where nothing registered it, "Got S3 URI but
// Arrow compiled without S3 support" where the build left it out.
bool NoFileSystem(const arrow::Status& status) {
  const std::string message = status.ToString();
  return message.find("Unrecognized filesystem type") != std::string::npos ||
         message.find("compiled without") != std::string::npos;
}

#if ARROW_VERSION_MAJOR >= 16
// The module file for `module` beside the libarrow loaded, of its shared
// object version ("libarrow_s3.so.2700" beside "libarrow.so.2700"); empty
// where the library ships none.
std::filesystem::path ModuleFile(const std::string& module) {
  using FromUri = arrow::Result<std::shared_ptr<arrow::fs::FileSystem>> (*)(
      const std::string&, std::string*);
  const FromUri symbol = &arrow::fs::FileSystemFromUri;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(symbol), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  const std::filesystem::path library(info.dli_fname);
  const std::string name = library.filename().string();
  const size_t so = name.find(".so");
  std::string version = so == std::string::npos ? "" : name.substr(so + 3);
  if (version.empty()) version = "." ARROW_SO_VERSION;
  const std::filesystem::path file =
      library.parent_path() / ("lib" + module + ".so" + version);
  std::error_code error;
  return std::filesystem::exists(file, error) ? file : std::filesystem::path();
}
#endif

// Loads the module of `scheme`'s file system where the library ships one
// and it is not loaded yet; returns the module's file name, empty when
// nothing was loaded. Throws where the module is there but does not load.
// The modules loaded, by name ("arrow_s3"), each with its file's name.
std::map<std::string, std::string>& Loaded() {
  static std::map<std::string, std::string> loaded;
  return loaded;
}

std::string LoadModule(const std::string& scheme) {
#if ARROW_VERSION_MAJOR >= 16
  for (const Scheme& known : kSchemes) {
    if (scheme != known.name || known.module == nullptr) continue;
    if (Loaded().count(known.module) > 0) return "";
    const std::filesystem::path file = ModuleFile(known.module);
    if (file.empty()) return "";
    const arrow::Status status =
        arrow::fs::LoadFileSystemFactories(file.c_str());
    if (!status.ok()) {
      throw std::runtime_error("cannot load " + file.filename().string() +
                               ": " + status.ToString());
    }
    Loaded()[known.module] = file.filename().string();
    return file.filename().string();
  }
#else
  static_cast<void>(scheme);
#endif
  return "";
}

// The file system for `uri`, with the module loaded for it if any.
struct Made {
  std::string path;
  arrow::Result<std::shared_ptr<arrow::fs::FileSystem>> file_system;
  std::string module;
};

// Releases up to 1.0 leave starting S3's client library to the caller, and
// crash in the first read without it; later ones start it themselves, and
// from 26 on the function is in the S3 module, which starts it.
void StartS3() {
  using Start = arrow::Status (*)();
  const auto start = reinterpret_cast<Start>(
      dlsym(RTLD_DEFAULT, "_ZN5arrow2fs19EnsureS3InitializedEv"));
  if (start != nullptr) static_cast<void>(start());
}

Made Make(const std::string& uri) {
  if (SchemeOf(uri) == "s3") {
    s3_tried = true;
    StartS3();
  }
  Made made;
  made.file_system = arrow::fs::FileSystemFromUri(uri, &made.path);
  if (!made.file_system.ok() && NoFileSystem(made.file_system.status())) {
    made.module = LoadModule(SchemeOf(uri));
    if (!made.module.empty()) {
      made.file_system = arrow::fs::FileSystemFromUri(uri, &made.path);
    }
  }
  return made;
}

}  // namespace

std::pair<std::shared_ptr<arrow::fs::FileSystem>, std::string> FileSystemOf(
    const std::string& uri) {
  Made made = Make(uri);
  if (made.file_system.ok()) {
    return {made.file_system.ValueOrDie(), made.path};
  }
  if (NoFileSystem(made.file_system.status())) {
    throw std::runtime_error("no file system for " + SchemeOf(uri) +
                             ":// in libarrow " READ_CHECK_ARROW_RELEASE
                             " (" READ_CHECK_ARROW_SOURCE ")");
  }
  throw std::runtime_error(made.file_system.status().ToString());
}

std::vector<std::pair<std::string, std::string>> AvailableFileSystems() {
  std::vector<std::pair<std::string, std::string>> available;
  for (const Scheme& scheme : kSchemes) {
    const Made made = Make(scheme.probe);
    if (made.file_system.ok() || !NoFileSystem(made.file_system.status())) {
      const auto module = scheme.module != nullptr
                              ? Loaded().find(scheme.module)
                              : Loaded().end();
      available.emplace_back(scheme.name,
                             module != Loaded().end() ? module->second : "");
    }
  }
  return available;
}

FileSystemsFinalizer::~FileSystemsFinalizer() {
#if ARROW_VERSION_MAJOR >= 16
  // Every registered file system's finalizer: S3's where it is a module.
  // Releases 17 to 20 throw std::bad_function_call from it for the file
  // systems registered without one, which would end every run in an abort;
  // their S3 is inside libarrow, finalized below.
  try {
    arrow::fs::EnsureFinalized();
  } catch (const std::bad_function_call&) {
  }
#endif
  // S3 inside libarrow, whose finalizer no registry calls before Arrow 22
  // (16.1 ends in a crash at exit without it), and which no macro tells of
  // in every release (1.0 has no ARROW_S3): its functions where libarrow
  // exports them.
  using Finalize = arrow::Status (*)();
  using Initialized = bool (*)();
  const auto ensure_finalized = reinterpret_cast<Finalize>(
      dlsym(RTLD_DEFAULT, "_ZN5arrow2fs17EnsureS3FinalizedEv"));
  const auto finalize = reinterpret_cast<Finalize>(
      dlsym(RTLD_DEFAULT, "_ZN5arrow2fs10FinalizeS3Ev"));
  const auto initialized = reinterpret_cast<Initialized>(
      dlsym(RTLD_DEFAULT, "_ZN5arrow2fs15IsS3InitializedEv"));
  if (initialized != nullptr ? !initialized() : !s3_tried) return;
  if (ensure_finalized != nullptr) {
    static_cast<void>(ensure_finalized());
  } else if (finalize != nullptr) {
    static_cast<void>(finalize());
  }
}

}  // namespace read_check
