#include "base/error.h"

#include <utility>

namespace base {

struct Error::Node {
  Kind kind;
  std::string text;
  std::uint32_t code = 0;
  std::vector<Error> children;
};

Error Error::message(std::string text) {
  return Error(std::make_shared<const Node>(Node{Kind::message, std::move(text), 0, {}}));
}

Error Error::windows(std::uint32_t code, std::string systemText) {
  return Error(std::make_shared<const Node>(Node{Kind::windows, std::move(systemText), code, {}}));
}

Error Error::wrapped(std::string text, std::vector<Error> inner) {
  std::vector<Error> kept;
  for (auto& error : inner) {
    if (error.failed()) kept.push_back(std::move(error));
  }
  return Error(
      std::make_shared<const Node>(Node{Kind::wrapped, std::move(text), 0, std::move(kept)}));
}

Error Error::join(std::vector<Error> errors) {
  std::vector<Error> flat;
  for (auto& error : errors) {
    if (!error.failed()) continue;
    if (error.kind() == Kind::joined) {
      for (const auto& child : error.children()) flat.push_back(child);
    } else {
      flat.push_back(std::move(error));
    }
  }
  if (flat.empty()) return Error();
  std::string text;
  for (const auto& error : flat) {
    if (!text.empty()) text += '\n';
    text += error.text();
  }
  return Error(
      std::make_shared<const Node>(Node{Kind::joined, std::move(text), 0, std::move(flat)}));
}

Error::Kind Error::kind() const noexcept { return node_ ? node_->kind : Kind::message; }

std::string Error::text() const { return node_ ? node_->text : std::string(); }

std::optional<std::uint32_t> Error::ownWindowsCode() const noexcept {
  if (node_ && node_->kind == Kind::windows) return node_->code;
  return std::nullopt;
}

std::span<const Error> Error::children() const noexcept {
  if (!node_) return {};
  return node_->children;
}

std::optional<std::uint32_t> findWindowsCode(const Error& error) {
  if (!error.failed()) return std::nullopt;
  if (auto code = error.ownWindowsCode()) return code;
  for (const auto& child : error.children()) {
    if (auto code = findWindowsCode(child)) return code;
  }
  return std::nullopt;
}

bool hasWindowsCode(const Error& error, std::uint32_t code) {
  if (!error.failed()) return false;
  if (error.ownWindowsCode() == code) return true;
  for (const auto& child : error.children()) {
    if (hasWindowsCode(child, code)) return true;
  }
  return false;
}

bool isFileNotFound(const Error& error) {
  return hasWindowsCode(error, 2) || hasWindowsCode(error, 3) || hasWindowsCode(error, 53);
}

bool isRegistryNotFound(const Error& error) { return hasWindowsCode(error, 2); }

}  // namespace base
