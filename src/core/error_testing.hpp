// Test helper: the message of the exception a call throws.
#pragma once

#include <string>
#include <utility>

namespace zl::core {

// what() of the E thrown by f(), or "no exception" when f returns.
template <typename E, typename F>
std::string message_of(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const E& e) {
    return e.what();
  }
  return "no exception";
}

}  // namespace zl::core
