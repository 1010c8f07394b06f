// A refusal of the HTTP API: its HTTP status, a short stable code and a
// sentence for people. Thrown inside a handler, answered as
// {"error": code, "message": message}.
#pragma once

#include <stdexcept>
#include <string>

namespace kova::example {

struct ApiError : std::runtime_error {
  ApiError(int httpStatus, std::string code, const std::string& message)
      : std::runtime_error(message), httpStatus(httpStatus), code(std::move(code)) {}
  int httpStatus;
  std::string code;
};

}  // namespace kova::example
