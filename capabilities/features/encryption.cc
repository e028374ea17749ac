// Parquet modular encryption: the example's columns written encrypted with
// a footer key, with a key per column, with a plaintext footer and with an
// AAD prefix, each read back with the right keys and every value compared.
// Then the reads that must fail do: a wrong or missing key, no keys at all,
// a wrong AAD prefix; each must end in one error of the library's, never in
// values.
#include <arrow/util/config.h>
#include <parquet/api/reader.h>
#include <parquet/api/writer.h>
#include <parquet/exception.h>

#if __has_include(<parquet/encryption/encryption.h>)
#include <parquet/encryption/encryption.h>
#else
#include <parquet/encryption.h>
#endif
#if ARROW_VERSION >= 22000000
#include <arrow/util/secure_string.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "example_columns.h"
#include "example_file.h"
#include "feature_cases.h"
#include "report_text.h"

namespace capabilities {
namespace {

using example_columns::kColumns;
using tool_support::JsonString;

// Test keys, 16 bytes each (AES-128). They are not secrets: they are written
// into the report so that other readers can be pointed at the kept files.
constexpr char kTestFooterKey[] = "TestFooterKey-01";
constexpr char kTestFooterKeyId[] = "kf";
// Column i's test key is this with its last byte '1' + i, its id "kc" and
// i + 1.
constexpr char kTestColumnKeyStem[] = "TestColumnKey-0";
// A key that encrypted nothing, for the reads that must fail.
constexpr char kTestWrongKey[] = "TestWrongKey-000";
constexpr char kTestAadPrefix[] = "reader-writer.capability-check";
constexpr char kTestWrongAadPrefix[] = "reader-writer.another-file";

std::string TestColumnKey(const int column) {
  return kTestColumnKeyStem + std::string(1, static_cast<char>('1' + column));
}
std::string TestColumnKeyId(const int column) {
  return "kc" + std::to_string(column + 1);
}

// Keys as the release takes them: wiped on destruction from Arrow 22 on.
#if ARROW_VERSION >= 22000000
::arrow::util::SecureString KeyArgument(const std::string& key) {
  return ::arrow::util::SecureString(std::string(key));
}
#else
std::string KeyArgument(const std::string& key) { return key; }
#endif

// How a file is encrypted.
struct Encryption {
  parquet::ParquetCipher::type algorithm = parquet::ParquetCipher::AES_GCM_V1;
  bool plaintext_footer = false;
  // Columns encrypted with keys of their own, the others left in plaintext;
  // empty: every column with the footer key.
  std::vector<int> column_keys;
  std::string aad_prefix;  // empty: none
  bool store_aad_prefix = true;
};

// What a reader is given.
struct Decryption {
  bool properties = true;  // false: no decryption properties at all
  std::string footer_key;  // empty: none
  std::map<int, std::string> column_keys;
  std::string aad_prefix;  // empty: none supplied
};

// A read that must end in the library's error: the whole file, or each of
// these columns read alone.
struct Refusal {
  std::string what;
  Decryption decryption;
  std::vector<int> columns;
};

std::shared_ptr<parquet::FileEncryptionProperties> EncryptionProperties(
    const Encryption& encryption) {
  parquet::FileEncryptionProperties::Builder builder(
      KeyArgument(kTestFooterKey));
  builder.algorithm(encryption.algorithm);
  builder.footer_key_metadata(kTestFooterKeyId);
  if (encryption.plaintext_footer) builder.set_plaintext_footer();
  if (!encryption.aad_prefix.empty()) {
    builder.aad_prefix(encryption.aad_prefix);
    if (!encryption.store_aad_prefix) builder.disable_aad_prefix_storage();
  }
  if (!encryption.column_keys.empty()) {
    parquet::ColumnPathToEncryptionPropertiesMap columns;
    for (const int c : encryption.column_keys) {
      const std::string path = kColumns[static_cast<size_t>(c)].name;
#if ARROW_VERSION >= 23000000
      parquet::ColumnEncryptionProperties::Builder column;
#else
      parquet::ColumnEncryptionProperties::Builder column(path);
#endif
      column.key(KeyArgument(TestColumnKey(c)));
      column.key_metadata(TestColumnKeyId(c));
      columns[path] = column.build();
    }
    builder.encrypted_columns(std::move(columns));
  }
  return builder.build();
}

// Properties are built afresh for every file and every read: older
// releases mark them used and refuse them for a second file.
parquet::ReaderProperties ReaderProperties(const Decryption& decryption) {
  parquet::ReaderProperties properties = parquet::default_reader_properties();
  if (!decryption.properties) return properties;
  parquet::FileDecryptionProperties::Builder builder;
  if (!decryption.footer_key.empty()) {
    builder.footer_key(KeyArgument(decryption.footer_key));
  }
  if (!decryption.column_keys.empty()) {
    parquet::ColumnPathToDecryptionPropertiesMap columns;
    for (const auto& [c, key] : decryption.column_keys) {
      const std::string path = kColumns[static_cast<size_t>(c)].name;
      parquet::ColumnDecryptionProperties::Builder column(path);
      column.key(KeyArgument(key));
      columns[path] = column.build();
    }
    builder.column_keys(std::move(columns));
  }
  if (!decryption.aad_prefix.empty()) {
    builder.aad_prefix(decryption.aad_prefix);
  }
  properties.file_decryption_properties(builder.build());
  return properties;
}

// The keys that decrypt a file encrypted so.
Decryption RightKeys(const Encryption& encryption) {
  Decryption decryption;
  decryption.footer_key = kTestFooterKey;
  for (const int c : encryption.column_keys) {
    decryption.column_keys[c] = TestColumnKey(c);
  }
  if (!encryption.store_aad_prefix) {
    decryption.aad_prefix = encryption.aad_prefix;
  }
  return decryption;
}

std::string Hex(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    std::array<char, 3> hex{};
    std::snprintf(hex.data(), hex.size(), "%02x", static_cast<uint8_t>(c));
    text += hex.data();
  }
  return text;
}

std::string Base64(const std::string& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
    for (size_t d = 0; d < 4; ++d) {
      text +=
          i + d <= bytes.size() ? kDigits[(group >> (18 - 6 * d)) & 0x3F] : '=';
    }
  }
  return text;
}

