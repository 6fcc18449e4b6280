// kel-cli stream: continuous, loss-free capture to CSV or HDF5.
#include "batchqueue.h"
#include "commands.h"
#include "devicearg.h"
#include "framereader.h"
#include "framesink.h"
#include "progressline.h"
#include "timetext.h"
#include "usageerror.h"

#include "capture/acquisition.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ostream>
#include <thread>

namespace kelcli {

namespace {

using Batch = std::vector<TarnKel::InputFrame>;
// Bounds each wait for a batch, so the writer loop still redraws progress and sees the closed
// queue when no frames arrive.
constexpr auto PollWait = std::chrono::milliseconds(100);

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string formatOf(const StreamOptions& options) {
  if (!options.format.empty()) return options.format;
  // Without --format, ".h5" or ".hdf5" selects HDF5; any other output, "-" included, is CSV.
  return endsWith(options.output, ".h5") || endsWith(options.output, ".hdf5") ? "hdf5" : "csv";
}

// The device's front end as the calibration was taken, and the input frame.
void prepare(TarnKel::Device& device, const StreamSetup& setup) {
  for (int column = 0; column < TarnKel::SensorColumns; ++column)
    device.setColumnSensitivity(column, setup.calibrator.columns[size_t(column)].sensitivity);
  // The counter is enabled before setupInputFrame builds the frame from the selected inputs.
  if (setup.inputs.counter) TarnKel::Acquisition::enableCounter(device);
  device.setupInputFrame(deviceInputs(device, setup.inputs));
}

uint64_t frameLimit(const StreamOptions& options, double deviceRate) {
  if (options.frames > 0) return options.frames;
  // Frames for a duration at the device's rate: 2 s at 100 frames/s gives exactly 200 even if the
  // product comes out slightly above 200, and 2.005 s gives 201.
  if (options.duration > 0.0) return uint64_t(std::ceil(options.duration * deviceRate - 1e-9));
  return 0;
}

const char* endReason(ReadEnd::Kind kind) {
  switch (kind) {
  case ReadEnd::Kind::Complete:
    return "complete";
  case ReadEnd::Kind::Interrupted:
    return "interrupted";
  case ReadEnd::Kind::Overflow:
    return "FIFO overflow";
  case ReadEnd::Kind::EarlyTrigger:
    return "early trigger";
  case ReadEnd::Kind::LinkLost:
    return "link lost";
  }
  // Returns an empty text for a value outside the listed kinds.
  return "";
}

// What went wrong, in words for the summary; empty when nothing did.
std::string failureText(const ReadEnd& end) {
  switch (end.kind) {
  case ReadEnd::Kind::Overflow:
    return "FIFO overflow: the device dropped frames that were not read in time (" + end.message +
           ")";
  case ReadEnd::Kind::EarlyTrigger:
    return "early trigger: a frame trigger came before the frame was sampled (" + end.message + ")";
  case ReadEnd::Kind::LinkLost:
    return "link lost: " + end.message;
  default:
    return {};
  }
}

// The file writer runs at a lower priority than the device's reader: on a
// busy machine the reader must keep the FIFO from filling, while the writer
// catches up through the queue. Raising a thread's nice value needs no
// privilege; when it fails the writer simply keeps its priority.
void yieldToReader() {
  // The kernel's thread id, so the nice value is read and set for this thread alone.
  const pid_t thread = static_cast<pid_t>(::syscall(SYS_gettid));
  errno = 0;
  // getpriority can legitimately return -1, so only errno shows a failure.
  const int nice = ::getpriority(PRIO_PROCESS, id_t(thread));
  // Raises the nice value by 10, capped at the maximum of 19: 15 becomes 19.
  if (errno == 0) ::setpriority(PRIO_PROCESS, id_t(thread), std::min(nice + 10, 19));
}

// One capture from start to summary.
class Stream {
public:
  Stream(const StreamOptions& options, Console& console)
      : options(options), console(console), format(formatOf(options)) {}

