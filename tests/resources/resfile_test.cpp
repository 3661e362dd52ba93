// The resource file model: round trips, damaged files, limits, atomic writes.
#include "resfile.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tbres::Error;
using tbres::Resource;
using tbres::ResourceFileImage;

constexpr ResType kSTR = FOUR_CC('S', 'T', 'R', '#');
constexpr ResType kTEXT = FOUR_CC('T', 'E', 'X', 'T');

// Used where a failure to serialise is not the point of the test. It reports with EXPECT because
// ASSERT cannot be used in a function that returns a value.
std::vector<uint8_t> Serialised(const ResourceFileImage& image) {
  std::vector<uint8_t> bytes;
  Error e = image.Serialise(bytes);
  EXPECT_TRUE(e.ok()) << e.message;
  return bytes;
}

// Reads four bytes, most significant first, so 00 00 01 12 gives 274. The bytes are widened before
// shifting, since a byte of 0x80 or more shifted by 24 would not fit in an int. The caller must
// make sure that at + 3 is within the vector.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

TEST(ResourceFileImage, RoundTripKeepsEverything) {
  ResourceFileImage image;
  image.mapAttributes = tbres::kMapCompact;
  // 100000 bytes is more than 16 bits can count, so a length cut to 16 bits would show.
  std::vector<uint8_t> big(100000);
  // Since 31 is odd, each run of 256 bytes holds every byte value once, and a block copied from a
  // slightly wrong offset would not match.
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 31);
  // 255 is the largest length a single length byte can express, and 0xA1 lies outside ASCII, so
  // names must pass through as plain bytes.
  const std::string longName(255, '\xA1');
  // The fields are type, ID, name, attributes and data. The rows cover both ends of the ID range,
  // a missing name beside an empty one, all attribute bits set, empty data, and a type containing
  // a zero byte.
  const Resource cases[] = {
      {kSTR, 128, std::string("Strings"), 0, {0, 1, 2, 'h', 'i'}},
      {kSTR, -32768, std::nullopt, tbres::kResPurgeable, {}},
      {kSTR, 32767, std::string(""), 0xFF, {7}},
      {kTEXT, 0, longName, tbres::kResLocked | tbres::kResProtected, big},
      {FOUR_CC('E', 'x', 't', 'S'), 1000, std::string("Axis Settings"), 0, std::vector<uint8_t>(52, 0x10)},
      {FOUR_CC('\0', '\x01', '\xFF', ' '), -1, std::nullopt, tbres::kResPreload, {}},
      {kTEXT, 1, std::nullopt, 0, Bytes("second TEXT")},
  };
  // The second kTEXT resource is added last, after two other types, so grouping by type has to
  // move it.
  for (const Resource& r : cases) ASSERT_TRUE(image.Add(r).ok());

  const std::vector<uint8_t> bytes = Serialised(image);
  ResourceFileImage back;
  Error e = ResourceFileImage::Parse(bytes, back);
  ASSERT_TRUE(e.ok()) << e.message;
  EXPECT_EQ(back.mapAttributes, image.mapAttributes);
  // Grouped by type in order of first appearance, each type in insertion order.
  std::vector<Resource> expected = {cases[0], cases[1], cases[2], cases[3], cases[6], cases[4], cases[5]};
  // The sizes must agree before the loop below indexes both lists, hence ASSERT.
  ASSERT_EQ(back.resources.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back.resources[i], expected[i]);
  }
  // Covers what the comparison by fields cannot see, such as the order of the types and the
  // offsets chosen in the file.
  EXPECT_EQ(Serialised(back), bytes) << "serialising a parsed file reproduces it byte for byte";
  EXPECT_NE(back.Find(kTEXT, 1), nullptr);
  EXPECT_EQ(back.Find(kTEXT, 2), nullptr);
}

