// Errors of the resource compiler: "file:line: message", as editors and
// build logs expect them ("file: message" when no line applies).
#pragma once
#include <stdexcept>
#include <string>

namespace rezc {

struct Location {
  std::string file;
  int line = 0;
};

class CompileError : public std::runtime_error {
 public:
  CompileError(const Location& where, const std::string& message)
      : std::runtime_error(where.line > 0 ? where.file + ":" + std::to_string(where.line) + ": " + message
                                          : where.file + ": " + message),
        where_(where),
        message_(message) {}
  const Location& where() const { return where_; }
  const std::string& message() const { return message_; }

 private:
  Location where_;
  std::string message_;
};

}  // namespace rezc
