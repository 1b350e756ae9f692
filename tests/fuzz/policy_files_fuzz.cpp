// The policy backup and state files as any writer may have left them. Both decoders must agree
// with the rules worked out here on a document-building reading (its events give the depth and the
// member names that occur twice, which the document itself would merge): a file is refused
// exactly when the rules refuse it, and otherwise gives the fields written in it. A decoded file
// written out again, with its member names in other letter case, reads back the same; with a
// byte-order mark or anything after it, it is refused.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "fuzz/check.h"
#include "program/policy_files_windows.h"

namespace {

using Json = nlohmann::json;
using program::PolicyState;
using program::PolicyValues;
using program::RegValue;
using program::Snapshot;

// The single JSON object of the file, or nothing when the file breaks a rule of its syntax.
std::optional<Json> document(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  bool withinRules = true;
  std::vector<std::set<std::string>> names;
  const Json::parser_callback_t screen = [&](int depth, Json::parse_event_t event, Json& parsed) {
    using Event = Json::parse_event_t;
    if (event == Event::object_start || event == Event::array_start) {
      // `depth` counts the enclosing levels; this one is the next.
      if (depth + 1 > program::policyNestingLimit) withinRules = false;
      if (event == Event::object_start) names.emplace_back();
    } else if (event == Event::object_end) {
      names.pop_back();
    } else if (event == Event::key) {
      if (!names.back().insert(base::foldCase(parsed.get<std::string>())).second) {
        withinRules = false;
      }
    }
    return true;
  };
  Json parsed = Json::parse(bytes.begin(), bytes.end(), screen, /*allow_exceptions=*/false);
  if (!withinRules || parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

// The member named `name` in any letter case, or null; names are unique by then.
const Json* named(const Json& object, std::string_view name) {
  for (const auto& [key, value] : object.items()) {
    if (base::equalFold(key, name)) return &value;
  }
  return nullptr;
}

bool zero(const Json* value) { return value == nullptr || value->is_null(); }

// A JSON integer read into a field of type T; refused when it is no integer or out of range.
template <typename T>
bool integer(const Json* value, T& field) {
  if (zero(value)) return true;
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    field = static_cast<T>(number);
    return true;
  }
  if (!value->is_number_integer() || !std::numeric_limits<T>::is_signed) return false;
  field = static_cast<T>(value->get<std::int64_t>());
  return true;
}

bool values(const Json* value, PolicyValues& field) {
  if (zero(value)) return true;
  if (!value->is_object()) return false;
  for (const auto& [name, entry] : value->items()) {
    RegValue read;
    if (!entry.is_null()) {
      if (!entry.is_object()) return false;
      const Json* exists = named(entry, "Exists");
      if (!zero(exists)) {
        if (!exists->is_boolean()) return false;
        read.Exists = exists->get<bool>();
      }
      if (!integer(named(entry, "Kind"), read.Kind)) return false;
      if (!integer(named(entry, "Value"), read.Value)) return false;
    }
    field[name] = read;
  }
  return true;
}

std::optional<Snapshot> expectedSnapshot(std::string_view bytes) {
  const auto file = document(bytes);
  if (!file) return std::nullopt;
  Snapshot snapshot;
  if (!integer(named(*file, "Version"), snapshot.Version)) return std::nullopt;
  if (!values(named(*file, "Values"), snapshot.Values)) return std::nullopt;
  return snapshot;
}

std::optional<PolicyState> expectedState(std::string_view bytes) {
  const auto file = document(bytes);
  if (!file) return std::nullopt;
  PolicyState state;
  if (!integer(named(*file, "Version"), state.Version)) return std::nullopt;
  if (const Json* mode = named(*file, "Mode"); !zero(mode)) {
    if (!mode->is_string()) return std::nullopt;
    state.Mode = mode->get<std::string>();
  }
  if (!values(named(*file, "expected_values"), state.Expected)) return std::nullopt;
  return state;
}

Json written(const PolicyValues& values) {
  Json object = Json::object();
  for (const auto& [name, value] : values) {
    object[name] = {{"exists", value.Exists}, {"KIND", value.Kind}, {"vAlUe", value.Value}};
  }
  return object;
}

bool same(const Snapshot& a, const Snapshot& b) {
  return a.Version == b.Version && a.Values == b.Values;
}

bool same(const PolicyState& a, const PolicyState& b) {
  return a.Version == b.Version && a.Mode == b.Mode && a.Expected == b.Expected;
}

// What was decoded, written again, reads back the same; spoilt around its object, it is refused.
template <typename Record, typename Decode>
void writtenReadsBack(const Record& record, const std::string& text, Decode decode) {
  const auto reread = decode(text);
  FUZZ_CHECK(reread.has_value() && same(*reread, record));
  FUZZ_CHECK(!decode("\xEF\xBB\xBF" + text));
  FUZZ_CHECK(!decode(text + " 0"));
}

void snapshotFollowsTheRules(std::string_view bytes) {
  const auto decoded = program::decodeSnapshot(bytes);
  const auto expected = expectedSnapshot(bytes);
  FUZZ_CHECK(decoded.has_value() == expected.has_value());
  if (!decoded) return;
  FUZZ_CHECK(same(*decoded, *expected));
  const Json file = {{"version", decoded->Version}, {"VALUES", written(decoded->Values)}};
  writtenReadsBack(*decoded, file.dump(), program::decodeSnapshot);
}

void stateFollowsTheRules(std::string_view bytes) {
  const auto decoded = program::decodePolicyState(bytes);
  const auto expected = expectedState(bytes);
  FUZZ_CHECK(decoded.has_value() == expected.has_value());
  if (!decoded) return;
  FUZZ_CHECK(same(*decoded, *expected));
  const Json file = {{"VERSION", decoded->Version},
                     {"mode", decoded->Mode},
                     {"Expected_Values", written(decoded->Expected)}};
  writtenReadsBack(*decoded, file.dump(2), program::decodePolicyState);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::asText(data, size);
  snapshotFollowsTheRules(bytes);
  stateFollowsTheRules(bytes);
  return 0;
}
