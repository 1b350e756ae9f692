// WinHTTP, bound from the system directory when a receipt is sent, in synchronous mode. WinHTTP
// has no limit over a whole exchange and a closed handle does not interrupt a waiting call, so
// before every call each phase's time-out is set to the time left; any failure once the time is
// up counts as a time-out, whatever code it came with. Phase time-outs still add up where one
// call spans several phases (Wine's WinHttpSendRequest also waits for the response: 6.5 to 7 s
// measured against a stalling server), so the exchange runs on a thread of its own and the caller
// stops waiting at the deadline; the thread then ends by its own time-outs.

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/format.h"
#include "platform/https.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

struct WinHttp {
  win32::SystemLibrary library{L"winhttp.dll"};
  decltype(&::WinHttpOpen) open = nullptr;
  decltype(&::WinHttpConnect) connect = nullptr;
  decltype(&::WinHttpOpenRequest) openRequest = nullptr;
  decltype(&::WinHttpSetOption) setOption = nullptr;
  decltype(&::WinHttpSetTimeouts) setTimeouts = nullptr;
  decltype(&::WinHttpSendRequest) sendRequest = nullptr;
  decltype(&::WinHttpReceiveResponse) receiveResponse = nullptr;
  decltype(&::WinHttpQueryHeaders) queryHeaders = nullptr;
  decltype(&::WinHttpReadData) readData = nullptr;
  decltype(&::WinHttpCloseHandle) closeHandle = nullptr;
  decltype(&::WinHttpGetIEProxyConfigForCurrentUser) userProxyConfig = nullptr;

  base::Error bindAll() {
    for (base::Error error :
         {library.bind("WinHttpOpen", open), library.bind("WinHttpConnect", connect),
          library.bind("WinHttpOpenRequest", openRequest),
          library.bind("WinHttpSetOption", setOption),
          library.bind("WinHttpSetTimeouts", setTimeouts),
          library.bind("WinHttpSendRequest", sendRequest),
          library.bind("WinHttpReceiveResponse", receiveResponse),
          library.bind("WinHttpQueryHeaders", queryHeaders),
          library.bind("WinHttpReadData", readData),
          library.bind("WinHttpCloseHandle", closeHandle),
          library.bind("WinHttpGetIEProxyConfigForCurrentUser", userProxyConfig)}) {
      if (error.failed()) return error;
    }
    return {};
  }
};

class Internet {
 public:
  Internet(const WinHttp& api, HINTERNET handle) : api_(api), handle_(handle) {}
  ~Internet() {
    if (handle_ != nullptr) api_.closeHandle(handle_);
  }
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  const WinHttp& api_;
  HINTERNET handle_;
};

// Strings that WinHttpGetIEProxyConfigForCurrentUser hands over, freed with GlobalFree.
class UserProxyConfig {
 public:
  UserProxyConfig() = default;
  ~UserProxyConfig() {
    for (LPWSTR text : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass}) {
      if (text != nullptr) GlobalFree(text);
    }
  }
  UserProxyConfig(const UserProxyConfig&) = delete;
  UserProxyConfig& operator=(const UserProxyConfig&) = delete;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
};

class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit) : end_(Clock::now() + limit) {}
  bool passed() const { return Clock::now() >= end_; }
  Clock::time_point end() const { return end_; }
  // At least 1 ms: 0 would mean "no limit" to WinHTTP.
  int left() const {
    const auto rest = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(rest, 1, 0x7fffffff));
  }

 private:
  Clock::time_point end_;
};

// WinHTTP's codes carry their texts in winhttp.dll, not in the system's message table.
base::Error winHttpError(DWORD code) {
  HMODULE module = GetModuleHandleW(L"winhttp.dll");
  wchar_t* buffer = nullptr;
  const DWORD length =
      module == nullptr
          ? 0
          : FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return windowsError(code);
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.remove_suffix(1);
  std::string converted = win32::fromWide(text);
  LocalFree(buffer);
  return base::Error::windows(code, std::move(converted));
}