TEST(ResourceFileImage, EmptyFile) {
  const std::vector<uint8_t> bytes = Serialised(ResourceFileImage{});
  // The 30 bytes are the 28 of the map's fixed part and the 2-byte type count.
  ASSERT_EQ(bytes.size(), 256u + 30u);  // header area, then a map with no types and no names
  // The count is stored less one, so no types at all becomes 0 - 1, which wraps to 0xFFFF.
  EXPECT_EQ(bytes[256 + 28], 0xFF);     // type count - 1
  EXPECT_EQ(bytes[256 + 29], 0xFF);
  ResourceFileImage back;
  ASSERT_TRUE(ResourceFileImage::Parse(bytes, back).ok());
  EXPECT_TRUE(back.resources.empty());
}

TEST(ResourceFileImage, LayoutIsTheStandardOne) {
  ResourceFileImage image;
  image.Add({kSTR, 128, std::string("ab"), tbres::kResPurgeable, {1, 2, 3}});
  const std::vector<uint8_t> b = Serialised(image);
  EXPECT_EQ(Be32(b, 0), 256u);        // data offset
  EXPECT_EQ(Be32(b, 8), 7u);          // data length: 4-byte length + 3 bytes
  // The header gives the map offset at byte 4 and the map length at byte 12. With 7 bytes of data
  // the map starts at 263.
  const uint32_t map = Be32(b, 4);
  EXPECT_EQ(map, 256u + 7u);
  EXPECT_EQ(Be32(b, 12), b.size() - map);
  EXPECT_EQ(Be32(b, 256), 3u);        // the resource's length
  // This is the low byte of a 2-byte offset at map + 24, counted from the start of the map.
  EXPECT_EQ(b[map + 25], 28);         // type list right after the map's fixed part
  EXPECT_EQ(Be32(b, map + 30), kSTR);
  // A type entry takes 8 bytes: the type, its count less one, and the offset of its references.
  // With the 2-byte type count that makes 10, and the first reference starts at 263 + 38 = 301.
  const size_t ref = map + 28 + 10;   // type count, one type entry
  // The ID is two bytes, high byte first, so 128 is stored as 0 and 128. The name offset follows
  // at ref + 2 and the attributes at ref + 4.
  EXPECT_EQ(b[ref], 0);
  EXPECT_EQ(b[ref + 1], 128);
  EXPECT_EQ(b[ref + 4], tbres::kResPurgeable);
  // The name list offset is also 16 bits and relative to the map. Each name is a length byte
  // followed by its characters.
  const size_t names = map + ((b[map + 26] << 8) | b[map + 27]);
  EXPECT_EQ(b[names], 2);
  EXPECT_EQ(b[names + 1], 'a');
}

// A small file whose layout the corruption cases below patch into.
struct Sample {
  std::vector<uint8_t> bytes;
  // These are absolute positions in the file, though the file itself stores offsets relative to
  // the map, the type list or the data section. A patch that writes an offset must use the
  // relative form.
  size_t map = 0, typeList = 0, type0 = 0, type1 = 0, ref0 = 0, ref1 = 0, ref2 = 0, names = 0;

  // The data section takes 7 + 4 + 7 = 18 bytes, so the map starts at 256 + 18 = 274. From there
  // the type list is at 302, its entries at 304 and 312, the references at 320, 332 and 344, and
  // the names at 356.
  Sample() {
    ResourceFileImage image;
    image.Add({kSTR, 128, std::string("ab"), 0, {1, 2, 3}});
    // A resource without name or data still takes 4 bytes in the data section for its length.
    image.Add({kSTR, 129, std::nullopt, 0, {}});
    image.Add({kTEXT, 1, std::string(""), 0, Bytes("xyz")});
    bytes = Serialised(image);
    map = Be32(bytes, 4);
    typeList = map + 28;
    // The steps are the 2-byte type count, 8 bytes for each type and 12 for each reference. The
    // first two references belong to kSTR and the third to kTEXT, so this arithmetic must change
    // if a resource is added.
    type0 = typeList + 2;
    type1 = type0 + 8;
    ref0 = type1 + 8;
    ref1 = ref0 + 12;
    ref2 = ref1 + 12;
    names = ref2 + 12;
  }
};

