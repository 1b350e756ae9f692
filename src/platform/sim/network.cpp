#include "platform/sim/network.h"

#include <mutex>
#include <utility>

namespace sim {
namespace {

struct NetworkSlot {
  std::mutex mutex;
  std::optional<NetworkOptions> current;
};

NetworkSlot& slot() {
  static NetworkSlot instance;
  return instance;
}

}  // namespace

CurrentNetwork::CurrentNetwork(NetworkOptions options) {
  std::lock_guard lock(slot().mutex);
  previous_ = std::exchange(slot().current, std::move(options));
}

CurrentNetwork::~CurrentNetwork() {
  std::lock_guard lock(slot().mutex);
  slot().current = std::move(previous_);
}

NetworkOptions currentNetwork() {
  std::lock_guard lock(slot().mutex);
  return slot().current.value_or(NetworkOptions{});
}

}  // namespace sim
