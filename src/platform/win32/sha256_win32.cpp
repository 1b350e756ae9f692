#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

#include <algorithm>
#include <vector>

#include "platform/sha256.h"
#include "platform/win32/system_library.h"
#include "platform/win32/windows_error.h"

namespace platform {
namespace {

// bcrypt.dll is no KnownDLL: imported, it would be searched for beside the program first.
struct Bcrypt {
  decltype(&BCryptOpenAlgorithmProvider) openAlgorithmProvider = nullptr;
  decltype(&BCryptCloseAlgorithmProvider) closeAlgorithmProvider = nullptr;
  decltype(&BCryptGetProperty) getProperty = nullptr;
  decltype(&BCryptCreateHash) createHash = nullptr;
  decltype(&BCryptHashData) hashData = nullptr;
  decltype(&BCryptFinishHash) finishHash = nullptr;
  decltype(&BCryptDestroyHash) destroyHash = nullptr;

  base::Error bind(const win32::SystemLibrary& library) {
    for (auto error :
         {library.bind("BCryptOpenAlgorithmProvider", openAlgorithmProvider),
          library.bind("BCryptCloseAlgorithmProvider", closeAlgorithmProvider),
          library.bind("BCryptGetProperty", getProperty),
          library.bind("BCryptCreateHash", createHash), library.bind("BCryptHashData", hashData),
          library.bind("BCryptFinishHash", finishHash),
          library.bind("BCryptDestroyHash", destroyHash)}) {
      if (error.failed()) return error;
    }
    return {};
  }
};

struct ProviderCloser {
  decltype(&BCryptCloseAlgorithmProvider) close = nullptr;
  void operator()(void* provider) const noexcept { close(provider, 0); }
};
struct HashDestroyer {
  decltype(&BCryptDestroyHash) destroy = nullptr;
  void operator()(void* hash) const noexcept { destroy(hash); }
};

}  // namespace

// The hash object lives in memory of ours: Windows 7 cannot allocate it itself. The library is
// declared first so that it is freed after the provider and the hash.
struct Sha256::State {
  win32::SystemLibrary library{L"bcrypt.dll"};
  Bcrypt bcrypt;
  std::unique_ptr<void, ProviderCloser> provider;
  std::vector<UCHAR> object;
  std::unique_ptr<void, HashDestroyer> hash;
  bool finished = false;
};

Sha256::Sha256(std::unique_ptr<State> state) : state_(std::move(state)) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

base::Result<Sha256> Sha256::create() {
  auto state = std::make_unique<State>();
  const Bcrypt& bcrypt = state->bcrypt;
  if (auto error = state->bcrypt.bind(state->library); error.failed()) return error;
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (auto error = win32::fromNtStatus(
          bcrypt.openAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
      error.failed()) {
    return error;
  }
  state->provider = {provider, ProviderCloser{bcrypt.closeAlgorithmProvider}};
  DWORD objectLength = 0;
  ULONG written = 0;
  if (auto error = win32::fromNtStatus(bcrypt.getProperty(provider, BCRYPT_OBJECT_LENGTH,
                                                          reinterpret_cast<PUCHAR>(&objectLength),
                                                          sizeof(objectLength), &written, 0));
      error.failed()) {
    return error;
  }
  state->object.resize(objectLength);
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (auto error = win32::fromNtStatus(
          bcrypt.createHash(provider, &hash, state->object.data(), objectLength, nullptr, 0, 0));
      error.failed()) {
    return error;
  }
  state->hash = {hash, HashDestroyer{bcrypt.destroyHash}};
  return Sha256(std::move(state));
}

base::Error Sha256::update(std::span<const std::uint8_t> bytes) {
  if (!state_ || state_->finished) {
    return base::Error::message("SHA-256: Hinzufügen nach dem Abschluss fehlgeschlagen");
  }
  // BCryptHashData takes at most a ULONG of bytes per call.
  constexpr std::size_t chunk = std::size_t{1} << 30;
  for (std::size_t offset = 0; offset < bytes.size(); offset += chunk) {
    const std::size_t length = std::min(chunk, bytes.size() - offset);
    // The call only reads the input, though its parameter is not const.
    auto* input = const_cast<PUCHAR>(bytes.data() + offset);
    if (auto error = win32::fromNtStatus(
            state_->bcrypt.hashData(state_->hash.get(), input, static_cast<ULONG>(length), 0));
        error.failed()) {
      return error;
    }
  }
  return {};
}

base::Error Sha256::update(std::string_view bytes) {
  return update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

base::Result<Sha256Digest> Sha256::finish() {
  if (!state_ || state_->finished) {
    return base::Error::message("SHA-256: erneuter Abschluss fehlgeschlagen");
  }
  state_->finished = true;
  Sha256Digest digest{};
  if (auto error = win32::fromNtStatus(state_->bcrypt.finishHash(
          state_->hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0));
      error.failed()) {
    return error;
  }
  return digest;
}

}  // namespace platform