// Checks the positions worked out in Sample against a real file, so that the damage tests patch
// the fields they name. The two names take 3 + 1 bytes and end the file at 360.
TEST(ResourceFileImage, SampleLayout) {
  Sample s;
  EXPECT_EQ(s.bytes.size(), 360u);
  EXPECT_EQ(s.map, 274u);
  EXPECT_EQ(s.names, s.map + ((s.bytes[s.map + 26] << 8) | s.bytes[s.map + 27]));
  ResourceFileImage back;
  ASSERT_TRUE(ResourceFileImage::Parse(s.bytes, back).ok());
  ASSERT_EQ(back.resources.size(), 3u);
  EXPECT_EQ(back.resources[2].name, std::string(""));
  EXPECT_EQ(back.resources[1].name, std::nullopt);
}

// A small file (about 850 KB at 65536 references) whose references all point
// at one data block: copied once per reference it would need 4 GB.
std::vector<uint8_t> SharedBlockFile(uint32_t refs, uint32_t blockSize) {
  // The block size includes the block's own 4-byte length, so it must be at least 4.
  const uint32_t dataOff = 256, dataLen = blockSize;
  // The map is its 28-byte fixed part, the type count, one type entry and 12 bytes for each
  // reference. With 65536 references that is 38 + 786432 = 786470 bytes.
  const uint32_t mapOff = dataOff + dataLen, mapLen = 28 + 2 + 8 + refs * 12;
  std::vector<uint8_t> b(mapOff + mapLen, 0);
  // Writes the low n bytes of v, most significant first; higher bits are dropped.
  auto put = [&b](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * (n - 1 - i)));
  };
  put(0, dataOff, 4);
  put(4, mapOff, 4);
  put(8, dataLen, 4);
  put(12, mapLen, 4);
  put(dataOff, blockSize - 4, 4);  // the block's own length
  put(mapOff + 24, 28, 2);         // type list
  put(mapOff + 26, mapLen, 2);     // name list (empty)
  put(mapOff + 28, 0, 2);          // one type
  put(mapOff + 30, FOUR_CC('T', 'E', 'S', 'T'), 4);
  // Stored less one, so 65536 references fit in two bytes as 0xFFFF.
  put(mapOff + 34, refs - 1, 2);
  put(mapOff + 36, 10, 2);  // its references right after the type list
  for (uint32_t i = 0; i < refs; ++i) {
    const size_t ref = mapOff + 38 + i * 12;
    // The two-byte IDs run through all 65536 patterns without repeating, so the file has no
    // duplicate ID to be refused for.
    put(ref, i, 2);
    put(ref + 2, 0xFFFF, 2);  // no name; attributes 0 and data offset 0 follow
  }
  return b;
}

