#include "program/policy_files_windows.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <set>
#include <vector>

#include "base/unicode.h"

namespace program {
namespace {

using Json = nlohmann::json;

// A first pass over the raw events, before any document is built: the parser itself keeps no call
// stack per level, so the depth is bounded here, and duplicate names are seen here, where the
// document would keep only one of them.
class Screening : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    names_.emplace_back();
    return open();
  }
  bool key(string_t& name) override { return names_.back().insert(base::foldCase(name)).second; }
  bool end_object() override {
    names_.pop_back();
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool open() { return ++depth_ <= policyNestingLimit; }

  int depth_ = 0;
  std::vector<std::set<std::string>> names_;
};

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

std::optional<Json> parseObject(std::string_view bytes) {
  if (bytes.substr(0, byteOrderMark.size()) == byteOrderMark) return std::nullopt;
  Screening screening;
  if (!Json::sax_parse(bytes.begin(), bytes.end(), &screening, Json::input_format_t::json,
                       /*strict=*/true)) {
    return std::nullopt;
  }
  Json document = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  return document;
}

// The member matching `name` ignoring letter case; null when there is none (names are unique).
const Json* member(const Json& object, std::string_view name) {
  for (const auto& item : object.items()) {
    if (base::equalFold(item.key(), name)) return &item.value();
  }
  return nullptr;
}

bool absent(const Json* value) { return value == nullptr || value->is_null(); }

bool readSigned(const Json* value, std::int64_t& field) {
  if (absent(value)) return true;
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return false;
    }
    field = static_cast<std::int64_t>(number);
    return true;
  }
  if (!value->is_number_integer()) return false;
  field = value->get<std::int64_t>();
  return true;
}

bool readUnsigned(const Json* value, std::uint64_t limit, std::uint64_t& field) {
  if (absent(value)) return true;
  if (!value->is_number_unsigned()) return false;
  const auto number = value->get<std::uint64_t>();
  if (number > limit) return false;
  field = number;
  return true;
}

bool readRegValue(const Json& value, RegValue& field) {
  if (value.is_null()) return true;
  if (!value.is_object()) return false;
  if (const Json* exists = member(value, "Exists"); !absent(exists)) {
    if (!exists->is_boolean()) return false;
    field.Exists = exists->get<bool>();
  }
  std::uint64_t kind = 0;
  if (!readUnsigned(member(value, "Kind"), std::numeric_limits<std::uint32_t>::max(), kind)) {
    return false;
  }
  field.Kind = static_cast<std::uint32_t>(kind);
  return readUnsigned(member(value, "Value"), std::numeric_limits<std::uint64_t>::max(),
                      field.Value);
}

bool readValues(const Json* value, PolicyValues& field) {
  if (absent(value)) return true;
  if (!value->is_object()) return false;
  for (const auto& item : value->items()) {
    RegValue entry;
    if (!readRegValue(item.value(), entry)) return false;
    field.emplace(item.key(), entry);
  }
  return true;
}

}  // namespace

std::optional<Snapshot> decodeSnapshot(std::string_view bytes) {
  auto document = parseObject(bytes);
  if (!document) return std::nullopt;
  Snapshot snapshot;
  if (!readSigned(member(*document, "Version"), snapshot.Version)) return std::nullopt;
  if (!readValues(member(*document, "Values"), snapshot.Values)) return std::nullopt;
  return snapshot;
}

std::optional<PolicyState> decodePolicyState(std::string_view bytes) {
  auto document = parseObject(bytes);
  if (!document) return std::nullopt;
  PolicyState state;
  if (!readSigned(member(*document, "Version"), state.Version)) return std::nullopt;
  if (const Json* mode = member(*document, "Mode"); !absent(mode)) {
    if (!mode->is_string()) return std::nullopt;
    state.Mode = mode->get<std::string>();
  }
  if (!readValues(member(*document, "expected_values"), state.Expected)) return std::nullopt;
  return state;
}

}  // namespace program
