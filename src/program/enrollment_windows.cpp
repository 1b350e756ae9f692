#include "program/enrollment_windows.h"

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/unicode.h"

namespace program {
namespace {

// Ordered, so that members are matched in the order written: of several naming one field in
// different letter case, the last one wins.
using Json = nlohmann::ordered_json;

base::Error undecodable() {
  return base::Error::message("Geräteverwaltungszuordnung ist kein lesbares JSON-Objekt");
}

std::string* fieldNamed(Enrollment& enrollment, std::string_view member) {
  if (base::equalFold(member, "Endpoint")) return &enrollment.Endpoint;
  if (base::equalFold(member, "Token")) return &enrollment.Token;
  return nullptr;
}

}  // namespace

base::Result<Enrollment> decodeEnrollment(std::string_view bytes) {
  // Copying, comparing and printing a document recurse once per level, so a deeply nested one is
  // never built: the parser drops anything below the limit, and the whole file is refused.
  bool tooDeep = false;
  auto limitNesting = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && depth >= enrollmentNestingLimit) {
      tooDeep = true;
      return false;
    }
    return true;
  };
  const Json document =
      Json::parse(bytes.begin(), bytes.end(), limitNesting, /*allow_exceptions=*/false);
  if (document.is_discarded() || tooDeep || !document.is_object()) return undecodable();

  Enrollment enrollment;
  for (const auto& member : document.items()) {
    std::string* field = fieldNamed(enrollment, member.key());
    const Json& value = member.value();
    if (field == nullptr) continue;
    // Names the field, never its content: the content may be the token.
    if (!value.is_string()) {
      return base::errorf("Geräteverwaltungszuordnung: %s ist kein Text",
                          {field == &enrollment.Token ? "Token" : "Endpoint"});
    }
    *field = value.get_ref<const std::string&>();
  }
  return enrollment;
}

}  // namespace program