  int run() {
    // Checked before the device is opened or anything is written.
    if (format == "hdf5" && options.output == "-")
      throw UsageError("HDF5 needs a file: give -o FILE.");
    setup.inputs = parseInputList(options.inputs);
    setup.rate = options.rate;
    setup.calibrationFile = options.calibrationFile;
    if (!options.calibrationFile.empty()) setup.calibrator.load(options.calibrationFile);
    const DeviceArgument argument = parseDeviceArgument(options.device);
    TarnKel::Device device = openNamedDevice(argument);
    DeviceCloser closer(device);
    setup.identity = identify(device, argument.text);
    prepare(device, setup);
    sink = format == "hdf5" ? openHdf5Sink(options.output, options.compression)
                            : openCsvSink(options.output, console.out);
    return capture(device);
  }

private:
  int capture(TarnKel::Device& device) {
    FrameReader reader(device, wordsPerFrame(setup.inputs));
    setup.startMs = nowMs();
    // start returns the rate the device actually runs, which the limit, the time stamps and the
    // progress line all use instead of the rate asked for.
    setup.deviceRate = reader.start(options.rate);
    const uint64_t limit = frameLimit(options, setup.deviceRate);
    ReadEnd end;
    // The reader thread pushes batches into the queue; once run returns it records the end time
    // and closes the queue, which ends the writer's loop.
    std::thread thread([&] {
      end =
          reader.run(limit, console.stop, [this](Batch&& batch) { queue.push(std::move(batch)); });
      readEndMs = nowMs();
      queue.close();
    });
    // Runs on the calling thread, which becomes the writer, so the reader thread keeps its normal
    // priority.
    yieldToReader();
    std::string writeError;
    // On a writer failure, setting console.stop ends the reader's run; without it, join would wait
    // for the frame limit or a signal.
    try {
      write(reader, limit);
    } catch (const ReaderGone& e) {
      readerGone = true;
      console.stop = true;
    } catch (const std::runtime_error& e) {
      writeError = e.what();
      console.stop = true;
    }
    thread.join();
    // Only after join are `end` and readEndMs final.
    return finish(end, writeError);
  }

  void write(const FrameReader& reader, uint64_t limit) {
    sink->begin(setup);
    const FrameConverter converter(setup.calibrator, setup.startMs, setup.deviceRate);
    ProgressLine progress(console, setup.deviceRate, limit);
    // The loop ends only once the queue is closed and drained; pop waits at most PollWait.
    while (!queue.finished()) {
      if (std::optional<Batch> batch = queue.pop(PollWait)) writeBatch(converter, *batch);
      progress.update(written, reader.progress(), sink->bytesWritten());
    }
    progress.clear();
  }

  void writeBatch(const FrameConverter& converter, const Batch& batch) {
    std::vector<StreamFrame> frames;
    frames.reserve(batch.size());
    for (const TarnKel::InputFrame& input : batch)
      frames.push_back(converter.convert(input, written++));
    sink->write(frames);
  }

  int finish(const ReadEnd& end, const std::string& writeError) {
    // A write error replaces the read's end reason in the file.
    StreamEnd fileEnd{written, writeError.empty() ? endReason(end.kind) : "write error"};
    std::string problem = writeError.empty() ? failureText(end) : writeError;
    try {
      sink->finish(fileEnd);
    } catch (const std::runtime_error& e) {
      // A failure while completing the file overrides any earlier problem text.
      problem = e.what();
    }
    summarize(end, problem);
    // Any problem, from reading, writing or completing the file, gives ExitFailed.
    return problem.empty() ? ExitDone : ExitFailed;
  }

  void summarize(const ReadEnd& end, const std::string& problem) {
    // The device's time: from the start to the last frame read.
    const double seconds = double(readEndMs - setup.startMs) / 1000.0;
    const std::string where =
        options.output == "-" ? "standard output" : "'" + options.output + "'";
    std::string line = std::to_string(written) + " frames written to " + where + " (" +
                       sizeText(sink->bytesWritten()) + ")";
    line += " in " + fixedText(seconds, 2) + " s, " +
            fixedText(seconds > 0 ? double(written) / seconds : 0.0, 1) + " frames/s";
    if (!problem.empty()) {
      console.err << "kel-cli: " << problem << "; " << line << "; the file is complete.\n";
      return;
    }
    const bool interrupted = end.kind == ReadEnd::Kind::Interrupted;
    // readerGone is tested first, so a closed output is named even when the read ended as
    // interrupted.
    const char* why = readerGone    ? "standard output was closed by its reader; "
                      : interrupted ? "interrupted; "
                                    : "";
    console.err << "kel-cli: " << why << line << ".\n";
  }

  // A reference: the options must outlive the Stream, as they do inside streamCommand.
  const StreamOptions& options;
  Console& console;
  const std::string format;
  StreamSetup setup;
  // Shared between the reader thread, which pushes and closes, and the writer, which pops.
  BatchQueue<Batch> queue;
  std::unique_ptr<FrameSink> sink;
  // Changed only on the writer thread; read by finish after join.
  uint64_t written = 0;
  int64_t readEndMs = 0;
  bool readerGone = false;
};

} // namespace

int streamCommand(const StreamOptions& options, Console& console) {
  return Stream(options, console).run();
}

} // namespace kelcli
