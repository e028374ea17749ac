// A column's values as their bytes (leaf_columns.h): how they compare in
// the column's sort order, through the library's comparator, how they show
// in a finding, and the min and max of a run of them, kept in the column's
// own type.
#ifndef READER_WRITER_READ_CHECK_VERIFY_COLUMN_VALUES_H_
#define READER_WRITER_READ_CHECK_VERIFY_COLUMN_VALUES_H_

#include <parquet/api/reader.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "show_values.h"

namespace read_check {

// The min and max of a run of values (NaN left out, as the format asks),
// kept in the column's own type so that each value costs one comparison or
// two through the library's comparator and no copy unless it is a new bound.
class BoundsTracker {
 public:
  virtual ~BoundsTracker() = default;
  virtual void Take(std::string_view value) = 0;
  // The bounds, as bytes, into `min` and `max` where there was a value; the
  // next run begins afresh.
  virtual void Flush(std::optional<std::string>& min,
                     std::optional<std::string>& max) = 0;
};

// How one column's values compare, show and measure, from their bytes (as
// leaf_columns.h gives them, which is also how the statistics, the page
// index and the bloom filters encode them).
class ColumnValues {
 public:
  virtual ~ColumnValues() = default;
  // For an ordered column.
  virtual std::unique_ptr<BoundsTracker> Tracker() const = 0;
  // Whether the bytes are a value of the type at all.
  virtual bool Valid(std::string_view value) const = 0;
  // In the column's sort order, through the library's comparator; null when
  // the column has none.
  virtual bool Less(std::string_view a, std::string_view b) const = 0;
  virtual bool Ordered() const = 0;
  virtual std::string Show(std::string_view value) const = 0;
};

template <typename DType>
class TypedValues : public ColumnValues {
 public:
  using T = typename DType::c_type;
  explicit TypedValues(const parquet::ColumnDescriptor& column)
      : length_(column.type_length()) {
    if (column.sort_order() != parquet::SortOrder::UNKNOWN) {
      comparator_ = std::static_pointer_cast<parquet::TypedComparator<DType>>(
          parquet::Comparator::Make(&column));
    }
  }
  bool Valid(const std::string_view value) const override {
    if constexpr (std::is_same_v<T, parquet::ByteArray>) {
      return true;
    } else if constexpr (std::is_same_v<T, parquet::FixedLenByteArray>) {
      return value.size() == static_cast<size_t>(length_);
    } else if constexpr (std::is_same_v<T, bool>) {
      return value.size() == 1;
    } else {
      return value.size() == sizeof(T);
    }
  }
  bool Ordered() const override { return comparator_ != nullptr; }
  bool Less(const std::string_view a, const std::string_view b) const override {
    return comparator_->Compare(Decode(a), Decode(b));
  }
  std::unique_ptr<BoundsTracker> Tracker() const override {
    return std::make_unique<Bounds>(*this);
  }
  std::string Show(const std::string_view value) const override {
    if (!Valid(value)) {
      return std::to_string(value.size()) + " bytes " +
             example_columns::ShowBytes(
                 reinterpret_cast<const uint8_t*>(value.data()),
                 static_cast<int64_t>(value.size()));
    }
    if constexpr (std::is_same_v<T, parquet::FixedLenByteArray>) {
      return example_columns::ShowBytes(
          reinterpret_cast<const uint8_t*>(value.data()), length_);
    } else {
      return example_columns::Show(Decode(value));
    }
  }

 private:
  T Decode(const std::string_view value) const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(value.data());
    if constexpr (std::is_same_v<T, parquet::ByteArray>) {
      return parquet::ByteArray(static_cast<uint32_t>(value.size()), bytes);
    } else if constexpr (std::is_same_v<T, parquet::FixedLenByteArray>) {
      return parquet::FixedLenByteArray(bytes);
    } else if constexpr (std::is_same_v<T, bool>) {
      return bytes[0] != 0;
    } else {
      T decoded;
      std::memcpy(&decoded, bytes, sizeof decoded);
      return decoded;
    }
  }

 public:
  // A bound's bytes and its decoded value, which for the byte arrays points
  // into the bytes; the others' bytes are at most twelve, kept in place.
  static constexpr bool kByteArray =
      std::is_same_v<T, parquet::ByteArray> ||
      std::is_same_v<T, parquet::FixedLenByteArray>;
  struct Bound {
    std::conditional_t<kByteArray, std::string, std::array<char, 12>> bytes;
    size_t size = 0;
    T value{};
  };

  class Bounds final : public BoundsTracker {
   public:
    explicit Bounds(const TypedValues& values)
        : values_(values), comparator_(*values.comparator_) {}
    void Take(const std::string_view value) override {
      const T decoded = values_.Decode(value);
      if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(decoded)) return;
      }
      if constexpr (std::is_same_v<T, bool>) {
        // A value equal to a bound moves neither: with both seen, no
        // BOOLEAN can.
        if (any_ && (decoded == min_.value || decoded == max_.value)) return;
      }
      if (!any_) {
        any_ = true;
        Set(min_, value);
        Set(max_, value);
      } else if (comparator_.Compare(decoded, min_.value)) {
        Set(min_, value);
      } else if (comparator_.Compare(max_.value, decoded)) {
        Set(max_, value);
      }
    }
    void Flush(std::optional<std::string>& min,
               std::optional<std::string>& max) override {
      if (!any_) return;
      any_ = false;
      min = std::string(min_.bytes.data(), min_.size);
      max = std::string(max_.bytes.data(), max_.size);
    }

   private:
    void Set(Bound& bound, const std::string_view value) const {
      if constexpr (kByteArray) {
        bound.bytes.assign(value);
      } else {
        std::memcpy(bound.bytes.data(), value.data(),
                    std::min(value.size(), bound.bytes.size()));
      }
      bound.size = value.size();
      bound.value = values_.Decode({bound.bytes.data(), bound.size});
    }
    const TypedValues& values_;
    // Not const: older releases compare through a non-const member.
    parquet::TypedComparator<DType>& comparator_;
    bool any_ = false;
    Bound min_;
    Bound max_;
  };

 private:
  int length_;
  std::shared_ptr<parquet::TypedComparator<DType>> comparator_;
};

// The column's values, of its physical type.
std::unique_ptr<ColumnValues> ValuesOf(const parquet::ColumnDescriptor& c);

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_VERIFY_COLUMN_VALUES_H_
