#pragma once
// One HTTPS POST with the certificate and host name verified, redirects never followed and one
// time limit over the whole exchange: resolving, connecting, sending and reading the answer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace platform {

// Transport failures that both backends report by these WinHTTP codes.
inline constexpr std::uint32_t errorWinHttpTimeout = 12002;
inline constexpr std::uint32_t errorWinHttpNameNotResolved = 12007;
inline constexpr std::uint32_t errorWinHttpCannotConnect = 12029;
inline constexpr std::uint32_t errorWinHttpConnectionError = 12030;
inline constexpr std::uint32_t errorWinHttpSecureFailure = 12175;

struct HttpsPost {
  // An ASCII host name (IDNA form) and its port.
  std::string host;
  std::uint16_t port = 443;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Over everything from the first call to the last byte read; past it any failure is a time-out.
  std::chrono::milliseconds limit{6000};
  // Reading stops once this many bytes of the answer's body are there.
  std::size_t bodyLimit = 4096;
};

struct HttpsAnswer {
  std::uint32_t status = 0;
  // At most `bodyLimit` bytes.
  std::string body;
};

// The status and body of the first response (a redirect is an answer of its own), or the
// transport failure with its WinHTTP code. Header values, which may hold secrets, never appear in
// an error text.
base::Result<HttpsAnswer> httpsPost(const HttpsPost& request);

}  // namespace platform
