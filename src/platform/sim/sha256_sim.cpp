// The Linux build hashes with OpenSSL: the simulated machine has no hashing of its own to model.

#include <openssl/evp.h>

#include <string>

#include "platform/sha256.h"

namespace platform {
namespace {

base::Error hashFailure(const char* step) {
  return base::Error::message(std::string("SHA-256: ") + step + " fehlgeschlagen");
}

struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

}  // namespace

struct Sha256::State {
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context;
  bool finished = false;
};

Sha256::Sha256(std::unique_ptr<State> state) : state_(std::move(state)) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

base::Result<Sha256> Sha256::create() {
  auto state = std::make_unique<State>();
  state->context.reset(EVP_MD_CTX_new());
  if (!state->context) return hashFailure("EVP_MD_CTX_new");
  if (EVP_DigestInit_ex(state->context.get(), EVP_sha256(), nullptr) != 1) {
    return hashFailure("EVP_DigestInit_ex");
  }
  return Sha256(std::move(state));
}

base::Error Sha256::update(std::span<const std::uint8_t> bytes) {
  if (!state_ || state_->finished) return hashFailure("Hinzufügen nach dem Abschluss");
  if (bytes.empty()) return {};
  if (EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1) {
    return hashFailure("EVP_DigestUpdate");
  }
  return {};
}

base::Error Sha256::update(std::string_view bytes) {
  return update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

base::Result<Sha256Digest> Sha256::finish() {
  if (!state_ || state_->finished) return hashFailure("erneuter Abschluss");
  state_->finished = true;
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) != 1 ||
      length != digest.size()) {
    return hashFailure("EVP_DigestFinal_ex");
  }
  return digest;
}

}  // namespace platform
