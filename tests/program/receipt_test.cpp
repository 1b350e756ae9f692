// The removal receipt against a real HTTPS server on 127.0.0.1 (tests/support/receipt_server.py),
// reached through libcurl along the simulated machine's network: which enrollments are sent at
// all, what is sent, which answers confirm, and that the token never shows in an error.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/https.h"
#include "platform/registry.h"
#include "platform/sim/machine.h"
#include "platform/sim/network.h"
#include "program/enrollment_windows.h"
#include "program/receipt_windows.h"
#include "program/run_windows.h"
#include "scripted_stages.h"
#include "support/receipt_server.h"
#include "nothing_left_open.h"

namespace {

using program::managementServer;
using program::receiptConfirmed;
using program::receiptTo;

constexpr const char* token = "Tk0123456789abcdefghijklmnopqrstuvwxyzABCDE";
static_assert(std::char_traits<char>::length(token) == 43);
constexpr const char* otherHost = "andere-verwaltung.test";
constexpr const char* policyKey = "HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate\\AU";

std::string metricsAt(const std::string& host) { return "https://" + host + "/monitor/v1/metrics"; }

class Receipt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<test_support::ReceiptServer>(
        std::vector<std::string>{managementServer().hostAscii, otherHost});
  }
  static void TearDownTestSuite() { server_.reset(); }

  // Both names lead to the server, so a followed redirect would be recorded there.
  sim::NetworkOptions network() const {
    return {
        {{managementServer().hostAscii, 443, server_->port()}, {otherHost, 443, server_->port()}},
        server_->caPem()};
  }

  base::Error send(const std::string& endpoint = metricsAt(managementServer().hostAscii),
                   const std::string& sentToken = token) {
    sim::CurrentNetwork scope(network());
    base::Error error = receiptTo(managementServer(), endpoint, sentToken);
    if (error.failed()) {
      EXPECT_EQ(error.text().find(token), std::string::npos) << "the token leaked";
    }
    return error;
  }

  static std::unique_ptr<test_support::ReceiptServer> server_;
  sim::Machine machine;
  sim::CurrentMachine current{machine};
  NothingLeftOpen nothingLeftOpen{machine};
};
std::unique_ptr<test_support::ReceiptServer> Receipt::server_;

TEST_F(Receipt, SendsNothingUnlessTheEnrollmentNamesTheServerWithAFittingToken) {
  const auto server = managementServer();
  const std::string ascii = metricsAt(server.hostAscii);
  std::string upper = server.hostAscii;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string withNul = token;
  withNul[20] = '\0';
  struct Case {
    const char* name;
    std::string endpoint;
    std::string token;
  };
  const std::vector<Case> cases = {
      {"token missing", ascii, ""},
      {"endpoint missing", "", token},
      {"trailing slash", ascii + "/", token},
      {"other path", "https://" + server.hostAscii + "/monitor/v1/metrics2", token},
      {"query", ascii + "?x=1", token},
      {"unencrypted", "http://" + server.hostAscii + "/monitor/v1/metrics", token},
      {"host in capitals", metricsAt(upper), token},
      {"explicit port", "https://" + server.hostAscii + ":443/monitor/v1/metrics", token},
      {"other host", metricsAt(otherHost), token},
      {"42 bytes", ascii, std::string(token).substr(0, 42)},
      {"44 bytes", ascii, std::string(token) + "x"},
      {"blank inside", ascii, std::string(token).replace(10, 1, " ")},
      {"line feed inside", ascii, std::string(token).replace(10, 1, "\n")},
      {"carriage return inside", ascii, std::string(token).replace(10, 1, "\r")},
      {"NUL inside", ascii, withNul},
      {"non-ASCII inside", ascii, std::string(token).replace(10, 2, "\xC3\xA4")},
  };
  for (const auto& c : cases) {
    server_->answer("ok");
    const base::Error error = send(c.endpoint, c.token);
    EXPECT_EQ(error.text(), program::receiptRefused) << c.name;
    EXPECT_TRUE(server_->requests().empty()) << c.name;
  }
  server_->answer("ok");
  EXPECT_FALSE(send("", "").failed()) << "no enrollment, no receipt";
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_EQ(machine.calls("RegOpenKeyExW"), 0U);
}

