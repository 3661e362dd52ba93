// The bundle's library exports Main1 and nothing else: read from its ELF
// dynamic symbol table.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "kymo_test_host.h"

namespace {

// Defined global or weak symbols of .dynsym. Every offset is checked.
bool DefinedDynamicSymbols(const std::vector<char>& file, std::set<std::string>& out, std::string& error) {
  // Compares by subtraction so that large offsets cannot wrap a sum. With a 100-byte file, offset
  // 90 and size 20, the first test passes and the second fails, because 20 is more than the 10
  // bytes left.
  auto fits = [&](uint64_t offset, uint64_t size) { return offset <= file.size() && size <= file.size() - offset; };
  Elf32_Ehdr header;
  // The comma operator stores the message and then yields false, so a failure fits in one return
  // statement.
  if (!fits(0, sizeof header)) return error = "shorter than an ELF header", false;
  // Structures are copied out rather than cast in place, because a char buffer promises no
  // alignment for them.
  std::memcpy(&header, file.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return error = "not an ELF file", false;
  if (header.e_ident[EI_CLASS] != ELFCLASS32) return error = "not a 32-bit ELF file", false;
  if (header.e_shentsize != sizeof(Elf32_Shdr)) return error = "odd section header size", false;
  // The count is widened to 64 bits before the multiplication, so the table size cannot overflow.
  if (!fits(header.e_shoff, uint64_t(header.e_shnum) * sizeof(Elf32_Shdr))) return error = "section table cut", false;
  std::vector<Elf32_Shdr> sections(header.e_shnum);
  std::memcpy(sections.data(), file.data() + header.e_shoff, sections.size() * sizeof(Elf32_Shdr));
  bool found = false;
  for (const Elf32_Shdr& s : sections) {
    if (s.sh_type != SHT_DYNSYM) continue;
    found = true;
    // For a dynamic symbol section, sh_link is the index of the section holding its names. It
    // comes from the file, so it is checked before use.
    if (s.sh_link >= sections.size()) return error = "dynsym string table index", false;
    const Elf32_Shdr& strings = sections[s.sh_link];
    if (!fits(s.sh_offset, s.sh_size) || !fits(strings.sh_offset, strings.sh_size))
      return error = "dynsym or its strings cut", false;
    // Stops when less than a whole entry is left; a partial entry at the end is not read.
    for (uint32_t at = 0; at + sizeof(Elf32_Sym) <= s.sh_size; at += sizeof(Elf32_Sym)) {
      Elf32_Sym sym;
      std::memcpy(&sym, file.data() + s.sh_offset + at, sizeof sym);
      int binding = ELF32_ST_BIND(sym.st_info);
      // Undefined entries are imports from other libraries, and local ones are not visible
      // outside, so neither counts as an export.
      if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      if (sym.st_name >= strings.sh_size) return error = "symbol name offset", false;
      const char* name = file.data() + strings.sh_offset + sym.st_name;
      // The length is capped at the end of the string table, so a name without a terminator cannot
      // run past it.
      out.insert(std::string(name, strnlen(name, strings.sh_size - sym.st_name)));
    }
  }
  if (!found) return error = "no dynamic symbol table", false;
  return true;
}

TEST(BundleExports, OnlyMain1) {
  std::string path = kymotest::BundleDir() + "/libverimo.so";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path << ": cannot be read";
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> symbols;
  std::string error;
  ASSERT_TRUE(DefinedDynamicSymbols(file, symbols, error)) << path << ": " << error;
  // Compares whole sets, so a missing Main1 fails just as an additional symbol does.
  EXPECT_EQ(symbols, std::set<std::string>{"Main1"});
}

TEST(BundleExports, TheReaderSeesEveryExportOfALibrary) {
  // The same reader on the toolbox, which exports its whole API: a reader that
  // found nothing would pass the test above only by accident.
  std::string path = std::string(VERIMO_BUILD_DIR) + "/toolbox/libtoolbox.so";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> symbols;
  std::string error;
  ASSERT_TRUE(DefinedDynamicSymbols(file, symbols, error)) << error;
  EXPECT_TRUE(symbols.count("NewHandle"));
  EXPECT_TRUE(symbols.count("GetIndString"));
  // The toolbox must not define Main1, which also shows that the reader reports names from the
  // file it was given.
  EXPECT_FALSE(symbols.count("Main1"));
}

}  // namespace