class Exchange {
 public:
  Exchange(const WinHttp& api, const HttpsPost& request, const Deadline& deadline)
      : api_(api), request_(request), deadline_(deadline) {}

  // The failure of `call`, which just returned false or null; a time-out once the time is up.
  base::Error failed(const char* call) const {
    const DWORD last = GetLastError();
    const DWORD code = deadline_.passed() ? errorWinHttpTimeout : last;
    return base::errorf("HTTPS-Anfrage an %s: %s: %w", {request_.host, call, winHttpError(code)});
  }
  base::Error timedOut(const char* call) const {
    return base::errorf("HTTPS-Anfrage an %s: %s: %w",
                        {request_.host, call, winHttpError(errorWinHttpTimeout)});
  }

  // Every phase, and the wait for the response, gets the time that is left.
  base::Error limitNext(HINTERNET handle, const char* call) const {
    if (deadline_.passed()) return timedOut(call);
    const int left = deadline_.left();
    if (!api_.setTimeouts(handle, left, left, left, left)) return failed("WinHttpSetTimeouts");
    DWORD wait = static_cast<DWORD>(left);
    if (!api_.setOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait)) {
      return failed("WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT");
    }
    return {};
  }

  base::Result<HttpsAnswer> run() {
    Internet session(api_, openSession());
    if (!session) return failed("WinHttpOpen");
    if (base::Error error = requestTls12(session.get()); error.failed()) return error;
    auto host = win32::toWide(request_.host);
    auto path = win32::toWide(request_.path);
    auto headers = win32::toWide(headerLines());
    if (!host || !path || !headers) {
      return base::errorf("HTTPS-Anfrage an %s: Adresse oder Kopfzeilen nicht darstellbar",
                          {request_.host});
    }
    Internet connection(api_, api_.connect(session.get(), host->c_str(), request_.port, 0));
    if (!connection) return failed("WinHttpConnect");
    Internet call(api_, api_.openRequest(connection.get(), L"POST", path->c_str(), nullptr,
                                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         WINHTTP_FLAG_SECURE));
    if (!call) return failed("WinHttpOpenRequest");
    // The default follows redirects and carries the added headers, the token, along.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!api_.setOption(call.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never)) {
      return failed("WINHTTP_OPTION_REDIRECT_POLICY");
    }

    if (base::Error error = limitNext(call.get(), "WinHttpSendRequest"); error.failed())
      return error;
    const auto length = static_cast<DWORD>(request_.body.size());
    if (!api_.sendRequest(call.get(), headers->c_str(), static_cast<DWORD>(-1),
                          const_cast<char*>(request_.body.data()), length, length, 0)) {
      return failed("WinHttpSendRequest");
    }
    if (base::Error error = limitNext(call.get(), "WinHttpReceiveResponse"); error.failed())
      return error;
    if (!api_.receiveResponse(call.get(), nullptr) || deadline_.passed()) {
      return failed("WinHttpReceiveResponse");
    }
    HttpsAnswer answer;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!api_.queryHeaders(call.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return failed("WinHttpQueryHeaders");
    }
    answer.status = status;
    if (base::Error error = readBody(call.get(), answer.body); error.failed()) return error;
    return answer;
  }

 private:
  // The automatic proxy where WinHTTP has it (Windows 8.1 on); before, the user's static proxy
  // without auto-discovery, which could outlast the limit.
  HINTERNET openSession() const {
    const std::wstring agent = L"Ostrel-Dizuza-Davev-Entfernung";
    HINTERNET session = api_.open(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (session != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return session;
    UserProxyConfig user;
    if (api_.userProxyConfig(&user.config) && user.config.lpszProxy != nullptr) {
      return api_.open(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, user.config.lpszProxy,
                       user.config.lpszProxyBypass != nullptr ? user.config.lpszProxyBypass
                                                              : WINHTTP_NO_PROXY_BYPASS,
                       0);
    }
    return api_.open(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                     WINHTTP_NO_PROXY_BYPASS, 0);
  }

  // Windows 7 offers only TLS 1.0 unless asked; TLS 1.3 is known from Windows 11 on. A refusal
  // of TLS 1.2 ends the exchange: no older protocol is ever accepted instead.
  base::Error requestTls12(HINTERNET session) const {
    DWORD both = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (api_.setOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &both, sizeof both)) return {};
    DWORD only12 = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    if (api_.setOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &only12, sizeof only12)) {
      return {};
    }
    return base::errorf("HTTPS-Anfrage an %s: TLS 1.2 kann nicht angefordert werden: %w",
                        {request_.host, winHttpError(GetLastError())});
  }

  std::string headerLines() const {
    std::string lines;
    for (const auto& [name, value] : request_.headers) lines += name + ": " + value + "\r\n";
    return lines;
  }

  base::Error readBody(HINTERNET call, std::string& body) const {
    char buffer[4096];
    while (body.size() < request_.bodyLimit) {
      if (base::Error error = limitNext(call, "WinHttpReadData"); error.failed()) return error;
      const DWORD wanted =
          static_cast<DWORD>(std::min(sizeof buffer, request_.bodyLimit - body.size()));
      DWORD read = 0;
      if (!api_.readData(call, buffer, wanted, &read) || deadline_.passed()) {
        return failed("WinHttpReadData");
      }
      if (read == 0) break;
      body.append(buffer, read);
    }
    return {};
  }

  const WinHttp& api_;
  const HttpsPost& request_;
  const Deadline& deadline_;
};

