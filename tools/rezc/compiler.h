// The resource compiler: resource source text in, resource entries out.
// Serialising the entries into a resource file is the toolbox's resource-file
// model's job (see main.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"

namespace rezc {

struct Resource {
  uint32_t type = 0;
  int16_t id = 0;
  std::string name;  // Mac OS Roman; empty = no name
  uint8_t attrs = 0;
  std::vector<uint8_t> data;
  Location where;
};

struct Options {
  std::vector<std::string> includeDirs;  // searched after the including file's folder
};

struct Output {
  std::vector<Resource> resources;  // in source order
  std::vector<std::string> files;   // every source file read, the main one first
};

// Both throw CompileError for the first mistake in the source.
Output CompileFile(const std::string& path, const Options& options = {});
Output CompileText(std::string_view text, const std::string& fileName, const Options& options = {});

std::string TypeText(uint32_t type);

}  // namespace rezc