TEST(ResourceFileImage, DamagedFilesAreRefusedWithTheRightCode) {
  const Sample s;
  struct Case {
    const char* what;
    // An absolute position in the file, while many of the patched values are relative. For
    // example, 0x12 in the second type's entry is 18 from the type list, 2 + 2*8, which is where
    // the first type's references begin.
    size_t at;
    std::vector<uint8_t> patch;
    // eofErr is expected where the header points past the end of the file, mapReadErr where the
    // parts lie within it but contradict each other. A data length of 0x64 ends at 256 + 100 =
    // 356, inside the 360 bytes but past the map's start at 274, so it gives mapReadErr.
    OSErr expected;
    std::vector<uint8_t> whole = {};  // a whole file instead of a patch to the sample
  } cases[] = {
      {"data offset beyond the file", 0, {0xFF, 0xFF, 0xFF, 0x00}, eofErr},
      {"map offset beyond the file", 4, {0x00, 0x00, 0x10, 0x00}, eofErr},
      {"data length beyond the file", 8, {0x00, 0x01, 0x00, 0x00}, eofErr},
      {"map length beyond the file", 12, {0x00, 0x00, 0x00, 0xFF}, eofErr},
      {"map length too short for its header", 12, {0x00, 0x00, 0x00, 0x0A}, mapReadErr},
      {"map offset inside the header", 4, {0x00, 0x00, 0x00, 0x00}, mapReadErr},
      {"data section overlapping the map", 8, {0x00, 0x00, 0x00, 0x64}, mapReadErr},
      {"type list offset outside the map", s.map + 24, {0xFF, 0xFF}, mapReadErr},
      {"type list offset inside the map header", s.map + 24, {0x00, 0x04}, mapReadErr},
      {"name list offset outside the map", s.map + 26, {0xFF, 0xF0}, mapReadErr},
      {"256 types claimed", s.typeList, {0x00, 0xFF}, mapReadErr},
      {"65535 types claimed", s.typeList, {0xFF, 0xFE}, mapReadErr},
      {"65536 resources of one type claimed", s.type0 + 4, {0xFF, 0xFF}, mapReadErr},
      {"reference list inside the type list", s.type1 + 6, {0x00, 0x00}, mapReadErr},
      {"two types sharing a reference list", s.type1 + 6, {0x00, 0x12}, mapReadErr},
      {"the same type twice", s.type1, {'S', 'T', 'R', '#'}, mapReadErr},
      {"the same id twice", s.ref1, {0x00, 0x80}, mapReadErr},
      {"name offset outside the map", s.ref0 + 2, {0x70, 0x00}, mapReadErr},
      {"name running past the map", s.names, {200}, mapReadErr},
      {"last name one byte too long", s.names + 3, {1}, mapReadErr},
      {"data offset outside the data section", s.ref0 + 5, {0xFF, 0xFF, 0xFF}, mapReadErr},
      {"data length beyond the data section", 256, {0xFF, 0xFF, 0xFF, 0xF0}, mapReadErr},
      {"data overlapping the next resource's", 256, {0x00, 0x00, 0x00, 0x05}, mapReadErr},
      // The last resource's data (3 bytes after its length at 267) ending 1 to 4 bytes past
      // the section: its length word counts too.
      {"last data 1 byte past the data section", 267, {0x00, 0x00, 0x00, 0x04}, mapReadErr},
      {"last data 4 bytes past the data section", 267, {0x00, 0x00, 0x00, 0x07}, mapReadErr},
      {"two resources sharing data", s.ref1 + 5, {0x00, 0x00, 0x00}, mapReadErr},
      {"65536 resources sharing one 64 KB block", 0, {}, mapReadErr, SharedBlockFile(65536, 65536)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an undamaged copy, so the patches do not add up.
    std::vector<uint8_t> bytes = c.whole.empty() ? s.bytes : c.whole;
    std::copy(c.patch.begin(), c.patch.end(), bytes.begin() + c.at);
    ResourceFileImage out;
    // The output starts with a resource in it, so the last check below shows that a refused file
    // leaves it empty.
    out.resources.push_back({});
    Error e = ResourceFileImage::Parse(bytes, out);
    EXPECT_EQ(e.code, c.expected) << e.message;
    EXPECT_FALSE(e.message.empty());
    EXPECT_TRUE(out.resources.empty());
  }
}

TEST(ResourceFileImage, SharedBlockFileIsWellFormedApartFromTheSharing) {
  // With a single reference the same layout is a valid file, so the case above
  // is refused for the sharing and nothing else.
  ResourceFileImage out;
  // 65536 bytes of block less the 4 of its length leave 65532 bytes of data.
  Error e = ResourceFileImage::Parse(SharedBlockFile(1, 65536), out);
  ASSERT_TRUE(e.ok()) << e.message;
  ASSERT_EQ(out.resources.size(), 1u);
  EXPECT_EQ(out.resources[0].data.size(), 65532u);
  e = ResourceFileImage::Parse(SharedBlockFile(65536, 65536), out);
  // The error code is shared by many kinds of damage, so the message is what shows that the
  // overlap was the reason.
  EXPECT_NE(e.message.find("overlap"), std::string::npos) << e.message;
}

TEST(ResourceFileImage, RunningOutOfMemoryIsReported) {
  const Sample s;
  ResourceFileImage out;
  // Makes the next parse fail and no more; the second parse below succeeds without the fault being
  // switched off.
  tbres::InjectReadOutOfMemory(true);
  Error e = ResourceFileImage::Parse(s.bytes, out);
  EXPECT_EQ(e.code, memFullErr);
  EXPECT_NE(e.message.find("memory"), std::string::npos) << e.message;
  EXPECT_TRUE(out.resources.empty());
  ASSERT_TRUE(ResourceFileImage::Parse(s.bytes, out).ok()) << "the failure was for one parse only";
  EXPECT_EQ(out.resources.size(), 3u);

  ScratchDir dir;
  const std::string path = dir.File("doc.rsrc");
  ASSERT_TRUE(tbres::WriteFileAtomically(path, s.bytes).ok());
  // Armed again because the first fault is used up, and only after the file has been written. This
  // time the failure has to come out through LoadResourceFile.
  tbres::InjectReadOutOfMemory(true);
  e = tbres::LoadResourceFile(path, out);
  EXPECT_EQ(e.code, memFullErr);
  // rfind with position 0 can match only at the start, so this tests that the message begins with
  // the path.
  EXPECT_EQ(e.message.rfind(path + ": ", 0), 0u) << e.message;
}

TEST(ResourceFileImage, HarmlessVariationsAreAccepted) {
  const Sample s;
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> patch;
  } cases[] = {
      {"map's header copy cleared", s.map, std::vector<uint8_t>(16, 0)},
      {"next-map handle and file ref set", s.map + 16, {1, 2, 3, 4, 5, 6}},
      {"reserved handle field of a reference set", s.ref0 + 8, {0xDE, 0xAD, 0xBE, 0xEF}},
      {"two resources sharing a name", s.ref2 + 2, {0x00, 0x00}},
  };
  // The patched fields are ones the parser does not depend on, or may legitimately repeat: name
  // offset 0 makes the third resource use "ab", the first one's name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = s.bytes;
    std::memcpy(bytes.data() + c.at, c.patch.data(), c.patch.size());
    ResourceFileImage out;
    Error e = ResourceFileImage::Parse(bytes, out);
    EXPECT_TRUE(e.ok()) << e.message;
    EXPECT_EQ(out.resources.size(), 3u);
  }
}

