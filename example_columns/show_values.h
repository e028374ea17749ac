// Values as the tools' messages show them: whole numbers and booleans as
// they read, floating-point numbers with every digit their bits need, INT96
// as its three words, bytes in hex and byte arrays as text with other bytes
// in hex. Two values that differ in their bits never show alike.
#ifndef READER_WRITER_EXAMPLE_COLUMNS_SHOW_VALUES_H_
#define READER_WRITER_EXAMPLE_COLUMNS_SHOW_VALUES_H_

#include <parquet/types.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace example_columns {

inline std::string ShowBytes(const uint8_t* bytes, const int64_t length) {
  std::string text = "0x";
  for (int64_t i = 0; i < length; ++i) {
    std::array<char, 3> hex{};
    std::snprintf(hex.data(), hex.size(), "%02x", bytes[i]);
    text += hex.data();
  }
  return text;
}

// Text as it reads, other bytes (and quotes and backslashes) as \xNN.
inline std::string ShowText(const uint8_t* bytes, const int64_t length) {
  std::string text = "\"";
  for (int64_t i = 0; i < length; ++i) {
    const char c = static_cast<char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      text += c;
    } else {
      text += "\\x";
      text += ShowBytes(bytes + i, 1).substr(2);
    }
  }
  return text + "\"";
}

inline std::string Show(const bool value) { return value ? "true" : "false"; }
inline std::string Show(const int32_t value) { return std::to_string(value); }
inline std::string Show(const int64_t value) { return std::to_string(value); }
// (Built by appending: GCC 12 warns wrongly of overlapping copies in
// "[" + std::to_string(...).)
inline std::string Show(const parquet::Int96& value) {
  std::string text = "[";
  text.append(std::to_string(value.value[0]))
      .append(", ")
      .append(std::to_string(value.value[1]))
      .append(", ")
      .append(std::to_string(value.value[2]))
      .append("]");
  return text;
}
inline std::string Show(const float value) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.9g", value);
  return text.data();
}
inline std::string Show(const double value) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.17g", value);
  return text.data();
}
inline std::string Show(const parquet::ByteArray& value) {
  return ShowText(value.ptr, value.len);
}

}  // namespace example_columns

#endif  // READER_WRITER_EXAMPLE_COLUMNS_SHOW_VALUES_H_
