// SHA-256 throughput of the platform's hashing: one 64 MiB buffer hashed in 64 KiB pieces (as a
// file is read), three rounds; prints the best rate in MB/s (10^6 bytes per second).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "platform/sha256.h"

int main() {
  constexpr std::size_t total = std::size_t{64} << 20;
  constexpr std::size_t piece = std::size_t{64} << 10;
  std::vector<std::uint8_t> buffer(total);
  std::uint32_t seed = 0x2545F491;
  for (auto& byte : buffer) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    auto hash = platform::Sha256::create();
    if (!hash) return 1;
    for (std::size_t at = 0; at < total; at += piece) {
      if (hash->update(std::span<const std::uint8_t>(buffer).subspan(at, piece)).failed()) return 1;
    }
    if (!hash->finish()) return 1;
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    const double rate = static_cast<double>(total) / seconds.count() / 1e6;
    if (rate > best) best = rate;
  }
  std::printf("sha256 64 MiB in 64 KiB pieces: %.0f MB/s\n", best);
  return 0;
}