TEST(ResourceFileImage, EveryTruncationIsRefused) {
  const Sample s;
  // The map comes last and ends with the file, so cutting even one byte leaves the header
  // promising more than there is. That is why each length from 0 to 359 gives eofErr.
  for (size_t n = 0; n < s.bytes.size(); ++n) {
    ResourceFileImage out;
    // The span covers only the first n bytes of the full vector, which avoids a copy for each
    // length.
    Error e = ResourceFileImage::Parse(std::span(s.bytes.data(), n), out);
    EXPECT_EQ(e.code, eofErr) << "cut at " << n << ": " << e.message;
  }
}

// Every single-byte damage is either harmless or refused; never a bad read
// (the sanitizer build checks that part).
TEST(ResourceFileImage, SingleByteDamageNeverReadsOutOfBounds) {
  const Sample s;
  int refused = 0;
  for (size_t at = 0; at < s.bytes.size(); ++at)
    for (uint8_t v : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x80)}) {
      std::vector<uint8_t> bytes = s.bytes;
      bytes[at] = v;
      ResourceFileImage out;
      Error e = ResourceFileImage::Parse(bytes, out);
      if (!e.ok()) {
        ++refused;
        // Damage may be refused only with one of these two codes; another one, such as running out
        // of memory, would mean a damaged length had been acted upon.
        EXPECT_TRUE(e.code == eofErr || e.code == mapReadErr) << e.code;
        EXPECT_FALSE(e.message.empty());
      }
    }
  // Keeps the test from passing if the parser accepted everything.
  EXPECT_GT(refused, 0);
}

