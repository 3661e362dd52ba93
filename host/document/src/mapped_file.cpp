#include "mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "kymo/doc/error.h"

namespace kymo::doc::detail {

namespace {

// Why a file that is not a regular file cannot be read as one, or "".
std::string NotRegular(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return "is a folder, not a recording file";
  if (S_ISFIFO(st.st_mode)) return "is a named pipe, not a recording file";
  if (S_ISSOCK(st.st_mode)) return "is a socket, not a recording file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device, not a recording file";
  return "is not a regular file";
}

}  // namespace

MappedFile::MappedFile(const std::string& path, const std::string& label) : path_(path) {
  // Looked at before opening: opening a named pipe waits for a writer, and a
  // device may never end. O_NONBLOCK keeps a pipe swapped in meanwhile from
  // blocking the open; the fstat below then refuses it.
  // The path as given, when the label is only its name: which folder was looked in.
  const std::string named = path == label ? std::string() : " '" + path + "'";
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0)
    throw RecordingError(label, "cannot open the file" + named + ": " + std::strerror(errno));
  if (const std::string why = NotRegular(st); !why.empty()) throw RecordingError(label, why);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw RecordingError(label, "cannot open the file" + named + ": " + std::strerror(errno));
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    throw RecordingError(label, std::string("cannot read the file: ") + std::strerror(e));
  }
  if (const std::string why = NotRegular(st); !why.empty()) {
    ::close(fd);
    throw RecordingError(label, why);
  }
  if (static_cast<uint64_t>(st.st_size) > std::numeric_limits<size_t>::max() / 2) {
    ::close(fd);
    throw RecordingError(label, "is too large to open in this 32-bit process (" + std::to_string(st.st_size) +
                                    " bytes)");
  }
  size_ = static_cast<size_t>(st.st_size);
  device_ = static_cast<uint64_t>(st.st_dev);
  inode_ = static_cast<uint64_t>(st.st_ino);
  if (size_ > 0) {
    map_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map_ == MAP_FAILED) {
      const int e = errno;
      map_ = nullptr;
      ::close(fd);
      throw RecordingError(label, std::string("cannot map the file into memory: ") + std::strerror(e));
    }
    data_ = static_cast<const uint8_t*>(map_);
  }
  ::close(fd);
}

bool MappedFile::Shrunk() const {
  struct stat st{};
  if (::stat(path_.c_str(), &st) != 0) return false;  // gone from its folder: the mapping keeps it
  return static_cast<uint64_t>(st.st_dev) == device_ && static_cast<uint64_t>(st.st_ino) == inode_ &&
         static_cast<uint64_t>(st.st_size) < size_;
}

MappedFile::~MappedFile() {
  if (map_) ::munmap(map_, size_);
}

bool FileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace kymo::doc::detail