// The test keys are printable: readers that take a key as its 16 bytes of
// text get it as "text" (a 24-character base64 form would be taken for a
// 24-byte key).
std::string KeyJson(const std::string& id, const std::string& key) {
  return "{\"id\": " + JsonString(id) + ", \"text\": " + JsonString(key) +
         ", \"hex\": " + JsonString(Hex(key)) +
         ", \"base64\": " + JsonString(Base64(key)) + "}";
}

// The library's message on one line.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// Runs a read that must fail and returns the library's message. Values read
// back, right or wrong, are the case's failure.
std::string Refused(const std::shared_ptr<arrow::Buffer>& file,
                    const Refusal& refusal) {
  const std::vector<int> columns =
      refusal.columns.empty() ? std::vector<int>{-1} : refusal.columns;
  std::string messages;
  for (const int c : columns) {
    const std::string what =
        refusal.what +
        (c < 0 ? ""
               : std::string(", reading ") +
                     kColumns[static_cast<size_t>(c)].name) +
        ": ";
    try {
      const auto reader =
          OpenInMemory(file, ReaderProperties(refusal.decryption));
      if (c < 0) {
        CompareExampleFile(*reader);
      } else {
        CompareExampleColumn(*reader, c);
      }
    } catch (const parquet::ParquetException& e) {
      const std::string message = OneLine(e.what());
      if (messages.find(message) == std::string::npos) {
        messages += (messages.empty() ? "" : " | ") + message;
      }
      continue;
    } catch (const CheckFailure& e) {
      throw CheckFailure(what + "read wrong values rather than failing (" +
                         e.what() + ")");
    } catch (const std::exception& e) {
      throw CheckFailure(what +
                         "failed with an error other than the library's " +
                         "ParquetException: " + OneLine(e.what()));
    }
    throw CheckFailure(what + "read every value back rather than failing");
  }
  return messages;
}

const char* AlgorithmName(const parquet::ParquetCipher::type algorithm) {
  return algorithm == parquet::ParquetCipher::AES_GCM_CTR_V1 ? "AES_GCM_CTR_V1"
                                                             : "AES_GCM_V1";
}

