// Host-owned binary records passed through the data, text and command services.
// Offsets are fixed by the contract; fields the plug-in never reads are the host's.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 2)

struct SelectionRecord {
  uint8_t host0[8];
  int32_t start;  // absolute position of the first selected sample
  int32_t end;    // absolute end position: end - start samples are analysed
  uint8_t host1[400 - 16];
};
static_assert(sizeof(SelectionRecord) == 400);
static_assert(offsetof(SelectionRecord, start) == 8);
static_assert(offsetof(SelectionRecord, end) == 12);

struct BlockPosition {
  int16_t block;
  int16_t index;
};
static_assert(sizeof(BlockPosition) == 4);
static_assert(offsetof(BlockPosition, index) == 2);

struct BlockInfoRecord {
  uint8_t host0[42];
  double sampleInterval;  // seconds between consecutive samples
  uint8_t host1[72 - 50];
};
static_assert(sizeof(BlockInfoRecord) == 72);
static_assert(offsetof(BlockInfoRecord, sampleInterval) == 42);

struct ChannelInfoRecord {
  uint8_t host0[42];
  double scaleFactor;  // only the ratio between two channels' factors is meaningful
  uint8_t host1[72 - 50];
};
static_assert(sizeof(ChannelInfoRecord) == 72);
static_assert(offsetof(ChannelInfoRecord, scaleFactor) == 42);

struct UnitsRecord {
  double conversionOffset;       // +0
  double conversionScale;        // +8
  unsigned char unitName[26];    // +16: Pascal string, at most 25 characters
  int16_t displayField;          // +42: set to 3 when the conversion is switched on
  uint8_t conversionOn;          // +44
  uint8_t host0;                 // +45
  unsigned char baseUnitName[34];  // +46: Pascal string (the plug-in copies at most 25 characters)
  double baseDivisor;            // +80: used while the conversion is off
  double baseFactor;             // +88: used with the conversion scale while it is on
  uint8_t host1[118 - 96];
};
static_assert(sizeof(UnitsRecord) == 118);
static_assert(offsetof(UnitsRecord, conversionScale) == 8);
static_assert(offsetof(UnitsRecord, unitName) == 16);
static_assert(offsetof(UnitsRecord, displayField) == 42);
static_assert(offsetof(UnitsRecord, conversionOn) == 44);
static_assert(offsetof(UnitsRecord, baseUnitName) == 46);
static_assert(offsetof(UnitsRecord, baseDivisor) == 80);
static_assert(offsetof(UnitsRecord, baseFactor) == 88);

// A command as the host hands it back with kMsgExecuteCommand. The payload's
// form depends on the issuing service; the host allocates header + payload.
struct CommandRecord {
  int16_t host;            // +0, the host's own
  uint16_t commandNumber;  // +2
  int32_t subCode;         // +4
  uint8_t payload[2];      // +8, variable length (block form: int16 length then the data from +10)
};
static_assert(offsetof(CommandRecord, commandNumber) == 2);
static_assert(offsetof(CommandRecord, subCode) == 4);
static_assert(offsetof(CommandRecord, payload) == 8);
constexpr size_t kCommandHeaderSize = 8;

#pragma pack(pop)

// Payload accessors: the payload is only 2-byte aligned, so go through memcpy.
namespace sdk {
inline int16_t PayloadValue(const CommandRecord* r) { int16_t v; __builtin_memcpy(&v, r->payload, 2); return v; }
inline void SetPayloadValue(CommandRecord* r, int16_t v) { __builtin_memcpy(r->payload, &v, 2); }
inline int16_t PayloadPairA(const CommandRecord* r) { return PayloadValue(r); }
inline int16_t PayloadPairB(const CommandRecord* r) { int16_t v; __builtin_memcpy(&v, r->payload + 2, 2); return v; }
inline uint8_t PayloadFlag(const CommandRecord* r) { return r->payload[0]; }
inline int16_t PayloadBlockLength(const CommandRecord* r) { return PayloadValue(r); }
inline const uint8_t* PayloadBlockData(const CommandRecord* r) { return r->payload + 2; }
inline uint8_t* PayloadBlockData(CommandRecord* r) { return r->payload + 2; }
}  // namespace sdk