// What the exchange's thread and the waiting caller share; the last of the two frees it.
struct Shared {
  Shared(const HttpsPost& post) : request(post), deadline(post.limit) {}
  const HttpsPost request;
  // Loading winhttp.dll and what it needs can take a good part of a second: it counts.
  const Deadline deadline;
  std::mutex mutex;
  std::condition_variable finished;
  std::optional<base::Result<HttpsAnswer>> result;
};

base::Result<HttpsAnswer> exchange(const Shared& shared) {
  WinHttp api;
  if (base::Error error = api.bindAll(); error.failed()) {
    return base::errorf("HTTPS-Anfrage an %s: winhttp.dll: %w", {shared.request.host, error});
  }
  Exchange exchange(api, shared.request, shared.deadline);
  return exchange.run();
}

DWORD WINAPI exchangeThread(void* parameter) {
  const std::unique_ptr<std::shared_ptr<Shared>> owner(
      static_cast<std::shared_ptr<Shared>*>(parameter));
  Shared& shared = **owner;
  auto result = exchange(shared);
  {
    std::lock_guard lock(shared.mutex);
    shared.result.emplace(std::move(result));
  }
  shared.finished.notify_all();
  return 0;
}

}  // namespace

base::Result<HttpsAnswer> httpsPost(const HttpsPost& request) {
  auto shared = std::make_shared<Shared>(request);
  auto threadOwner = std::make_unique<std::shared_ptr<Shared>>(shared);
  HANDLE thread = CreateThread(nullptr, 0, exchangeThread, threadOwner.get(), 0, nullptr);
  if (thread == nullptr) {
    return base::errorf("HTTPS-Anfrage an %s: CreateThread: %w",
                        {request.host, win32::lastError()});
  }
  threadOwner.release();
  // Nobody waits for the thread's end; it holds its share of the state until then.
  CloseHandle(thread);
  std::unique_lock lock(shared->mutex);
  if (!shared->finished.wait_until(lock, shared->deadline.end(),
                                   [&] { return shared->result.has_value(); })) {
    return base::errorf("HTTPS-Anfrage an %s: %w",
                        {request.host, winHttpError(errorWinHttpTimeout)});
  }
  return std::move(*shared->result);
}

}  // namespace platform
