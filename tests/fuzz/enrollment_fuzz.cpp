// The product's "monitor.json" as any file may hold it. A decoded enrollment holds well-formed
// text and survives being written out and read back; a refusal never repeats any of the input,
// which may hold the token.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "program/enrollment_windows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::asText(data, size);
  const auto decoded = program::decodeEnrollment(bytes);
  if (!decoded) {
    const std::string text = decoded.error().text();
    FUZZ_CHECK(text == "Geräteverwaltungszuordnung ist kein lesbares JSON-Objekt" ||
               text == "Geräteverwaltungszuordnung: Endpoint ist kein Text" ||
               text == "Geräteverwaltungszuordnung: Token ist kein Text");
    return 0;
  }
  FUZZ_CHECK(fuzz::wellFormedUtf8(decoded->Endpoint));
  FUZZ_CHECK(fuzz::wellFormedUtf8(decoded->Token));

  const nlohmann::json written{{"Endpoint", decoded->Endpoint}, {"Token", decoded->Token}};
  const auto reread = program::decodeEnrollment(written.dump());
  FUZZ_CHECK(reread.ok());
  FUZZ_CHECK(reread->Endpoint == decoded->Endpoint);
  FUZZ_CHECK(reread->Token == decoded->Token);
  return 0;
}
