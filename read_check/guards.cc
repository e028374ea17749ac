/*
 * Finds at compile time which guard setters the library's ReaderProperties has, then lists them or
 * applies them. AvailableGuards and the setter functions ask the same traits, so a guard that is
 * listed is one that ReaderPropertiesWith accepts. A guard that is set but not offered ends in
 * NotOffered, which throws rather than letting the file be read without it.
 */
#include "guards.h"

#include <stdexcept>
#include <type_traits>
#include <utility>

namespace read_check {
namespace {

// Each setting is looked for on the release's ReaderProperties rather than
// by release number: they came in one by one.
template <typename T, typename = void>
struct HasThriftStringLimit : std::false_type {};
// Chosen when the setter call compiles for T. Otherwise void_t has no type, this specialization
// drops out without an error and the false primary template remains. The primary's default
// argument must stay void to match void_t.
template <typename T>
struct HasThriftStringLimit<
    T,
    std::void_t<decltype(std::declval<T&>().set_thrift_string_size_limit(0))>>
    : std::true_type {};

template <typename T, typename = void>
struct HasThriftContainerLimit : std::false_type {};
template <typename T>
struct HasThriftContainerLimit<
    T, std::void_t<decltype(std::declval<T&>().set_thrift_container_size_limit(
           0))>> : std::true_type {};

template <typename T, typename = void>
struct HasSchemaDepthLimit : std::false_type {};
template <typename T>
struct HasSchemaDepthLimit<
    T, std::void_t<decltype(std::declval<T&>().set_schema_depth_limit(0))>>
    : std::true_type {};

template <typename T, typename = void>
struct HasPageChecksumVerification : std::false_type {};
template <typename T>
struct HasPageChecksumVerification<
    T, std::void_t<decltype(std::declval<T&>().set_page_checksum_verification(
           true))>> : std::true_type {};

using Properties = parquet::ReaderProperties;

// Used only where a setting is missing, so unused with a release that has
// them all.
[[noreturn, maybe_unused]] void NotOffered(const std::string& option) {
  // The option text must be spelled as in AvailableGuards, since callers see both.
  throw std::invalid_argument(option +
                              ": this release's reader has no such setting");
}

// T is a template parameter although Properties is its only use here: if constexpr discards the
// branch not taken only when its condition depends on one. In a plain function, a missing setter
// would fail to compile.
template <typename T = Properties>
void SetThriftStringLimit(T& properties, const int32_t limit) {
  if constexpr (HasThriftStringLimit<T>::value) {
    properties.set_thrift_string_size_limit(limit);
  } else {
    NotOffered("--thrift-string-limit");
  }
}

template <typename T = Properties>
void SetThriftContainerLimit(T& properties, const int32_t limit) {
  if constexpr (HasThriftContainerLimit<T>::value) {
    properties.set_thrift_container_size_limit(limit);
  } else {
    NotOffered("--thrift-container-limit");
  }
}

template <typename T = Properties>
void SetSchemaDepthLimit(T& properties, const int32_t limit) {
  if constexpr (HasSchemaDepthLimit<T>::value) {
    properties.set_schema_depth_limit(limit);
  } else {
    NotOffered("--schema-depth-limit");
  }
}

template <typename T = Properties>
void VerifyPageChecksums(T& properties) {
  if constexpr (HasPageChecksumVerification<T>::value) {
    properties.set_page_checksum_verification(true);
  } else {
    NotOffered("--verify-page-checksums");
  }
}

}  // namespace

std::vector<std::string> AvailableGuards() {
  std::vector<std::string> guards;
  if (HasThriftStringLimit<Properties>::value) {
    guards.emplace_back("--thrift-string-limit");
  }
  if (HasThriftContainerLimit<Properties>::value) {
    guards.emplace_back("--thrift-container-limit");
  }
  if (HasSchemaDepthLimit<Properties>::value) {
    guards.emplace_back("--schema-depth-limit");
  }
  // Listed without a test because ReaderPropertiesWith calls its two setters directly, so the code
  // builds only with a release that has them.
  guards.emplace_back("--buffered-stream");
  if (HasPageChecksumVerification<Properties>::value) {
    guards.emplace_back("--verify-page-checksums");
  }
  return guards;
}

parquet::ReaderProperties ReaderPropertiesWith(const Guards& guards) {
  parquet::ReaderProperties properties = parquet::default_reader_properties();
  // Tests whether the option was given, not its number, so a limit of 0 is passed on too. An empty
  // option leaves the library's default.
  if (guards.thrift_string_limit) {
    SetThriftStringLimit(properties, *guards.thrift_string_limit);
  }
  if (guards.thrift_container_limit) {
    SetThriftContainerLimit(properties, *guards.thrift_container_limit);
  }
  if (guards.schema_depth_limit) {
    SetSchemaDepthLimit(properties, *guards.schema_depth_limit);
  }
  // Both calls are needed: the size alone does not turn buffering on.
  if (guards.buffered_stream) {
    properties.enable_buffered_stream();
    properties.set_buffer_size(*guards.buffered_stream);
  }
  // False leaves the library's default as it is; it does not switch verification off.
  if (guards.verify_page_checksums) VerifyPageChecksums(properties);
  return properties;
}

}  // namespace read_check
