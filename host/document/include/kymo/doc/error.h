// The one error type of the document layer: what went wrong, and in which file.
#pragma once
#include <stdexcept>
#include <string>

namespace kymo::doc {

// what() is "FILE: PROBLEM" (e.g. "s0010_re.hea: line 3: unknown signal format 99");
// File() and Problem() give the two halves for callers that lay them out themselves.
class RecordingError : public std::runtime_error {
 public:
  RecordingError(std::string file, std::string problem)
      : std::runtime_error(file.empty() ? problem : file + ": " + problem),
        file_(std::move(file)),
        problem_(std::move(problem)) {}
  const std::string& File() const { return file_; }
  const std::string& Problem() const { return problem_; }

 private:
  std::string file_;
  std::string problem_;
};

}  // namespace kymo::doc
