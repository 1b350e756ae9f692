// The simulated machine sends for real, through libcurl, but only along the routes of its
// network (to 127.0.0.1) and trusting only its root store, with the rules of the Windows backend:
// https only, TLS 1.2 or later, certificate and host name verified, no redirects, no proxy, one
// time limit over the whole exchange.

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/format.h"
#include "platform/https.h"
#include "platform/sim/calls.h"
#include "platform/sim/network.h"

namespace platform {
namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

bool curlReady() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

const char* windowsText(std::uint32_t code) {
  switch (code) {
    case errorWinHttpTimeout:
      return "The operation timed out";
    case errorWinHttpNameNotResolved:
      return "The server name or address could not be resolved";
    case errorWinHttpCannotConnect:
      return "A connection with the server could not be established";
    case errorWinHttpSecureFailure:
      return "A security error occurred";
    default:
      return "The connection with the server was terminated abnormally";
  }
}

base::Error transportError(std::uint32_t code, const std::string& host, const char* detail) {
  return base::errorf("HTTPS-Anfrage an %s: %w (%s)",
                      {host, base::Error::windows(code, windowsText(code)), detail});
}

std::uint32_t windowsCode(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return errorWinHttpTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
      return errorWinHttpNameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return errorWinHttpCannotConnect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return errorWinHttpSecureFailure;
    default:
      return errorWinHttpConnectionError;
  }
}

struct Reading {
  std::string body;
  std::size_t limit = 0;
  bool full = false;
};

size_t keepBody(char* data, size_t size, size_t count, void* user) {
  auto& reading = *static_cast<Reading*>(user);
  const size_t length = size * count;
  const size_t room = reading.limit - reading.body.size();
  reading.body.append(data, std::min(length, room));
  if (length < room) return length;
  // Enough read: ending the transfer here is the way to stop reading.
  reading.full = true;
  return length == room ? length : 0;
}

std::optional<sim::NetworkRoute> routeOf(const sim::NetworkOptions& network,
                                         const HttpsPost& request) {
  for (const auto& route : network.routes) {
    if (route.host == request.host && route.port == request.port) return route;
  }
  return std::nullopt;
}

}  // namespace

base::Result<HttpsAnswer> httpsPost(const HttpsPost& request) {
  const auto start = std::chrono::steady_clock::now();
  auto entered = sim::enter("WinHttpSendRequest", request.host);
  if (!entered) return base::errorf("HTTPS-Anfrage an %s: %w", {request.host, entered.error()});
  const sim::NetworkOptions network = sim::currentNetwork();
  const auto route = routeOf(network, request);
  if (!route) return transportError(errorWinHttpNameNotResolved, request.host, "keine Route");
  if (!curlReady()) return transportError(errorWinHttpConnectionError, request.host, "libcurl");

  Easy easy(curl_easy_init());
  if (!easy) return transportError(errorWinHttpConnectionError, request.host, "libcurl");
  const std::string authority = request.host + ":" + std::to_string(request.port);
  const std::string url = "https://" + authority + request.path;
  const std::string connectTo = authority + ":127.0.0.1:" + std::to_string(route->loopbackPort);
  HeaderList connectList(curl_slist_append(nullptr, connectTo.c_str()));
  // Without "Expect:" libcurl may wait for a 100 Continue before sending a larger body.
  HeaderList headers(curl_slist_append(nullptr, "Expect:"));
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr)
      return transportError(errorWinHttpConnectionError, request.host, "libcurl");
    headers.release();
    headers.reset(grown);
  }
  curl_blob roots{const_cast<char*>(network.trustedRootsPem.data()), network.trustedRootsPem.size(),
                  CURL_BLOB_COPY};
  Reading reading{{}, request.bodyLimit, false};
  const long limit = static_cast<long>(request.limit.count());

  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connectList.get());
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // Only the machine's root store: the host's own certificate folders stay out.
  curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  if (roots.len > 0) curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &roots);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, limit);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, limit);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_POST, 1L);
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                   static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keepBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reading);

  const CURLcode result = curl_easy_perform(handle);
  const bool late = std::chrono::steady_clock::now() - start >= request.limit;
  const bool stoppedReading = result == CURLE_WRITE_ERROR && reading.full;
  if (result != CURLE_OK && !stoppedReading) {
    const std::uint32_t code = late ? errorWinHttpTimeout : windowsCode(result);
    return transportError(code, request.host, curl_easy_strerror(result));
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return HttpsAnswer{static_cast<std::uint32_t>(status), std::move(reading.body)};
}

}  // namespace platform
