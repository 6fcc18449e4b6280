/*
 * Wraps stderr and stdout in log sinks that print each line under one process-wide mutex and flush
 * it at once, so lines from different threads never interleave.
 */
#include "sim/logsink.h"

#include <cstdio>
#include <mutex>

namespace kelsim {

namespace {

std::mutex& outputMutex() {
  static std::mutex mutex;
  return mutex;
}

LogSink sinkTo(std::FILE* stream) {
  return [stream](const std::string& line) {
    std::lock_guard<std::mutex> lock(outputMutex());
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
  };
}

} // namespace

LogSink stderrSink() { return sinkTo(stderr); }
LogSink stdoutSink() { return sinkTo(stdout); }

} // namespace kelsim
