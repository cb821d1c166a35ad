// How a stage reports that the run must stop: the failure carries the exact
// console message, and the driver turns it into exit status 1 in one place.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace linechain {

struct Failure {
  /// How the run ends: with a message on the console, or with a line on
  /// standard error where the console cannot carry one.
  enum class Kind {
    kMessage,        // `message` goes to the console
    kConsoleBroken,  // standard output itself cannot be written
    kInterrupted,    // a stop signal came
    kOutOfMemory,    // an allocation failed
  };
  /// The console text, line ends included, exactly as it is printed.
  std::string message;
  Kind kind = Kind::kMessage;
};

/// Empty when the stage completed.
using Status = std::optional<Failure>;

inline Status fail(std::string message) { return Failure{std::move(message)}; }

}  // namespace linechain
