// Whether a stage completed, and if not, how the run must end: with the exact
// console message, or with a line on standard error where the console cannot
// carry one. Every layer returns it; the driver alone turns a failure into
// the last output and the exit status.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace linechain {

struct Failure {
  enum class Kind {
    kMessage,        // `message` goes to the console
    kConsoleBroken,  // standard output itself cannot be written
    kInterrupted,    // a stop signal came
    kOutOfMemory,    // an allocation failed
  };
  Kind kind = Kind::kMessage;
  /// The console text, line ends included, exactly as it is printed.
  std::string message;
};

class [[nodiscard]] Status {
 public:
  /// A stage that completed.
  static Status OK() { return Status(); }
  /// A failure reported on the console.
  static Status Failed(std::string message) {
    return Status(Failure{Failure::Kind::kMessage, std::move(message)});
  }
  /// A failure the console cannot carry.
  static Status Stopped(Failure::Kind kind) { return Status(Failure{kind, {}}); }

  bool ok() const { return !failure_; }
  /// Only for a status that is not ok().
  const Failure& failure() const { return *failure_; }

 private:
  Status() = default;
  explicit Status(Failure failure) : failure_(std::move(failure)) {}

  std::optional<Failure> failure_;
};

}  // namespace linechain