Result CheckEncryption(const FeatureContext& context,
                       const Encryption& encryption,
                       const std::vector<Refusal>& refusals) {
  ExampleWrite write;
  write.wrong_entry = context.wrong_entry();
  std::shared_ptr<arrow::Buffer> file;
  try {
    parquet::WriterProperties::Builder builder;
    builder.encryption(EncryptionProperties(encryption));
    file = WriteExampleFile(builder.build(), write);
  } catch (const parquet::ParquetException& e) {
    // A build without OpenSSL says so as soon as the properties draw the
    // file's random AAD part, or as the writer sets up its encryptor.
    const std::string message = e.what();
    if (message.find("without") != std::string::npos ||
        message.find("not supported") != std::string::npos) {
      return {Outcome::kNotBuilt, OneLine(message), {}, {}};
    }
    throw;
  }
  context.Keep(*file);

  CompareExampleFile(
      *OpenInMemory(file, ReaderProperties(RightKeys(encryption))));

  // With a plaintext footer, the columns left in plaintext read without keys.
  int plaintext_read = 0;
  if (encryption.plaintext_footer) {
    std::vector<bool> encrypted(kColumns.size(),
                                encryption.column_keys.empty());
    for (const int c : encryption.column_keys) {
      encrypted[static_cast<size_t>(c)] = true;
    }
    for (size_t c = 0; c < kColumns.size(); ++c) {
      if (encrypted[c]) continue;
      CompareExampleColumn(*OpenInMemory(file), static_cast<int>(c));
      ++plaintext_read;
    }
  }

  std::string refused;
  for (const Refusal& refusal : refusals) {
    refused += std::string(refused.empty() ? "" : ", ") +
               JsonString(refusal.what) + ": " +
               JsonString(Refused(file, refusal));
  }

  std::string encrypted_columns;
  std::string column_keys;
  for (size_t c = 0; c < kColumns.size(); ++c) {
    const bool own_key =
        std::find(encryption.column_keys.begin(), encryption.column_keys.end(),
                  static_cast<int>(c)) != encryption.column_keys.end();
    if (!own_key && !encryption.column_keys.empty()) continue;
    encrypted_columns += std::string(encrypted_columns.empty() ? "" : ", ") +
                         JsonString(kColumns[c].name);
    if (own_key) {
      column_keys += std::string(column_keys.empty() ? "" : ", ") +
                     JsonString(kColumns[c].name) + ": " +
                     KeyJson(TestColumnKeyId(static_cast<int>(c)),
                             TestColumnKey(static_cast<int>(c)));
    }
  }
  std::string summary =
      std::string(AlgorithmName(encryption.algorithm)) + ", " +
      (encryption.plaintext_footer ? "plaintext" : "encrypted") + " footer, " +
      (encryption.column_keys.empty()
           ? std::string("every column with the footer key")
           : Count(static_cast<int64_t>(encryption.column_keys.size()),
                   "column") +
                 " with keys of their own") +
      (encryption.aad_prefix.empty() ? ""
       : encryption.store_aad_prefix ? ", AAD prefix stored"
                                     : ", AAD prefix supplied") +
      "; " + Count(static_cast<int64_t>(refusals.size()), "wrong read") +
      " refused";
  if (plaintext_read > 0) {
    summary +=
        ", " + Count(plaintext_read, "plaintext column") + " read without keys";
  }
  return {
      Outcome::kRoundTrip,
      summary,
      {},
      {{"algorithm", JsonString(AlgorithmName(encryption.algorithm))},
       {"footer", JsonString(encryption.plaintext_footer
                                 ? "plaintext, signed with the footer key"
                                 : "encrypted")},
       {"footer_key", KeyJson(kTestFooterKeyId, kTestFooterKey)},
       {"encrypted_columns", "[" + encrypted_columns + "]"},
       {"column_keys", "{" + column_keys + "}"},
       {"aad_prefix", encryption.aad_prefix.empty()
                          ? "null"
                          : JsonString(encryption.aad_prefix)},
       {"aad_prefix_stored",
        encryption.aad_prefix.empty() || !encryption.store_aad_prefix ? "false"
                                                                      : "true"},
       {"refused", "{" + refused + "}"}}};
}

