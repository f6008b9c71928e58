// Secret bytes: one fixed allocation in the crypto port's secret storage, wiped on every path out
// of scope. Never copied, only moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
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

}  // namespace orvel