TEST_F(Receipt, PostsTheBodyWithBothHeadersToTheAsciiHostForEitherEndpointForm) {
  const auto server = managementServer();
  ASSERT_NE(server.host, server.hostAscii) << "the build's host should have two forms";
  for (const std::string& endpoint : {metricsAt(server.hostAscii), metricsAt(server.host)}) {
    server_->answer("ok");
    const auto before = std::time(nullptr);
    EXPECT_FALSE(send(endpoint).failed()) << endpoint;
    const auto after = std::time(nullptr);
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 1U) << endpoint;
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/monitor/v1/self-uninstall");
    EXPECT_EQ(request.header("Host"), std::vector<std::string>{server.hostAscii});
    EXPECT_EQ(request.header("Authorization"),
              std::vector<std::string>{std::string("Bearer ") + token});
    EXPECT_EQ(request.header("Content-Type"), std::vector<std::string>{"application/json"});

    const auto body = nlohmann::ordered_json::parse(request.body);
    EXPECT_EQ(body.dump(), request.body) << "compact, nothing else";
    std::vector<std::string> names;
    for (const auto& member : body.items()) names.push_back(member.key());
    EXPECT_EQ(names, (std::vector<std::string>{"confirmed_at", "conflict", "effective_mode",
                                               "managed", "source"}));
    EXPECT_EQ(body["conflict"], false);
    EXPECT_EQ(body["managed"], false);
    std::tm parsed{};
    const std::string stamp = body["confirmed_at"];
    ASSERT_EQ(stamp.size(), 20U) << stamp;
    ASSERT_NE(strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parsed), nullptr) << stamp;
    const auto sent = timegm(&parsed);
    EXPECT_GE(sent, before);
    EXPECT_LE(sent, after);
  }
}

TEST_F(Receipt, ReportsTheUpdatePolicyFromTheAuKey) {
  struct Case {
    const char* name;
    std::function<void(sim::RegistryEditor&)> setUp;
    const char* source;
    const char* mode;
  };
  const std::vector<Case> cases = {
      {"no key", [](auto&) {}, "unmanaged", "automatic"},
      {"key without values", [](auto& r) { r.createKey(policyKey); }, "unmanaged", "automatic"},
      {"disabled wins over notify",
       [](auto& r) {
         r.setDword(policyKey, "NoAutoUpdate", 1);
         r.setDword(policyKey, "AUOptions", 2);
       },
       "windows_policy", "disabled"},
      {"updates on",
       [](auto& r) {
         r.setDword(policyKey, "NoAutoUpdate", 0);
         r.setDword(policyKey, "AUOptions", 4);
       },
       "windows_policy", "automatic"},
      {"notify only", [](auto& r) { r.setDword(policyKey, "AUOptions", 2); }, "windows_policy",
       "notify_before_download"},
      {"disabled as QWORD", [](auto& r) { r.setQword(policyKey, "NoAutoUpdate", 1); },
       "windows_policy", "disabled"},
      {"2 in NoAutoUpdate is no mode", [](auto& r) { r.setDword(policyKey, "NoAutoUpdate", 2); },
       "windows_policy", "automatic"},
  };
  for (const auto& c : cases) {
    sim::Machine fresh;
    sim::CurrentMachine scope(fresh);
    NothingLeftOpen freshLeftOpen{fresh};
    auto registry = fresh.registry();
    c.setUp(registry);
    server_->answer("ok");
    EXPECT_FALSE(send().failed()) << c.name;
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 1U) << c.name;
    const auto body = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(body["source"], c.source) << c.name;
    EXPECT_EQ(body["effective_mode"], c.mode) << c.name;
    EXPECT_EQ(fresh.registry().openKeys(), 0U) << c.name << ": the key is closed";
  }
}

