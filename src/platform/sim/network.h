#pragma once
// The simulated machine's network: which host names lead where, and which certificates its root
// store trusts. A name leads only to a port on 127.0.0.1, so no test ever reaches past this host;
// a name without a route is not resolved.
//
//   sim::CurrentNetwork network({.routes = {{"server.test", 443, server.port()}},
//                                .trustedRootsPem = server.caPem()});

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct NetworkRoute {
  std::string host;
  std::uint16_t port = 443;
  // The port on 127.0.0.1 that a connection to host and port reaches.
  std::uint16_t loopbackPort = 0;
};

struct NetworkOptions {
  std::vector<NetworkRoute> routes;
  // The root store: PEM certificates; empty trusts nothing.
  std::string trustedRootsPem;
};

// Makes the network current for this scope (nested scopes restore the previous one).
class CurrentNetwork {
 public:
  explicit CurrentNetwork(NetworkOptions options);
  ~CurrentNetwork();
  CurrentNetwork(const CurrentNetwork&) = delete;
  CurrentNetwork& operator=(const CurrentNetwork&) = delete;

 private:
  std::optional<NetworkOptions> previous_;
};

// A copy of the current network; without a scope, a network with no routes.
NetworkOptions currentNetwork();

}  // namespace sim
