#pragma once
// A value or an error, never both, never neither.

#include <cassert>
#include <utility>
#include <variant>

#include "base/error.h"

namespace base {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  // An empty error here is a programming fault; it still becomes a failure, never a success.
  Result(Error error)  // NOLINT: implicit
      : state_(std::in_place_index<1>,
               error.failed() ? std::move(error)
                              : Error::message("interner Fehler: leerer Fehlerwert")) {}

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // No error when a value is held.
  Error error() const { return ok() ? Error() : std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace base
