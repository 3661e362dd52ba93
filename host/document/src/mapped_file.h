// A read-only view of a whole file: memory-mapped, so a large signal file is
// read once, by the pages the decoder touches. Not part of the public API.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kymo/doc/recording.h"

namespace kymo::doc::detail {

class MappedFile {
 public:
  // Throws RecordingError(label, ...) when the file cannot be opened or is not
  // a regular file.
  MappedFile(const std::string& path, const std::string& label);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  // Whether the file has been cut short since it was mapped (its pages past the new
  // end would fault when read). A file replaced under its name is not: the mapping
  // keeps the one it was.
  bool Shrunk() const;
  std::string_view Text() const { return {reinterpret_cast<const char*>(data_), size_}; }
  FileIdentity Identity() const { return {device_, inode_}; }

 private:
  std::string path_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  void* map_ = nullptr;
  uint64_t device_ = 0, inode_ = 0;
};

bool FileExists(const std::string& path);

}  // namespace kymo::doc::detail
