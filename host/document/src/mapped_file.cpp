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

MappedFile::MappedFile(const std::string& path, const std::string& label) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw RecordingError(label, std::string("cannot open the file: ") + std::strerror(errno));
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    throw RecordingError(label, std::string("cannot read the file: ") + std::strerror(e));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw RecordingError(label, "is a folder, not a recording file");
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw RecordingError(label, "is not a regular file");
  }
  if (static_cast<uint64_t>(st.st_size) > std::numeric_limits<size_t>::max() / 2) {
    ::close(fd);
    throw RecordingError(label, "is too large to open in this 32-bit process (" + std::to_string(st.st_size) +
                                    " bytes)");
  }
  size_ = static_cast<size_t>(st.st_size);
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

MappedFile::~MappedFile() {
  if (map_) ::munmap(map_, size_);
}

bool FileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace kymo::doc::detail
