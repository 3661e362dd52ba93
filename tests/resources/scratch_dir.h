// A fresh folder per test, removed with everything in it afterwards.
#pragma once
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "resfile.h"

// Makes a uniquely named folder on construction, hands out paths in it, and on destruction unlinks
// the names it lists there before calling rmdir, which takes only an empty folder. Copying is
// disabled so that two objects never remove the same folder. The helpers below move whole files
// through tbres and turn its errors into test failures.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/tbres-test-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    EXPECT_NE(made, nullptr);
    path_ = made ? made : "/tmp";
  }
  ~ScratchDir() {
    ::chmod(path_.c_str(), 0755);
    for (const std::string& name : Names()) ::unlink((path_ + "/" + name).c_str());
    ::rmdir(path_.c_str());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(path_.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      ::closedir(d);
    }
    return names;
  }

 private:
  std::string path_;
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  tbres::Error e = tbres::ReadFileBytes(path, bytes);
  EXPECT_TRUE(e.ok()) << e.message;
  return bytes;
}

// ASSERT_ returns from the enclosing function, so this must stay void, and a failure ends only
// this helper, not the calling test.
inline void WriteImage(const std::string& path, const tbres::ResourceFileImage& image) {
  tbres::Error e = tbres::SaveResourceFile(path, image);
  ASSERT_TRUE(e.ok()) << e.message;
}

inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
