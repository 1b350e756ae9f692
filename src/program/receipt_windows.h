#pragma once
// The removal receipt: after a complete removal, the device-management server is told that the
// product has left this device and which Windows Update policy is now in effect, and its
// confirmation is awaited. The bearer token goes only to the receipt address built into the
// program, and never into any error text.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace program {

struct ManagementServer {
  // The host name in its Unicode form (UTF-8) and in its IDNA form.
  std::string host;
  std::string hostAscii;
  std::uint16_t port = 443;
};

// The server of the build settings.
ManagementServer managementServer();

inline constexpr std::chrono::milliseconds receiptLimit{6000};
inline constexpr std::size_t receiptAnswerLimit = 4096;
inline constexpr std::size_t receiptTokenLength = 43;

inline constexpr std::string_view receiptRefused =
    "Verwaltungszuordnung konnte nicht bestätigt werden";
inline constexpr std::string_view receiptNoAnswer = "keine Bestätigung der Geräteverwaltung";
inline constexpr std::string_view receiptNotConfirmed =
    "Geräteverwaltung hat den Empfang nicht bestätigt";

// No error when there is no enrollment (both fields empty) or the server confirmed the receipt.
base::Error receipt(const std::string& endpoint, const std::string& token);
base::Error receiptTo(const ManagementServer& server, const std::string& endpoint,
                      const std::string& token);

// Whether the first JSON value of `body` is an object whose member "OK" (letter case ignored;
// of several, the last) is true.
bool receiptConfirmed(std::string_view body);

}  // namespace program