// The reads that must fail, from the right keys of a file.
Decryption Without(const Decryption& keys, const int column) {
  Decryption decryption = keys;
  decryption.column_keys.erase(column);
  return decryption;
}
Decryption WrongColumnKey(const Decryption& keys, const int column) {
  Decryption decryption = keys;
  decryption.column_keys[column] = kTestWrongKey;
  return decryption;
}
Decryption WrongFooterKey(const Decryption& keys) {
  Decryption decryption = keys;
  decryption.footer_key = kTestWrongKey;
  return decryption;
}
Decryption WithAadPrefix(const Decryption& keys, const std::string& prefix) {
  Decryption decryption = keys;
  decryption.aad_prefix = prefix;
  return decryption;
}
const Decryption kNoProperties{false, "", {}, ""};

constexpr int kInt32Column = 1;
constexpr int kDoubleColumn = 5;
constexpr int kByteArrayColumn = 6;

std::vector<int> EveryColumn() {
  std::vector<int> columns;
  for (size_t c = 0; c < kColumns.size(); ++c) {
    columns.push_back(static_cast<int>(c));
  }
  return columns;
}

Result FooterKey(const FeatureContext& context) {
  const Encryption encryption;
  const Decryption keys = RightKeys(encryption);
  return CheckEncryption(context, encryption,
                         {{"wrong footer key", WrongFooterKey(keys), {}},
                          {"no footer key", Decryption{}, {}},
                          {"no decryption properties", kNoProperties, {}}});
}

Result ColumnKeys(const FeatureContext& context,
                  const parquet::ParquetCipher::type algorithm) {
  Encryption encryption;
  encryption.algorithm = algorithm;
  encryption.column_keys = EveryColumn();
  const Decryption keys = RightKeys(encryption);
  return CheckEncryption(
      context, encryption,
      {{"wrong footer key", WrongFooterKey(keys), {}},
       {"wrong column key", WrongColumnKey(keys, kInt32Column), {kInt32Column}},
       {"missing column key", Without(keys, kInt32Column), {kInt32Column}},
       {"no decryption properties", kNoProperties, {}}});
}

Result PlaintextFooter(const FeatureContext& context) {
  Encryption encryption;
  encryption.plaintext_footer = true;
  encryption.column_keys = {kInt32Column, kDoubleColumn, kByteArrayColumn};
  const Decryption keys = RightKeys(encryption);
  return CheckEncryption(
      context, encryption,
      {{"wrong footer key", WrongFooterKey(keys), {}},
       {"wrong column key", WrongColumnKey(keys, kInt32Column), {kInt32Column}},
       {"missing column key",
        Without(keys, kByteArrayColumn),
        {kByteArrayColumn}},
       {"no decryption properties", kNoProperties, encryption.column_keys}});
}

Result AadPrefix(const FeatureContext& context, const bool stored) {
  Encryption encryption;
  encryption.aad_prefix = kTestAadPrefix;
  encryption.store_aad_prefix = stored;
  const Decryption keys = RightKeys(encryption);
  std::vector<Refusal> refusals = {
      {"wrong AAD prefix", WithAadPrefix(keys, kTestWrongAadPrefix), {}}};
  if (!stored) {
    refusals.push_back({"no AAD prefix", WithAadPrefix(keys, ""), {}});
  }
  return CheckEncryption(context, encryption, refusals);
}

}  // namespace

std::vector<FeatureCase> EncryptionCases() {
  return {
      {"encryption", "footer-key", &FooterKey},
      {"encryption", "column-keys",
       [](const FeatureContext& c) {
         return ColumnKeys(c, parquet::ParquetCipher::AES_GCM_V1);
       }},
      {"encryption", "plaintext-footer", &PlaintextFooter},
      {"encryption", "aad-prefix-stored",
       [](const FeatureContext& c) { return AadPrefix(c, true); }},
      {"encryption", "aad-prefix-supplied",
       [](const FeatureContext& c) { return AadPrefix(c, false); }},
      {"encryption", "gcm-ctr",
       [](const FeatureContext& c) {
         return ColumnKeys(c, parquet::ParquetCipher::AES_GCM_CTR_V1);
       }},
  };
}

}  // namespace capabilities
