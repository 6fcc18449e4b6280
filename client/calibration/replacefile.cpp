/*
 * Implements replaceFile with POSIX calls. For a regular file, the content goes to a uniquely
 * named temporary beside the resolved target, which is written in full, fsynced, closed and
 * renamed over the target, and then the folder is synced. An existing file that is not regular is
 * truncated and written in place. Descriptor closes a descriptor on any early exit, and release
 * lets the success path check the close result.
 */
#include "calibration/replacefile.h"

#include "calibration/xelement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace TarnKel {

namespace {

// Closes on every path.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  // Sets fd to -1 so that the destructor does not close it a second time.
  int release() {
    const int result = ::close(fd);
    fd = -1;
    return result;
  }
};

[[noreturn]] void writeFailed(const std::string& path, int error) {
  throw xml_error("Can't write file : " + path + " (" + std::strerror(error) + ")");
}

// 0, or the errno of the failed write.
int writeAll(int fd, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    // An interrupted write is retried, and a short write continues from where it stopped.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += std::size_t(n);
  }
  return 0;
}

// 0, or the errno of the failed write, flush or close.
int writeAndClose(Descriptor& file, const std::string& content, bool flush) {
  int error = writeAll(file.fd, content);
  if (!error && flush && ::fsync(file.fd) != 0) error = errno;
  // A close error is reported only when no earlier error occurred.
  if (file.release() != 0 && !error) error = errno;
  return error;
}

bool isSpecialFile(const std::string& path) {
  struct stat status;
  // A missing file counts as regular, so a new path takes the temporary-and-rename route.
  return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

void writeInPlace(const std::string& path, const std::string& content) {
  // No O_CREAT: isSpecialFile has just found the path.
  Descriptor file{::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)};
  if (file.fd < 0) throw xml_error("Can't open file : " + path);
  if (const int error = writeAndClose(file, content, false)) writeFailed(path, error);
}

// The file behind a symbolic link, so that the link survives the rename.
std::string resolved(const std::string& path) {
  std::error_code error;
  const auto target = std::filesystem::canonical(path, error);
  // On any error, such as a missing file or a dangling link, the path is used as given.
  return error ? path : target.string();
}

// A new file next to `target` that no one else uses.
int createTemporary(const std::string& target, std::string& name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The process id and a counter shared by all threads keep names apart between processes and
    // between calls, for example "cal.kelcal3.saving-1234-0".
    name = target + ".saving-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // EEXIST moves on to the next counter value; any other error returns -1 at once, and after 100
    // taken names -1 is returned as well.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void keepPermissions(const std::string& target, int fd) {
  struct stat status;
  // Copies only the permission bits; if stat or fchmod fails, the file keeps the mode it was
  // created with.
  if (::stat(target.c_str(), &status) == 0) (void)::fchmod(fd, status.st_mode & 07777);
}

// Makes the rename itself last through a power loss.
void syncFolder(const std::string& target) {
  const std::string folder = std::filesystem::path(target).parent_path().string();
  Descriptor dir{::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd >= 0) (void)::fsync(dir.fd);
}

} // namespace

void replaceFile(const std::string& path, const std::string& content) {
  if (isSpecialFile(path)) return writeInPlace(path, content);
  const std::string target = resolved(path);
  std::string temporary;
  Descriptor file{createTemporary(target, temporary)};
  if (file.fd < 0) throw xml_error("Can't open file : " + path);
  keepPermissions(target, file.fd);
  int error = writeAndClose(file, content, true);
  // The rename happens only after the data is on disk and the descriptor is closed, so the target
  // never names a partly written file.
  if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temporary.c_str());
    writeFailed(path, error);
  }
  // Errors here are ignored, because the new file is already in place.
  syncFolder(target);
}

} // namespace TarnKel