TEST_F(Receipt, RegistryFailuresAreReturnedAndNothingIsSent) {
  struct Case {
    const char* name;
    std::function<void(sim::Machine&)> setUp;
    std::uint32_t code;
  };
  const std::vector<Case> cases = {
      {"AUOptions as text", [](auto& m) { m.registry().setString(policyKey, "AUOptions", "2"); },
       0},
      {"DWORD of 3 bytes",
       [](auto& m) {
         m.registry().setValue(policyKey, "NoAutoUpdate", platform::regDword, std::string(3, '\1'));
       },
       0},
      {"key not readable",
       [](auto& m) { m.fail("RegOpenKeyExW", 5, sim::When::always(), policyKey); }, 5},
      {"value not readable",
       [](auto& m) {
         m.registry().createKey(policyKey);
         m.fail("RegQueryValueExW", 5, sim::When::always(), std::string(policyKey) + "\\AUOptions");
       },
       5},
  };
  for (const auto& c : cases) {
    sim::Machine fresh;
    sim::CurrentMachine scope(fresh);
    NothingLeftOpen freshLeftOpen{fresh};
    c.setUp(fresh);
    server_->answer("ok");
    const base::Error error = send();
    ASSERT_TRUE(error.failed()) << c.name;
    if (c.code != 0) {
      EXPECT_TRUE(base::hasWindowsCode(error, c.code)) << c.name << ": " << error.text();
    } else {
      EXPECT_NE(error.text().find("HKLM\\SOFTWARE\\Policies"), std::string::npos) << error.text();
    }
    EXPECT_TRUE(server_->requests().empty()) << c.name;
    EXPECT_EQ(fresh.registry().openKeys(), 0U) << c.name;
  }
  sim::Machine fresh;
  sim::CurrentMachine scope(fresh);
  NothingLeftOpen freshLeftOpen{fresh};
  fresh.registry().setString(policyKey, "AUOptions", "2");
  EXPECT_TRUE(platform::isUnexpectedValueType(send().children()[0]));
}

TEST_F(Receipt, OnlyStatus200WithOkTrueConfirmsAndEveryTransportFailureIsNoAnswer) {
  struct Case {
    const char* mode;
    std::string_view error;  // empty: confirmed
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {"ok", "", 1},
      {"ok-mixed-case", "", 1},
      {"ok-false", program::receiptNotConfirmed, 1},
      {"no-member", program::receiptNotConfirmed, 1},
      {"empty", program::receiptNotConfirmed, 1},
      {"not-json", program::receiptNotConfirmed, 1},
      {"white-space", program::receiptNotConfirmed, 1},
      {"status-201", program::receiptNotConfirmed, 1},
      {"redirect", program::receiptNotConfirmed, 1},
      {"drop", program::receiptNoAnswer, 1},
      {"wrong-name", program::receiptNoAnswer, 0},
      {"self-signed", program::receiptNoAnswer, 0},
  };
  for (const auto& c : cases) {
    server_->answer(c.mode);
    const base::Error error = send();
    EXPECT_EQ(error.text(), c.error) << c.mode;
    const auto requests = server_->requests();
    EXPECT_EQ(requests.size(), c.requests) << c.mode << ": one attempt only";
    for (const auto& request : requests) {
      EXPECT_EQ(request.path, "/monitor/v1/self-uninstall") << c.mode << ": redirect followed";
      EXPECT_EQ(request.header("Host"), std::vector<std::string>{managementServer().hostAscii});
    }
  }
}

TEST_F(Receipt, AStallingServerIsNoAnswerWithinTheLimit) {
  server_->answer("stall");
  const auto start = std::chrono::steady_clock::now();
  const base::Error error = send();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(error.text(), program::receiptNoAnswer);
  ASSERT_FALSE(error.children().empty());
  EXPECT_TRUE(base::hasWindowsCode(error, platform::errorWinHttpTimeout))
      << error.children()[0].text();
  EXPECT_GE(elapsed, std::chrono::milliseconds(5900));
  EXPECT_LT(elapsed, std::chrono::milliseconds(6500));
  EXPECT_EQ(server_->requests().size(), 1U);
}

TEST_F(Receipt, ANameWithoutRouteOrAFailedSendIsNoAnswer) {
  server_->answer("ok");
  {
    sim::CurrentNetwork nowhere({});
    const base::Error error =
        receiptTo(managementServer(), metricsAt(managementServer().hostAscii), token);
    EXPECT_EQ(error.text(), program::receiptNoAnswer);
    EXPECT_TRUE(base::hasWindowsCode(error, platform::errorWinHttpNameNotResolved));
  }
  machine.fail("WinHttpSendRequest", platform::errorWinHttpCannotConnect);
  const base::Error error = send();
  EXPECT_EQ(error.text(), program::receiptNoAnswer);
  EXPECT_TRUE(base::hasWindowsCode(error, platform::errorWinHttpCannotConnect));
  EXPECT_TRUE(server_->requests().empty());
}

