#include "program/registry_objects_windows.h"

#include "base/format.h"
#include "platform/registry.h"

namespace program {

base::Error concerning(std::string_view object, base::Error error) {
  if (!error.failed()) return error;
  if (error.kind() != base::Error::Kind::windows && !platform::isUnexpectedValueType(error)) {
    return error;
  }
  return base::errorf("%s: %w", {object, error});
}

std::string keyObject(std::string_view path) {
  return "Registrierungsschlüssel " + std::string(path);
}

std::string valueObject(std::string_view path, std::string_view name) {
  return "Registrierungswert " + std::string(path) + "\\" +
         (name.empty() ? std::string("(Standard)") : std::string(name));
}

}  // namespace program