TEST(ResourceFileImage, SerialiseRefusesWhatTheLayoutCannotHold) {
  struct Case {
    const char* what;
    std::vector<Resource> resources;
  };
  std::vector<Resource> manyRefs;
  // 5500 references of 12 bytes take 66000 bytes, more than a 16-bit offset can reach past. They
  // have no names, so the references alone cause the refusal.
  for (int i = 0; i < 5500; ++i) manyRefs.push_back({kSTR, ResID(i), std::nullopt, 0, {}});
  std::vector<Resource> longNames;
  // Each name takes 256 bytes with its length byte, 76800 in all, while the references need only
  // 3600. Here it is the name offsets that run out.
  for (int i = 0; i < 300; ++i) longNames.push_back({kSTR, ResID(i), std::string(255, 'n'), 0, {}});
  // The first block starts at offset 0 and would fit by itself. The second starts at 0x1000000 +
  // 4, past the largest 24-bit offset 0xFFFFFF, so the empty resource is needed to cause the
  // failure.
  std::vector<Resource> bigData = {{kTEXT, 1, std::nullopt, 0, std::vector<uint8_t>(0x1000000)},
                                   {kTEXT, 2, std::nullopt, 0, {}}};
  const Case cases[] = {
      {"a name over 255 bytes", {{kSTR, 1, std::string(256, 'x'), 0, {}}}},
      {"the same resource twice", {{kSTR, 1, std::nullopt, 0, {}}, {kSTR, 1, std::nullopt, 0, {1}}}},
      {"a map too large for 16-bit offsets", manyRefs},
      {"names beyond 16-bit name offsets", longNames},
      {"data beyond a 24-bit offset", bigData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResourceFileImage image;
    // The list is assigned directly because Add refuses a duplicate, and Serialise would then
    // never get to see one.
    image.resources = c.resources;
    // Old contents are put in so that the check below shows they are cleared on failure.
    std::vector<uint8_t> bytes = {1, 2, 3};
    Error e = image.Serialise(bytes);
    EXPECT_EQ(e.code, paramErr);
    EXPECT_FALSE(e.message.empty());
    EXPECT_TRUE(bytes.empty());
  }
  ResourceFileImage image;
  ASSERT_TRUE(image.Add({kSTR, 1, std::nullopt, 0, {}}).ok());
  EXPECT_EQ(image.Add({kSTR, 1, std::nullopt, 0, {}}).code, addResFailed);
}

TEST(AtomicWrite, FailureAtAnyStepLeavesTheOldFile) {
  ScratchDir dir;
  const std::string path = dir.File("doc.rsrc");
  const std::vector<uint8_t> original = Sample().bytes;
  ASSERT_TRUE(tbres::WriteFileAtomically(path, original).ok());
  // The mode is set after the first write, so the check at the end can pass only if the
  // replacement takes it over from the existing file.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const std::vector<uint8_t> replacement(5000, 0x5A);
  // Each fault stops the write at a different stage, and after each the old contents must be
  // intact and the folder must hold no other file.
  for (tbres::WriteFault fault : {tbres::WriteFault::kCreateTemp, tbres::WriteFault::kWrite,
                                  tbres::WriteFault::kSync, tbres::WriteFault::kRename}) {
    SCOPED_TRACE(int(fault));
    tbres::InjectWriteFault(fault);
    Error e = tbres::WriteFileAtomically(path, replacement);
    EXPECT_EQ(e.code, ioErr);
    EXPECT_NE(e.message.find(path), std::string::npos) << e.message;
    EXPECT_EQ(ReadAll(path), original);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"doc.rsrc"}) << "a temporary file was left behind";
  }
  // No fault is cleared before this call, so it also shows that an injected one lasts for a single
  // write.
  ASSERT_TRUE(tbres::WriteFileAtomically(path, replacement).ok());
  EXPECT_EQ(ReadAll(path), replacement);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
  EXPECT_EQ(dir.Names().size(), 1u);
}

