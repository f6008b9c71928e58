// Secrets as the engine hands them out: bytes (a derived key) and text (an opened message, a
// generated phrase), each one fixed allocation in the crypto port's secret storage, wiped on every
// path out of scope. Never copied, only moved, and never turned into a std::string by themselves:
// a caller that needs the text reads it through a view that lives no longer than the secret.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "orvel/crypto.h"

namespace orvel {

class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size)
      : data_(size ? static_cast<std::uint8_t*>(crypto::secretAlloc(size)) : nullptr),
        size_(size) {}
  SecretBytes(const std::uint8_t* src, std::size_t size) : SecretBytes(size) {
    if (size != 0) std::memcpy(data_, src, size);
  }
  static SecretBytes fromText(std::string_view text) {
    return SecretBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  ~SecretBytes() { wipe(); }

  SecretBytes(SecretBytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const std::uint8_t> span() const { return {data_, size_}; }
  // The bytes as text, for a caller that knows they are text.
  std::string_view text() const {
    return size_ ? std::string_view(reinterpret_cast<const char*>(data_), size_)
                 : std::string_view{};
  }

  // Wipes and releases now rather than at the end of the scope.
  void wipe() {
    if (data_) crypto::secretFree(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Secret text: well-formed UTF-8 in secret storage. What opening a vault and generating a phrase
// return. Compares with text, so a check needs no copy; `view()` is the only way to the characters.
class SecretText {
 public:
  SecretText() = default;
  // Takes bytes the caller has checked to be well-formed UTF-8.
  explicit SecretText(SecretBytes bytes) : bytes_(std::move(bytes)) {}
  static SecretText copyOf(std::string_view text) {
    return SecretText(SecretBytes::fromText(text));
  }

  std::string_view view() const { return bytes_.text(); }
  std::span<const std::uint8_t> bytes() const { return bytes_.span(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  void wipe() { bytes_.wipe(); }

  friend bool operator==(const SecretText& a, std::string_view b) { return a.view() == b; }

 private:
  SecretBytes bytes_;
};

// What the types promise, held where they are declared: a secret is moved, never copied, and
// never becomes a std::string (which nothing wipes) without the caller spelling out the view.
static_assert(!std::is_copy_constructible_v<SecretBytes> &&
              !std::is_copy_assignable_v<SecretBytes>);
static_assert(!std::is_copy_constructible_v<SecretText> && !std::is_copy_assignable_v<SecretText>);
static_assert(std::is_nothrow_move_constructible_v<SecretText>);
static_assert(!std::is_convertible_v<const SecretText&, std::string> &&
              !std::is_convertible_v<const SecretText&, std::string_view> &&
              !std::is_constructible_v<std::string, const SecretText&>);

}  // namespace orvel
