// The kel-cli program itself: Ctrl+C (SIGINT) or SIGTERM mid-capture stops
// the device and leaves a complete file whose frame count matches the summary.
#include "clitest.h"
#include "h5reader.h"
#include "patterncheck.h"

#include "../../client/simfixture.h"
#include "../../client/waitfor.h"

#include "sim/devicemodel.h"
#include "sim/simserver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

using namespace clitest;
namespace fs = std::filesystem;

// The process environment is declared so posix_spawn can hand it to the child unchanged.
extern char** environ;

namespace {

// Runs a program with stdout and stderr in files.
class Child {
public:
  Child(const std::vector<std::string>& args, const fs::path& out, const fs::path& err)
      : Child(args, -1, out, err) {}

  // With `outFd` as standard output instead of a file.
  Child(const std::vector<std::string>& args, int outFd, const fs::path& out, const fs::path& err) {
    // stdout is either outFd duplicated onto descriptor 1 or `out` opened with truncation. stderr
    // always goes to `err`, truncated on each spawn, so a file reused across cases holds only the
    // latest run.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0)
      posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    else
      posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn takes a mutable char* array ending in null. The pointers point into `args`,
    // which outlives the call. argv[0] must be a path, because posix_spawn does not search PATH.
    std::vector<char*> argv;
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // pid is meaningful only when spawned is true.
    spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  // A child that wait() did not reap is killed and reaped here. This way a failed assertion cannot
  // leave the CLI running.
  ~Child() {
    if (spawned && !reaped) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // The exit status, or -1 when it did not exit normally within the deadline.
  int wait() {
    // Polls with WNOHANG for up to 20 s. A child killed by a signal also gives -1, so a test
    // expecting 0 needs the CLI to catch the stop signal and exit normally.
    int status = 0;
    const bool ended =
        waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20));
    reaped = ended;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t pid = -1;
  bool spawned = false;
  bool reaped = false;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

kelsim::DeviceConfig patternDevice() {
  kelsim::DeviceConfig config;
  config.patternMode = true;
  // 16u << 20 is a FIFO of 16 MiB.
  config.fifoCapacity = 16u << 20;
  return config;
}

} // namespace

TEST(Signals, a_stop_signal_mid_capture_leaves_a_complete_file) {
  // The process id is in the directory name, so concurrent test runs do not share files.
  const fs::path dir = fs::temp_directory_path() / ("kelcli-signals-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  kelsim::SimServer server(std::make_shared<kelsim::DeviceModel>(patternDevice()),
                           simfixture::quietServer());
  const struct {
    int signal;
    const char* file;
  } cases[] = {{SIGINT, "capture.h5"}, {SIGTERM, "capture.csv"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = dir / c.file, err = dir / "err.txt";
    Child cli({KELCLI_PROGRAM, "stream", "net/" + server.endpoint(), "--rate", "5000", "-o",
               file.string()},
              dir / "out.txt", err);
    ASSERT_TRUE(cli.spawned);
    // Sends the signal only once the device runs and has sampled 4000 frames, about 0.8 s at 5000
    // Hz. This way the signal lands mid-capture.
    ASSERT_TRUE(waitFor(
        [&] {
          const kelsim::DeviceState state = server.model().state();
          return state.run == kelsim::RunState::Running && state.framesSampled >= 4000;
        },
        std::chrono::seconds(20)));
    ::kill(cli.pid, c.signal);
    EXPECT_EQ(cli.wait(), 0);
    const std::string summary = readFile(err);
    EXPECT_NE(summary.find("kel-cli: interrupted; "), std::string::npos) << summary;
    // The file must hold exactly the frame count that the stderr summary reports, and at least
    // 1000 frames.
    const uint64_t frames = framesInSummary(summary);
    ASSERT_GE(frames, 1000u) << summary;
    if (fs::path(c.file).extension() == ".h5") {
      EXPECT_EQ(checkH5Pattern(file.string(), frames, 5000.0), "");
      EXPECT_EQ(H5Reader(file.string()).number<int64_t>("frames", H5T_NATIVE_INT64),
                int64_t(frames));
    } else {
      EXPECT_EQ(checkCsvPattern(readFile(file), frames), "");
    }
    // The CLI must have stopped the acquisition before exiting. Both cases use the same server.
    EXPECT_EQ(server.model().state().run, kelsim::RunState::Stopped);
  }
  fs::remove_all(dir);
}

// `kel-cli stream ... -o - | head`: the reader going away ends the capture
// as an ordinary stop, with the device stopped.
TEST(Signals, a_closed_standard_output_ends_the_capture_quietly) {
  const fs::path dir = fs::temp_directory_path() / ("kelcli-pipe-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  kelsim::SimServer server(std::make_shared<kelsim::DeviceModel>(patternDevice()),
                           simfixture::quietServer());
  int pipeFds[2];
  // With O_CLOEXEC, the child keeps only the write end dup2'd onto its stdout, since dup2 clears
  // the flag on the new descriptor. The test also closes its own write end, so closing the read
  // end later leaves the CLI writing to a pipe with no reader.
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  const fs::path err = dir / "err.txt";
  // The output path is left empty because stdout is the pipe.
  Child cli({KELCLI_PROGRAM, "stream", "net/" + server.endpoint(), "--rate", "1000", "-o", "-"},
            pipeFds[1], {}, err);
  ::close(pipeFds[1]);
  ASSERT_TRUE(cli.spawned);
  // Read the header, the titles and a few rows, then go away as `head` does.
  std::string text;
  char buffer[4096];
  // Reads until five newlines have arrived (the header, the title and three rows). It fails if the
  // pipe reaches end of file or errors first.
  while (std::count(text.begin(), text.end(), '\n') < 5) {
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    text.append(buffer, size_t(n));
  }
  ::close(pipeFds[0]);
  // The closed pipe must end the run with status 0, like a normal stop.
  EXPECT_EQ(cli.wait(), 0);
  const std::string summary = readFile(err);
  EXPECT_NE(summary.find("kel-cli: standard output was closed by its reader; "), std::string::npos)
      << summary;
  EXPECT_EQ(server.model().state().run, kelsim::RunState::Stopped);
  fs::remove_all(dir);
}
