// kel-cli stream against the simulator in pattern mode on loopback.
#include "clitest.h"
#include "h5reader.h"
#include "patterncheck.h"

#include "../../client/simfixture.h"
#include "../../client/waitfor.h"

#include "calibration/framecalibrator.h"
#include "sim/devicemodel.h"
#include "sim/simserver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using namespace clitest;
namespace fs = std::filesystem;

namespace {

// At FastRate, ManyFrames is 5 s of acquisition.
constexpr uint64_t ManyFrames = 100000;
constexpr double FastRate = 20000.0;

// A pattern-mode device with a FIFO of 16 MiB: the tests check what
// arrives, and a stall of this busy machine must not overflow it.
kelsim::DeviceConfig patternDevice() {
  kelsim::DeviceConfig config;
  config.patternMode = true;
  config.fifoCapacity = 16u << 20;
  return config;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class StreamSim : public ::testing::Test {
protected:
  void SetUp() override {
    // The directory name combines the process id and the test name, so each test gets its own.
    // TearDown removes it even after a failed assertion.
    dir = fs::temp_directory_path() /
          ("kelcli-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string device() const { return "net/" + server.endpoint(); }
  kelsim::DeviceModel& model() { return server.model(); }

  // Streams in a thread; `during` runs once the acquisition has sampled `frames` frames.
  template <typename During>
  CliRun streamWhile(std::vector<std::string> args, uint64_t frames, During during) {
    CliRun run;
    // runCli gets the fixture's stop flag. `run` is written on this thread and read only after
    // join.
    std::thread cli([&] { run = runCli(args, &stop); });
    const bool reached = waitFor(
        [&] {
          const kelsim::DeviceState state = model().state();
          return state.run == kelsim::RunState::Running && state.framesSampled >= frames;
        },
        std::chrono::seconds(30));
    // `during` runs even when the wait timed out, and the result is checked only after join. An
    // ASSERT before join would leave a joinable thread, and destroying it calls std::terminate.
    during();
    cli.join();
    EXPECT_TRUE(reached);
    return run;
  }

  std::atomic<bool> stop{false};
  kelsim::SimServer server{std::make_shared<kelsim::DeviceModel>(patternDevice()),
                           simfixture::quietServer()};
  fs::path dir;
};

} // namespace

TEST_F(StreamSim, csv_of_many_frames_has_every_word) {
  const fs::path file = dir / "capture.csv";
  const CliRun run = runCli({"stream", device(), "--rate", "20000", "--frames",
                             std::to_string(ManyFrames), "-o", file.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(framesInSummary(run.err), ManyFrames) << run.err;
  const std::string text = readFile(file);
  // Only the fixed start of the header is compared, because the trigger start time changes from
  // run to run.
  EXPECT_EQ(text.rfind("# Sample rate: 20000.00000000 Hz, Pre trigger: 0, Reason: Forced trigger, "
                       "Trigger start time: ",
                       0),
            0u);
  // checkCsvPattern checks each of the 100000 rows against the simulator's pattern.
  EXPECT_EQ(checkCsvPattern(text, ManyFrames), "");
  EXPECT_EQ(model().state().run, kelsim::RunState::Stopped);
}

TEST_F(StreamSim, hdf5_of_many_frames_reads_back_word_for_word) {
  const fs::path file = dir / "capture.h5";
  const CliRun run = runCli({"stream", device(), "--rate", "20000", "--frames",
                             std::to_string(ManyFrames), "-o", file.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(checkH5Pattern(file.string(), ManyFrames, FastRate), "");

  const H5Reader h5(file.string());
  EXPECT_EQ(h5.number<int64_t>("frames", H5T_NATIVE_INT64), int64_t(ManyFrames));
  EXPECT_EQ(h5.text("/", "end"), "complete");
  EXPECT_EQ(h5.text("/", "device"), device());
  EXPECT_EQ(h5.text("/", "firmware"), "1.4");
  EXPECT_EQ(h5.text("/", "serial_number"), "TarnKEL@KS000001");
  EXPECT_EQ(h5.text("/", "library_version"), "1.3");
  EXPECT_EQ(h5.number<double>("device_rate", H5T_NATIVE_DOUBLE), FastRate);
  // In the default inputs, the second sensor name is A2 and the analog names run from AIn0 to
  // AIn3.
  EXPECT_EQ(h5.texts("sensors", "names").at(1), "A2");
  EXPECT_EQ(h5.texts("analog", "names").at(3), "AIn3");
  EXPECT_EQ(h5.text("analog", "unit"), "V");
}

// h5py, where Debian's python3-h5py is installed, reads the same file.
TEST_F(StreamSim, hdf5_reads_in_h5py) {
  // Skips when h5py is absent rather than failing.
  if (std::system("/usr/bin/python3 -c 'import h5py' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-h5py is not installed";
  const fs::path file = dir / "capture.h5";
  const CliRun run = runCli({"stream", device(), "--rate", "1000", "--frames", "3000", "--inputs",
                             "A1,AIn2,counter", "-o", file.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // With the inputs A1, AIn2 and counter, each selected dataset has one column and no port dataset
  // is written. The last line prints the raw A1 word and the counter of frame 2999.
  const std::string script = "import h5py, sys\n"
                             "f = h5py.File(sys.argv[1], 'r')\n"
                             "assert f['sensors_raw'].shape == (3000, 1), f['sensors_raw'].shape\n"
                             "assert f['analog'].shape == (3000, 1)\n"
                             "assert list(f['sensors'].attrs['names']) == ['A1']\n"
                             "assert f.attrs['inputs'] == 'A1,AIn2,counter', f.attrs['inputs']\n"
                             "assert f.attrs['frames'] == 3000\n"
                             "assert 'port' not in f\n"
                             "print(int(f['sensors_raw'][2999, 0]), int(f['counter'][2999]))\n";
  const fs::path py = dir / "read.py";
  std::ofstream(py) << script;
  // 2>&1 sends a Python assertion message into `line`, which is shown when pclose reports failure.
  const std::string command = "/usr/bin/python3 " + py.string() + " " + file.string() + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256] = {};
  const bool gotLine = std::fgets(line, sizeof line, pipe) != nullptr;
  EXPECT_EQ(pclose(pipe), 0) << line;
  ASSERT_TRUE(gotLine);
  // The printed values must equal the simulator's pattern for frame 2999, the last of 3000.
  EXPECT_EQ(std::string(line), std::to_string(kelsim::patternWord(2999, sensorCode(0))) + " " +
                                   std::to_string(patternCounter(2999)) + "\n");
}

TEST_F(StreamSim, csv_goes_to_stdout_with_the_selected_columns) {
  // Without -o, the CSV goes to stdout and the summary to stderr. The time stamp column is added
  // by default, ahead of the chosen inputs in the order given.
  const CliRun run =
      runCli({"stream", device(), "--rate", "500", "--frames", "3", "--inputs", "B1,AIn1,port"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string header, title, row;
  std::getline(lines, header);
  std::getline(lines, title);
  EXPECT_EQ(title, "TimeStamp (ms);Sensor B1 ();AIn1 (V);Digital port (bits);");
  int rows = 0;
  while (std::getline(lines, row))
    ++rows;
  EXPECT_EQ(rows, 3);
  EXPECT_NE(run.err.find("3 frames written to standard output"), std::string::npos) << run.err;
}

TEST_F(StreamSim, duration_sets_the_frame_count_from_the_device_rate) {
  const CliRun run =
      runCli({"stream", device(), "--rate", "2000", "--duration", "250ms", "--inputs", "counter"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(framesInSummary(run.err), 500u) << run.err;
}

// Stopping (Ctrl+C in the program) keeps the frames the FIFO already held.
TEST_F(StreamSim, a_stop_request_completes_the_file) {
  const fs::path file = dir / "stopped.h5";
  // Raises the stop flag after 3000 sampled frames. The file then ends "interrupted" and keeps at
  // least those 3000 frames.
  const CliRun run = streamWhile({"stream", device(), "--rate", "5000", "-o", file.string()}, 3000,
                                 [&] { stop = true; });
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("interrupted; "), std::string::npos) << run.err;
  const uint64_t frames = framesInSummary(run.err);
  EXPECT_GE(frames, 3000u);
  EXPECT_EQ(checkH5Pattern(file.string(), frames, 5000.0), "");
  EXPECT_EQ(H5Reader(file.string()).text("/", "end"), "interrupted");
  EXPECT_EQ(model().state().run, kelsim::RunState::Stopped);
}

TEST_F(StreamSim, an_overflow_ends_with_status_1_and_keeps_what_was_written) {
  for (const char* format : {"csv", "hdf5"}) {
    SCOPED_TRACE(format);
    const fs::path file = dir / (std::string("overflow.") + format);
    kelsim::Faults faults;
    // Turns on the overflow fault once 2000 frames are sampled. The faults are cleared after each
    // run so the next format starts clean on the same server.
    const CliRun run = streamWhile(
        {"stream", device(), "--rate", "5000", "--format", format, "-o", file.string()}, 2000, [&] {
          faults.overflow = true;
          model().setFaults(faults);
        });
    model().setFaults(kelsim::Faults());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("kel-cli: FIFO overflow: "), std::string::npos) << run.err;
    const uint64_t frames = framesInSummary(run.err);
    EXPECT_GE(frames, 1u) << run.err;
    if (std::string(format) == "csv") {
      EXPECT_EQ(checkCsvPattern(readFile(file), frames), "");
    } else {
      EXPECT_EQ(checkH5Pattern(file.string(), frames, 5000.0), "");
      // The HDF5 end attribute records why the capture ended.
      EXPECT_EQ(H5Reader(file.string()).text("/", "end"), "FIFO overflow");
    }
  }
}

TEST_F(StreamSim, a_lost_link_ends_with_status_1_and_keeps_what_was_written) {
  const fs::path file = dir / "lost.h5";
  const CliRun run =
      streamWhile({"stream", device(), "--rate", "5000", "-o", file.string()}, 2000, [&] {
        kelsim::Faults faults;
        faults.dropAfterRequests = 0;
        model().setFaults(faults);
      });
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("kel-cli: link lost: "), std::string::npos) << run.err;
  const uint64_t frames = framesInSummary(run.err);
  EXPECT_EQ(checkH5Pattern(file.string(), frames, 5000.0), "");
  EXPECT_EQ(H5Reader(file.string()).text("/", "end"), "link lost");
}

TEST_F(StreamSim, a_file_that_cannot_be_written_leaves_the_device_alone) {
  for (const char* name : {"missing/capture.csv", "missing/capture.h5"}) {
    SCOPED_TRACE(name);
    // "missing" is never created inside dir, so opening the output fails for both formats.
    const CliRun run = runCli({"stream", device(), "--frames", "10", "-o", (dir / name).string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("kel-cli: Cannot "), std::string::npos) << run.err;
    // Zero sampled frames shows that the output file is opened before any acquisition is started.
    EXPECT_EQ(model().state().framesSampled, 0u) << "no acquisition was started";
  }
}

TEST_F(StreamSim, device_errors_exit_with_status_1) {
  simfixture::ClosedPort closed;
  const std::string closedDevice = "net/127.0.0.1:" + std::to_string(closed.port);
  const CliRun refused = runCli({"stream", closedDevice, "--frames", "1"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "kel-cli: " + closedDevice + ": Connection refused\n");

  const CliRun noCalibration =
      runCli({"stream", device(), "--frames", "1", "--cal", (dir / "none.kelcal3").string()});
  EXPECT_EQ(noCalibration.status, 1);
  EXPECT_NE(noCalibration.err.find("kel-cli: "), std::string::npos);
}

// The calibration's sensitivities reach the device and its unit the titles.
TEST_F(StreamSim, calibration_file_sets_sensitivities_and_units) {
  // The unit is kPa, column C (index 2) gets sensitivity 12, and row 0 of column 0 maps 0 to 0 and
  // 100 to 1000, a slope of 10.
  TarnKel::FrameCalibrator calibration;
  calibration.unit = "kPa";
  calibration.columns[2].sensitivity = 12;
  calibration.columns[0].rows[0].addPoint({0.0f, 0.0f});
  calibration.columns[0].rows[0].addPoint({100.0f, 1000.0f});
  const std::string path = (dir / "array.kelcal3").string();
  calibration.save(path);
  const CliRun run =
      runCli({"stream", device(), "--frames", "2", "--inputs", "A1,B1", "--cal", path});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nTimeStamp (ms);Sensor A1 (kPa);Sensor B1 ();\n"), std::string::npos)
      << run.out;
  // Sensitivity 12 is stored as wiper 63 - 12, as in the io test.
  EXPECT_EQ(model().state().wipers[2], 63 - 12);
  // A1 reads ten times its scaled word.
  std::istringstream lines(run.out);
  std::string line;
  // The first three lines read are the header, the title and the first row. A1 is the field after
  // the time stamp.
  std::getline(lines, line);
  std::getline(lines, line);
  std::getline(lines, line);
  const double a1 = std::stod(line.substr(line.find(';') + 1));
  EXPECT_NEAR(a1, kelsim::patternWord(0, sensorCode(0)) / 3412.5 * 10.0, 1e-3);
}

TEST_F(StreamSim, ipv6_loopback_in_brackets) {
  kelsim::ServerOptions options = simfixture::quietServer();
  // The server listens on IPv6 loopback only, so the CLI must parse the bracketed endpoint.
  options.host = "::1";
  kelsim::SimServer v6(std::make_shared<kelsim::DeviceModel>(patternDevice()), options);
  const CliRun run =
      runCli({"stream", "net/" + v6.endpoint(), "--frames", "4", "--inputs", "port"});
  ASSERT_EQ(run.status, 0) << run.err;
  // With --inputs port each row is "time;port;". The pattern word of frame 3 must end one of the
  // rows.
  EXPECT_NE(run.out.find(";" + std::to_string(kelsim::patternWord(3, PortCode)) + ";\n"),
            std::string::npos)
      << run.out;
}
