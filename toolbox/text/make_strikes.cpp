// Writes the prebuilt strikes (fonts.cpp) for the sizes the windows draw in: the
// display's application font at 9, dialog text at 10 and 12, the system font at 11 and
// 12 (control titles, fitted down to 11). Run by the build; the output is included by
// fonts.cpp. Usage: make_strikes OUTPUT.inc
#include <cstdio>
#include <string>

#include "text/fonts.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_strikes OUTPUT.inc\n");
    return 2;
  }
  const std::string source =
      text::PrebuiltStrikesSource({{1, 9, 0}, {1, 10, 0}, {1, 12, 0}, {0, 11, 0}, {0, 12, 0}});
  const std::string temp = std::string(argv[1]) + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    std::perror(temp.c_str());
    return 1;
  }
  const bool written = std::fwrite(source.data(), 1, source.size(), f) == source.size();
  if (std::fclose(f) != 0 || !written || std::rename(temp.c_str(), argv[1]) != 0) {
    std::perror(argv[1]);
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}
