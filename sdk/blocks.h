// Packed parameter blocks of the Main1 messages (2-byte alignment, native byte order).
// Byte 0 of every window message is the local-data handle the open message returned.
#pragma once
#include <cstddef>
#include <cstdint>
#include <toolbox/MacTypes.h>
#include <sdk/records.h>

#pragma pack(push, 2)
namespace sdk {

struct Block0 { int16_t extensionId; };
static_assert(offsetof(Block0, extensionId) == 0);

struct BlockHandle { Handle local; };  // messages 7 (close)
static_assert(offsetof(BlockHandle, local) == 0);

// The pointer leads to a record of variable length. sizeof(CommandRecord) is 10 and covers just
// the first two payload bytes, so copying by that size would cut a longer payload short.
struct Block8 { Handle local; CommandRecord* command; };
static_assert(offsetof(Block8, local) == 0);
static_assert(offsetof(Block8, command) == 4);

// The 2-byte code follows the 4-byte handle, so value starts at +6. With natural alignment two
// bytes of padding would move it to +8, and the two sides would no longer agree on its place.
struct Block9 { Handle local; int16_t code; int32_t value; int16_t extra; };
static_assert(offsetof(Block9, local) == 0);
static_assert(offsetof(Block9, code) == 4);
static_assert(offsetof(Block9, value) == 6);
static_assert(offsetof(Block9, extra) == 10);

struct BlockWindow { Handle local; WindowRef window; };  // messages 10, 11
static_assert(offsetof(BlockWindow, local) == 0);
static_assert(offsetof(BlockWindow, window) == 4);

// The last two asserts fix the field order of Point as well as its place: v comes first at +8,
// then h at +10. Filling it as horizontal, vertical would swap the axes.
struct Block12 { Handle local; WindowRef window; Point start; };
static_assert(offsetof(Block12, local) == 0);
static_assert(offsetof(Block12, start) == 8);
static_assert(offsetof(Block12, start) + offsetof(Point, v) == 8);
static_assert(offsetof(Block12, start) + offsetof(Point, h) == 10);

struct Block13 { Handle local; WindowRef window; uint8_t zoomIn; };
static_assert(offsetof(Block13, local) == 0);
static_assert(offsetof(Block13, zoomIn) == 8);

// part takes two bytes, so control is a pointer that lies on a 2-byte boundary at +10, and where
// follows at +14. The two bytes of rest make the block end at +20.
struct Block14 { Handle local; WindowRef window; int16_t part; ControlRef control; Point where; uint8_t rest[2]; };
static_assert(offsetof(Block14, local) == 0);
static_assert(offsetof(Block14, part) == 8);
static_assert(offsetof(Block14, control) == 10);
static_assert(offsetof(Block14, where) == 14);
static_assert(offsetof(Block14, where) + offsetof(Point, v) == 14);
static_assert(offsetof(Block14, where) + offsetof(Point, h) == 16);
static_assert(offsetof(Block14, rest) == 18);

struct Block15 { Handle local; WindowRef window; Point where; int16_t cursor; };
static_assert(offsetof(Block15, local) == 0);
static_assert(offsetof(Block15, where) == 8);
static_assert(offsetof(Block15, where) + offsetof(Point, v) == 8);
static_assert(offsetof(Block15, where) + offsetof(Point, h) == 10);
static_assert(offsetof(Block15, cursor) == 12);

struct Block16 { Handle local; WindowRef window; uint8_t activating; };
static_assert(offsetof(Block16, local) == 0);
static_assert(offsetof(Block16, activating) == 8);

struct BlockDialogItem { Handle local; DialogRef dialog; int16_t item; };  // messages 17, 21
static_assert(offsetof(BlockDialogItem, local) == 0);
static_assert(offsetof(BlockDialogItem, dialog) == 4);
static_assert(offsetof(BlockDialogItem, item) == 8);

struct Block18 { Handle local; uint8_t flag; };
static_assert(offsetof(Block18, local) == 0);
static_assert(offsetof(Block18, flag) == 4);

// The ignored field has to stay, because it keeps menuRecord at +10.
struct Block19 { Handle local; WindowRef window; int16_t ignored; void* menuRecord; };
static_assert(offsetof(Block19, local) == 0);
static_assert(offsetof(Block19, ignored) == 8);
static_assert(offsetof(Block19, menuRecord) == 10);

// charCode is signed, so a character code above 127 arrives negative: 0xE9 reads as -23. Convert
// it to uint8_t before comparing it with such a code or using it as an index.
struct Block20 { Handle local; int32_t ignored; int8_t charCode; uint8_t commandKey; int16_t eventKind; };
static_assert(offsetof(Block20, local) == 0);
static_assert(offsetof(Block20, ignored) == 4);
static_assert(offsetof(Block20, charCode) == 8);
static_assert(offsetof(Block20, commandKey) == 9);
static_assert(offsetof(Block20, eventKind) == 10);

// The host's menu-item record of message 19: two entries the plug-in fills.
struct MenuItemRecord {
  uint8_t enabled1;      // +0
  unsigned char text1[256];  // +1
  // Host bytes between the two entries. enabled1 and text1 take 1 + 256 = 257 bytes, and these 771
  // - 257 = 514 bytes bring enabled2 to +771.
  uint8_t host0[771 - 257];
  uint8_t enabled2;      // +771
  unsigned char text2[256];  // +772
  uint8_t host1[2];
};
static_assert(offsetof(MenuItemRecord, text1) == 1);
static_assert(offsetof(MenuItemRecord, enabled2) == 771);
static_assert(offsetof(MenuItemRecord, text2) == 772);

}  // namespace sdk
#pragma pack(pop)
