#pragma once
// SHA-256 (FIPS 180-4) over bytes given piece by piece, from the system's own implementation.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/result.h"

namespace platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  struct State;  // defined by the backend

  static base::Result<Sha256> create();

  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  // Adds the bytes to the message; fails once `finish` has been called.
  base::Error update(std::span<const std::uint8_t> bytes);
  base::Error update(std::string_view bytes);
  // The digest of everything added; the hash is spent afterwards.
  base::Result<Sha256Digest> finish();

 private:
  explicit Sha256(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace platform