TEST(AtomicWrite, WritesThroughASymbolicLink) {
  ScratchDir dir;
  const std::string target = dir.File("real.rsrc"), link = dir.File("link.rsrc");
  ASSERT_TRUE(tbres::WriteFileAtomically(target, Bytes("old")).ok());
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(tbres::WriteFileAtomically(link, Bytes("new")).ok());
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report the target, even if the link
  // had been kept.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadAll(target), Bytes("new"));
}

// A pipe or a device is written into, never renamed over: as root a rename would put a
// plain file in place of /dev/null or a terminal.
TEST(AtomicWrite, IntoAPipeAndNotOverAFolder) {
  ScratchDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reader has to be open first, since opening a pipe for writing normally waits for one.
  // O_NONBLOCK keeps this open from waiting for a writer in turn.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // so the writer does not wait
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(tbres::WriteFileAtomically(fifo, Bytes("through the pipe")).ok());
  // Zeroed so that the 16 bytes read are followed by a terminator for the string comparison.
  char got[64] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), ssize_t(16));
  EXPECT_STREQ(got, "through the pipe");
  ::close(reader);
  struct stat st;
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced by a file";
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"pipe"}) << "a temporary file was left behind";

  const std::string folder = dir.File("sub");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  Error e = tbres::WriteFileAtomically(folder, Bytes("x"));
  EXPECT_EQ(e.code, ioErr);
  EXPECT_NE(e.message.find("is a folder"), std::string::npos) << e.message;
  std::vector<std::string> names = dir.Names();
  // A directory is listed in no particular order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"pipe", "sub"}));
  ::rmdir(folder.c_str());
}

TEST(AtomicWrite, ReadOnlyFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: a read-only folder does not stop writes";
  ScratchDir dir;
  const std::string path = dir.File("doc.rsrc");
  ASSERT_TRUE(tbres::WriteFileAtomically(path, Bytes("old")).ok());
  // Without write permission on the folder no temporary file can be created in it, although the
  // old file itself is still writable. The write must fail and not fall back to overwriting that
  // file in place.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  Error e = tbres::WriteFileAtomically(path, Bytes("new"));
  EXPECT_EQ(e.code, ioErr);
  EXPECT_NE(e.message.find(path), std::string::npos);
  EXPECT_EQ(ReadAll(path), Bytes("old"));
}

TEST(ResourceFileImage, LoadNamesTheFile) {
  ScratchDir dir;
  const std::string path = dir.File("broken.rsrc");
  std::vector<uint8_t> bytes = Sample().bytes;
  // 100 bytes of the 360 remain, less than the 256 before the data section, so the offsets in the
  // header point past the end.
  bytes.resize(100);
  ASSERT_TRUE(tbres::WriteFileAtomically(path, bytes).ok());
  ResourceFileImage out;
  Error e = tbres::LoadResourceFile(path, out);
  EXPECT_EQ(e.code, eofErr);
  EXPECT_EQ(e.message.rfind(path + ": ", 0), 0u) << e.message;
  // A missing file has its own code, so a caller can tell it from a damaged one.
  e = tbres::LoadResourceFile(dir.File("missing.rsrc"), out);
  EXPECT_EQ(e.code, fnfErr);
  EXPECT_NE(e.message.find("missing.rsrc"), std::string::npos);
}

}  // namespace
