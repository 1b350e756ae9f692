#include "program/receipt_windows.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "base/format.h"
#include "base/result.h"
#include "base/unicode.h"
#include "build_settings.h"
#include "platform/https.h"
#include "platform/registry.h"
#include "platform/system_time.h"
#include "program/policy_restore_windows.h"

namespace program {
namespace {

constexpr std::string_view metricsPath = "/monitor/v1/metrics";
constexpr std::string_view receiptPath = "/monitor/v1/self-uninstall";

std::string authority(std::string_view host, std::uint16_t port) {
  std::string text(host);
  if (port != 443) text += ":" + std::to_string(port);
  return text;
}

bool acceptedEndpoint(const ManagementServer& server, const std::string& endpoint) {
  for (const std::string& host : {server.hostAscii, server.host}) {
    const std::string accepted =
        "https://" + authority(host, server.port) + std::string(metricsPath);
    if (endpoint == accepted) return true;
  }
  return false;
}

// The token travels in a header line: a CR, LF, NUL, blank or non-ASCII byte inside it would end
// the line or change what the server reads, so such a token is never sent.
bool tokenFits(const std::string& token) {
  if (token.size() != receiptTokenLength) return false;
  for (const char c : token) {
    if (c < '!' || c > '~') return false;
  }
  return true;
}

// One value of the AU key, read by the same exact-size rules as the policy restore; absent without
// a key or value.
base::Result<RegValue> readPolicyValue(const std::optional<platform::RegistryKey>& key,
                                       std::string_view name) {
  if (!key) return RegValue{};
  auto read = readPolicy(key->ref(), name);
  if (read.error.failed())
    return base::errorf("HKLM\\%s\\%s: %w", {policyKeyPath, name, read.error});
  return read.value;
}

struct PolicyReport {
  std::string source;
  std::string effectiveMode;
};

base::Result<PolicyReport> readPolicyReport() {
  std::optional<platform::RegistryKey> key;
  auto opened =
      platform::openKey(platform::hkeyLocalMachine, policyKeyPath, platform::keyQueryValue);
  if (opened) {
    key = std::move(*opened);
  } else if (!base::isRegistryNotFound(opened.error())) {
    return base::errorf("HKLM\\%s: %w", {policyKeyPath, opened.error()});
  }
  auto noAutoUpdate = readPolicyValue(key, "NoAutoUpdate");
  if (!noAutoUpdate) return noAutoUpdate.error();
  auto auOptions = readPolicyValue(key, "AUOptions");
  if (!auOptions) return auOptions.error();

  PolicyReport report;
  report.source = noAutoUpdate->Exists || auOptions->Exists ? "windows_policy" : "unmanaged";
  if (noAutoUpdate->Exists && noAutoUpdate->Value == 1) {
    report.effectiveMode = "disabled";
  } else if (auOptions->Exists && auOptions->Value == 2) {
    report.effectiveMode = "notify_before_download";
  } else {
    report.effectiveMode = "automatic";
  }
  return report;
}

std::string rfc3339(const platform::UtcTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", time.year, time.month,
                time.day, time.hour, time.minute, time.second);
  return text;
}

std::string receiptBody(const PolicyReport& report, const platform::UtcTime& now) {
  nlohmann::ordered_json body;
  body["confirmed_at"] = rfc3339(now);
  body["conflict"] = false;
  body["effective_mode"] = report.effectiveMode;
  body["managed"] = false;
  body["source"] = report.source;
  return body.dump();
}

// Follows only the outermost object's members; nothing is built, so no depth is a danger.
class AnswerReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool confirmed() const { return isObject_ && ok_ && !wrongType_; }

  bool null() override { return scalar(std::nullopt, true); }
  bool boolean(bool value) override { return scalar(value, false); }
  bool number_integer(number_integer_t) override { return scalar(std::nullopt, false); }
  bool number_unsigned(number_unsigned_t) override { return scalar(std::nullopt, false); }
  bool number_float(number_float_t, const string_t&) override {
    return scalar(std::nullopt, false);
  }
  bool string(string_t&) override { return scalar(std::nullopt, false); }
  bool binary(binary_t&) override { return scalar(std::nullopt, false); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) isObject_ = true;
    return open();
  }
  bool key(string_t& name) override {
    if (depth_ == 1) pendingOk_ = base::equalFold(name, "OK");
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    isObject_ = false;
    return false;
  }

 private:
  // A value directly under the outermost object, for the member just named, or anything else.
  bool scalar(std::optional<bool> value, bool isNull) {
    if (depth_ == 1 && pendingOk_) {
      if (value) {
        ok_ = *value;
      } else if (!isNull) {
        wrongType_ = true;
      }
      pendingOk_ = false;
    }
    return true;
  }
  bool open() {
    if (depth_ == 1 && pendingOk_) {
      wrongType_ = true;
      pendingOk_ = false;
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool isObject_ = false;
  bool pendingOk_ = false;
  bool ok_ = false;
  bool wrongType_ = false;
};

base::Error refused() { return base::Error::message(std::string(receiptRefused)); }
base::Error notConfirmed() { return base::Error::message(std::string(receiptNotConfirmed)); }

}  // namespace

ManagementServer managementServer() {
  return {std::string(settings::managementHost), std::string(settings::managementHostAscii),
          settings::managementPort};
}

base::Error receipt(const std::string& endpoint, const std::string& token) {
  return receiptTo(managementServer(), endpoint, token);
}

base::Error receiptTo(const ManagementServer& server, const std::string& endpoint,
                      const std::string& token) {
  if (endpoint.empty() && token.empty()) return {};
  if (!acceptedEndpoint(server, endpoint) || !tokenFits(token)) return refused();

  auto report = readPolicyReport();
  if (!report) return report.error();

  platform::HttpsPost request;
  request.host = server.hostAscii;
  request.port = server.port;
  request.path = std::string(receiptPath);
  request.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
  request.body = receiptBody(*report, platform::currentUtcTime());
  request.limit = receiptLimit;
  request.bodyLimit = receiptAnswerLimit;

  auto answer = platform::httpsPost(request);
  if (!answer) return base::Error::wrapped(std::string(receiptNoAnswer), {answer.error()});
  if (answer->status != 200 || !receiptConfirmed(answer->body)) return notConfirmed();
  return {};
}

bool receiptConfirmed(std::string_view body) {
  AnswerReader reader;
  const std::string_view first = body.substr(0, receiptAnswerLimit);
  const bool parsed = nlohmann::json::sax_parse(first.begin(), first.end(), &reader,
                                                nlohmann::json::input_format_t::json,
                                                /*strict=*/false);
  return parsed && reader.confirmed();
}

}  // namespace program
