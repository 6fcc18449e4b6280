#pragma once

#include <functional>
#include <string>

namespace kelsim {

// Receives one line of text (no line break) from any thread.
using LogSink = std::function<void(const std::string& line)>;

// Whole lines to stderr or stdout, never interleaved between threads.
LogSink stderrSink();
LogSink stdoutSink();

} // namespace kelsim