// The sequence with every local stage succeeding, the product's "monitor.json" decoded for real
// and the real receipt: the exit code follows the server's answer, and whatever the server does,
// the token is in none of the worker's output.
TEST_F(Receipt, TheRunEndsWithZeroOnlyWhenTheServerConfirmsAndNeverPrintsTheToken) {
  struct Case {
    const char* mode;
    std::uint32_t exitCode;
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {"ok", 0, 1}, {"ok-false", 3, 1}, {"drop", 3, 1}, {"self-signed", 3, 0}};
  const std::string monitor = std::string(R"({"Endpoint":")") + metricsAt(managementServer().host) +
                              R"(","Token":")" + token + R"("})";
  sim::CurrentNetwork scope(network());
  for (const auto& c : cases) {
    testing_support::ScriptedStages scripted;
    scripted.setEnrollmentBytes(monitor);
    program::Stages stages = scripted.stages();
    stages.decodeEnrollment = [](const std::string& bytes) {
      return program::decodeEnrollment(bytes);
    };
    stages.receipt = [](const std::string& endpoint, const std::string& sentToken) {
      return receiptTo(managementServer(), endpoint, sentToken);
    };
    const program::Timings timings{.scriptDeadline = std::chrono::seconds(1),
                                   .removalPause = std::chrono::milliseconds(1)};
    sim::Machine worker;
    sim::CurrentMachine workerScope(worker);
    NothingLeftOpen workerLeftOpen{worker};
    constexpr const char* image = "C:\\Users\\Benutzer\\Downloads\\worker.exe";
    worker.registerProgram(
        image, [&](const std::vector<std::string>&) { return program::run(stages, timings); });
    server_->answer(c.mode);
    auto ran = worker.run({.imagePath = image, .token = {.elevated = true}, .console = false});
    ASSERT_TRUE(ran) << ran.error().text();
    EXPECT_EQ(*ran->exitCode, c.exitCode) << c.mode;
    EXPECT_EQ(ran->transcript().find(token), std::string::npos) << c.mode;
    EXPECT_EQ(server_->requests().size(), c.requests) << c.mode << ": one attempt";
  }
}

TEST(ReceiptAnswer, ConfirmedOnlyByAnOuterOkMemberThatIsTrue) {
  struct Case {
    const char* name;
    std::string body;
    bool confirmed;
  };
  const std::vector<Case> cases = {
      {"lower case", R"({"ok":true})", true},
      {"upper case", R"({"OK":true})", true},
      {"mixed case among others", R"({"id":7,"oK":true,"x":[1,{"ok":false}]})", true},
      {"folded letter", "{\"o\\u212A\":true}", true},
      {"false", R"({"ok":false})", false},
      {"text", R"({"ok":"true"})", false},
      {"number", R"({"ok":1})", false},
      {"null", R"({"ok":null})", false},
      {"last of several wins", R"({"ok":true,"OK":false})", false},
      {"last of several wins, true", R"({"OK":false,"ok":true})", true},
      {"a wrong type stays wrong", R"({"ok":1,"OK":true})", false},
      {"nested only", R"({"inner":{"ok":true}})", false},
      {"array", R"([{"ok":true}])", false},
      {"bare true", "true", false},
      {"cut off", R"({"ok":true)", false},
      {"malformed", R"({"ok":tru})", false},
      {"first value counts", R"({"ok":true} {"ok":false} trailing)", true},
      {"value ends within 4096 bytes", std::string(4085, ' ') + R"({"ok":true})", true},
      {"value ends past 4096 bytes", std::string(4086, ' ') + R"({"ok":true})", false},
      {"deep nesting",
       R"({"x":)" + std::string(2000, '[') + std::string(2000, ']') + R"(,"ok":true})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(receiptConfirmed(c.body), c.confirmed) << c.name;
}

}  // namespace
