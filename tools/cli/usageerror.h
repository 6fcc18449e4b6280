#pragma once

#include <stdexcept>

namespace kelcli {

// Arguments that do not make sense together or name nothing valid: the
// program prints the message with a hint at --help and exits with status 2.
class UsageError : public std::invalid_argument {
public:
  using std::invalid_argument::invalid_argument;
};

} // namespace kelcli
