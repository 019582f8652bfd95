// The engine's four failure kinds; src/python maps each to one Python exception.
#pragma once

#include <stdexcept>
#include <string>

namespace zl::core {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Invalid input: names, text formats, matrices, options.  -> ValueError
class ValueError : public Error {
 public:
  using Error::Error;
};

// A subsystem failed as a whole: compilation, routing, device.  -> RuntimeError
class SubsystemError : public Error {
 public:
  using Error::Error;
};

// An operation the state kind does not support.  -> zorlith MethodError
class MethodError : public Error {
 public:
  using Error::Error;
};

// Range and duplicate checks, unbound parameters, internal assertions.
// Always raised before anything is changed.  -> BaseException subclass
class FatalError : public Error {
 public:
  using Error::Error;
};

[[noreturn]] inline void fatal(const std::string& message) { throw FatalError(message); }

inline void check(bool condition, const char* message) {
  if (!condition) throw FatalError(message);
}

}  // namespace zl::core
