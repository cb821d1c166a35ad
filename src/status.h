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
  /// For a console message: what failed, on which file and why, for
  /// standard error (without the program's name or a line end); empty when
  /// the stage that failed cannot say more than the message.
  std::string reason;
  /// The reason is about a point line of the data file, whose line number
  /// the driver finds and adds (reading the file once more) only then.
  bool at_point_line = false;
};

class [[nodiscard]] Status {
 public:
  /// A stage that completed.
  static Status OK() { return Status(); }
  /// A failure reported on the console, and `reason` on standard error.
  static Status Failed(std::string message, std::string reason = {}) {
    return Status(Failure{Failure::Kind::kMessage, std::move(message), std::move(reason), false});
  }
  /// A failure on a point line of the data file (see Failure::at_point_line).
  static Status FailedAtPointLine(std::string message, std::string reason) {
    return Status(Failure{Failure::Kind::kMessage, std::move(message), std::move(reason), true});
  }
  /// A failure the console cannot carry.
  static Status Stopped(Failure::Kind kind) { return Status(Failure{kind, {}, {}, false}); }

  bool ok() const { return !failure_; }
  /// Only for a status that is not ok().
  const Failure& failure() const { return *failure_; }

 private:
  Status() = default;
  explicit Status(Failure failure) : failure_(std::move(failure)) {}

  std::optional<Failure> failure_;
};

}  // namespace linechain
