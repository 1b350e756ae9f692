#pragma once
// The program's error value: no error, or exactly one error. An error is a plain message, a
// Windows error (its code and the system's message text), a message that wraps inner errors
// (the "%w" of a format), or a joined error that holds several failures in order.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class [[nodiscard]] Error {
 public:
  enum class Kind { message, windows, wrapped, joined };

  // No error.
  Error() = default;

  static Error message(std::string text);
  static Error windows(std::uint32_t code, std::string systemText);
  // `text` is the whole text of the new error (normally containing the inner texts); the inner
  // errors stay reachable through `children`.
  static Error wrapped(std::string text, std::vector<Error> inner);
  // Empty entries are dropped and joined entries contribute their own children, so a join never
  // holds a join. No entries left: no error. One entry left: still a join of one, so that its
  // text and children look the same however many failures there were.
  static Error join(std::vector<Error> errors);

  // Whether this is an error. A Result is true on success, so a test of an Error says which
  // sense it means.
  bool failed() const noexcept { return node_ != nullptr; }
  bool ok() const noexcept { return node_ == nullptr; }

  Kind kind() const noexcept;
  // The text shown to the user; a joined error's text is its children's texts, one per line.
  std::string text() const;
  // The code of this error itself when it is a Windows error.
  std::optional<std::uint32_t> ownWindowsCode() const noexcept;
  // Wrapped inner errors, or the failures of a joined error.
  std::span<const Error> children() const noexcept;

 private:
  struct Node;
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

// Whether `code` is the Windows code of `error` or of any error wrapped or joined inside it.
bool hasWindowsCode(const Error& error, std::uint32_t code);
// The first Windows code met in a depth-first walk of `error`, if any.
std::optional<std::uint32_t> findWindowsCode(const Error& error);
// Not-found for files and folders: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_BAD_NETPATH.
bool isFileNotFound(const Error& error);
// Not-found for registry keys and values: only ERROR_FILE_NOT_FOUND.
bool isRegistryNotFound(const Error& error);

}  // namespace base
