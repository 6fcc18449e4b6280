#pragma once

#include "streamframe.h"
#include "streamsetup.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelcli {

// Where streamed frames go: the file is opened first, so that a file that
// cannot be written stops the capture before the device starts, and
// described once the capture has started. Failures throw
// std::runtime_error naming the file.
class FrameSink {
public:
  virtual ~FrameSink() = default;
  virtual void begin(const StreamSetup& setup) = 0;
  virtual void write(const std::vector<StreamFrame>& frames) = 0;
  // Completes the file; called once, also after a failed capture, so that
  // every frame written before stays readable.
  virtual void finish(const StreamEnd& end) = 0;
  virtual uint64_t bytesWritten() const = 0;
};

// Standard output was closed by the program reading it (`kel-cli stream ... -o - | head`):
// an ordinary end of the capture, not a failure.
class ReaderGone : public std::runtime_error {
public:
  ReaderGone() : std::runtime_error("standard output was closed by its reader") {}
};

// The DAQ's capture log layout, to the file at `path` or, for "-", to `stdoutStream`.
std::unique_ptr<FrameSink> openCsvSink(const std::string& path, std::ostream& stdoutStream);

// An HDF5 file; `compression` 0 (none) to 9 is the deflate level.
std::unique_ptr<FrameSink> openHdf5Sink(const std::string& path, int compression);

} // namespace kelcli
