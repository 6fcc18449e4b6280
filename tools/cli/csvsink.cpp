// The capture log layout as a FrameSink.
#include "capturelog.h"
#include "framesink.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <stdexcept>

namespace kelcli {

namespace {

// The capture starts at once, as a forced trigger does in the DAQ.
constexpr const char* Reason = "Forced trigger";

class CsvSink : public FrameSink {
public:
  CsvSink(const std::string& path, std::ostream& stdoutStream)
      : name(path == "-" ? "standard output" : "'" + path + "'") {
    errno = 0;
    if (path != "-") {
      file.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
      if (!file) fail("Cannot open");
    }
    out = path == "-" ? &stdoutStream : &file;
  }

  void begin(const StreamSetup& setup) override {
    columns = logColumns(setup);
    put(CaptureLog::headerLine(setup.rate, 0, Reason, setup.startMs) + '\n' +
        CaptureLog::titleLine(columns) + '\n');
  }

  void write(const std::vector<StreamFrame>& frames) override {
    std::string text;
    for (const StreamFrame& frame : frames) {
      text += CaptureLog::rowLine(columns, frame.calibrated);
      text += '\n';
    }
    put(text);
  }

  void finish(const StreamEnd&) override {
    if (file.is_open()) file.close();
    if (!*out && !readerGone) fail("Cannot write");
  }

  uint64_t bytesWritten() const override { return bytes; }

private:
  void put(const std::string& text) {
    // Flushed per batch, so that a reader at the other end of a pipe keeps up
    // and a full disk shows at once.
    errno = 0;
    out->write(text.data(), std::streamsize(text.size()));
    out->flush();
    if (!*out && errno == EPIPE && out != &file) {
      readerGone = true;
      throw ReaderGone();
    }
    if (!*out) fail("Cannot write");
    bytes += text.size();
  }

  [[noreturn]] void fail(const char* what) const {
    const std::string reason = errno != 0 ? std::string(": ") + std::strerror(errno) : "";
    throw std::runtime_error(std::string(what) + ' ' + name + reason + '.');
  }

  std::string name;
  CaptureLog::Columns columns;
  std::ofstream file;
  std::ostream* out = nullptr;
  uint64_t bytes = 0;
  bool readerGone = false;
};

} // namespace

std::unique_ptr<FrameSink> openCsvSink(const std::string& path, std::ostream& stdoutStream) {
  return std::make_unique<CsvSink>(path, stdoutStream);
}

} // namespace kelcli
