/*
 * Turns resource description text into binary resources held in an Output. A recursive-descent
 * parser reads tokens one ahead, builds a tree of values for a resource body, and hands the
 * flattened fields to an encoder chosen by resource type, which checks them and writes big-endian
 * bytes. Constants, legends and the resources defined so far live in one parser shared with
 * included files, so a name must be defined earlier in reading order than its use. The first
 * mistake throws CompileError with its source position; there is no recovery, and no partial
 * output is returned.
 */
#include "compiler.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "lexer.h"
#include "palette.h"

namespace rezc {

// Emits the top byte first, so 0x53545223 gives "STR#". It undoes the packing in ParseType, which
// lets the result be compared with template names and shown in messages.
std::string TypeText(uint32_t type) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((type >> shift) & 0xFF);
  return s;
}

namespace {

// ---------------------------------------------------------------------------
// Values: the generic tree a resource body parses into; each template then
// reads its fields from it, so field-count and field-kind mistakes are
// reported by the template that knows what it wanted.

struct Value {
  // The kind decides which of the other members hold anything: number for Number, arg for Keyed,
  // groups for the three bracketed kinds.
  enum Kind { Number, String, Hex, Word, Keyed, Literal, List, Tagged, Call } kind = Number;
  int64_t number = 0;
  std::string text;                      // string bytes, word, tag or call name, literal
  std::vector<std::vector<Value>> groups;  // List, Tagged, Call: ','-separated values in ';'-separated groups
  // A vector although it holds one value, because a Value cannot contain another Value directly.
  std::vector<Value> arg;                // Keyed: its one argument
  Location where;

  // Drops the ';' boundaries, so { a, b; c } reads as a, b, c. Readers that need a single group,
  // such as RectField, look at groups themselves before using the values.
  std::vector<Value> Flat() const {
    std::vector<Value> out;
    for (const auto& g : groups) out.insert(out.end(), g.begin(), g.end());
    return out;
  }
};

std::string KindName(const Value& v) {
  switch (v.kind) {
    case Value::Number: return "a number";
    case Value::String: return "a string";
    case Value::Hex: return "hex data";
    case Value::Word: return "'" + v.text + "'";
    case Value::Keyed: return "'" + v.text + " ...'";
    case Value::Literal: return "a literal";
    case Value::List: return "a { } list";
    case Value::Tagged: return "'" + v.text + " { }'";
    case Value::Call: return "'" + v.text + "( )'";
  }
  return "?";
}

// Being noreturn, it can end a function that returns a value, as in Flag and Unary, with no dummy
// return after it.
[[noreturn]] void Fail(const Location& where, const std::string& message) { throw CompileError(where, message); }

// Names of the classic constants, usable wherever a number goes.
const std::map<std::string, int64_t>& ClassicConstants() {
  // Lookup is by exact text, so a name matches only when the token arrives in lower case. Adding
  // an entry here also turns that word into a number wherever a value is parsed, because
  // ParseValue tries numbers before words.
  static const std::map<std::string, int64_t> k = {
      // window and dialog definition procedures
      {"documentproc", 0}, {"dboxproc", 1}, {"plaindbox", 2}, {"altdboxproc", 3}, {"nogrowdocproc", 4},
      {"movabledboxproc", 5}, {"zoomdocproc", 8}, {"zoomnogrow", 12}, {"rdocproc", 16},
      // control definition procedures
      {"pushbutproc", 0}, {"checkboxproc", 1}, {"radiobutproc", 2}, {"scrollbarproc", 16}, {"popupmenuproc", 1008},
      {"popuptitleleftjust", 0}, {"popuptitlecenterjust", 1}, {"popuptitlerightjust", 255},
      // menu definition procedure
      {"textmenuproc", 0},
      // window positioning
      {"noautocenter", 0}, {"centermainscreen", 0x280A}, {"alertpositionmainscreen", 0x300A},
      {"staggermainscreen", 0x380A}, {"centerparentwindow", 0xA80A}, {"alertpositionparentwindow", 0xB00A},
      {"staggerparentwindow", 0xB80A}, {"centerparentwindowscreen", 0x680A},
      {"alertpositionparentwindowscreen", 0x700A}, {"staggerparentwindowscreen", 0x780A},
  };
  return k;
}

// ---------------------------------------------------------------------------
// Byte output, big-endian as every resource is.

struct Bytes {
  std::vector<uint8_t> v;
  // Keeps only the low eight bits. U16 and U32 rely on this and pass their shifted values
  // unmasked: U32(0x00010203) appends 00 01 02 03.
  void U8(uint32_t x) { v.push_back(static_cast<uint8_t>(x)); }
  void U16(uint32_t x) { U8(x >> 8), U8(x); }
  void U32(uint32_t x) { U16(x >> 16), U16(x); }
  // The length is a single byte, so the string must have at most 255 bytes; 256 would be written
  // as length 0. Callers get this bound by taking the string from Text first.
  void PString(const std::string& s) {
    U8(static_cast<uint32_t>(s.size()));
    v.insert(v.end(), s.begin(), s.end());
  }
  // Evenness is counted from the start of this buffer, so it gives the right padding only when the
  // buffer begins at the start of the resource.
  void AlignWord() {
    if (v.size() % 2) U8(0);
  }
};

// ---------------------------------------------------------------------------
// Field readers shared by the templates.

int64_t NumberIn(const Value& v, int64_t lo, int64_t hi, const std::string& what) {
  // Both bounds are inclusive. The narrowing casts in the helpers below lose nothing because the
  // range is checked here first; `what` names the field in the message.
  if (v.kind != Value::Number) Fail(v.where, what + ": expected a number, found " + KindName(v));
  if (v.number < lo || v.number > hi)
    Fail(v.where, what + ": " + std::to_string(v.number) + " is out of range (" + std::to_string(lo) + ".." +
                      std::to_string(hi) + ")");
  return v.number;
}
int16_t S16(const Value& v, const std::string& what) { return static_cast<int16_t>(NumberIn(v, -32768, 32767, what)); }
uint16_t U16Field(const Value& v, const std::string& what) {
  return static_cast<uint16_t>(NumberIn(v, 0, 65535, what));
}
uint32_t Long(const Value& v, const std::string& what) {
  // Accepts signed and unsigned spellings of the same 32 bits: -1 and 4294967295 both become
  // 0xFFFFFFFF.
  return static_cast<uint32_t>(NumberIn(v, -2147483648LL, 4294967295LL, what));
}

// Returns a reference into v, so v must outlive its use. The default limit is the longest string a
// Pascal length byte can describe.
const std::string& Text(const Value& v, const std::string& what, size_t maxLength = 255) {
  if (v.kind != Value::String) Fail(v.where, what + ": expected a string, found " + KindName(v));
  if (v.text.size() > maxLength)
    Fail(v.where, what + ": string too long (" + std::to_string(v.text.size()) + " characters; at most " +
                      std::to_string(maxLength) + ")");
  return v.text;
}

// Takes a bare word only. A word that is also a defined constant arrives as a Number and is
// refused here.
bool Flag(const Value& v, const std::string& yes, const std::string& no) {
  if (v.kind == Value::Word && v.text == yes) return true;
  if (v.kind == Value::Word && v.text == no) return false;
  Fail(v.where, "expected " + yes + " or " + no + ", found " + KindName(v));
}

void RectField(Bytes& out, const Value& v, const std::string& what) {
  // Tests groups rather than Flat() so that a ';' between the sides is an error: {0, 0; 10, 10}
  // has two groups and is rejected.
  if (v.kind != Value::List || v.groups.size() != 1 || v.groups[0].size() != 4)
    Fail(v.where, what + ": expected a rectangle {top, left, bottom, right}");
  const auto& g = v.groups[0];
  int16_t r[4];
  static const char* kSide[] = {"top", "left", "bottom", "right"};
  for (int i = 0; i < 4; ++i) r[i] = S16(g[i], what + " " + kSide[i]);
  // Equal sides pass, so an empty rectangle is allowed; only an inverted one is refused.
  if (r[2] < r[0]) Fail(v.where, what + ": bottom " + std::to_string(r[2]) + " is above top " + std::to_string(r[0]));
  if (r[3] < r[1]) Fail(v.where, what + ": right " + std::to_string(r[3]) + " is left of left " + std::to_string(r[1]));
  // Written in source order, top, left, bottom, right: {10, 20, 110, 220} becomes 000A 0014 006E
  // 00DC. Negative sides keep their two's complement bits.
  for (int16_t x : r) out.U16(static_cast<uint16_t>(x));
}

void CheckFieldCount(const std::vector<Value>& f, size_t lo, size_t hi, const std::string& type,
                     const std::string& layout, const Location& where) {
  if (f.size() >= lo && f.size() <= hi) return;
  // The wording "lo or hi" is right only while the two limits are equal or one apart, as they are
  // for the callers here. A wider range would need another message.
  std::string count = lo == hi ? std::to_string(lo) : std::to_string(lo) + " or " + std::to_string(hi);
  Fail(where, "wrong number of fields for '" + type + "': expected " + count + " (" + layout + "), found " +
                  std::to_string(f.size()));
}

// ---------------------------------------------------------------------------
// Colour legends for icon art.

using Legend = std::map<char, std::optional<uint8_t>>;  // nullopt = transparent

// Both depths are made from one drawing in one pass. An icon statement stores the pair, while a
// resource statement for either type keeps just its own half.
struct IconImages {
  std::vector<uint8_t> bw;      // 'ics#': 32 bytes image, 32 bytes mask
  std::vector<uint8_t> colour;  // 'ics8': 256 palette indices
};

// Looks up each character of the art in the named legend, which must already have been defined,
// and sets the matching bits and palette index. Row numbers in messages start at 1.
IconImages DrawIcon(const std::vector<Value>& f, const std::map<std::string, Legend>& legends,
                    const std::string& type, const Location& where) {
  CheckFieldCount(f, 2, 2, type, "legend, { 16 rows of 16 pixels }", where);
  if (f[0].kind != Value::Word) Fail(f[0].where, "expected the name of a legend, found " + KindName(f[0]));
  auto it = legends.find(f[0].text);
  if (it == legends.end()) Fail(f[0].where, "unknown legend '" + f[0].text + "'");
  const Legend& legend = it->second;
  if (f[1].kind != Value::List) Fail(f[1].where, "expected { 16 rows of 16 pixels }, found " + KindName(f[1]));
  std::vector<Value> rows = f[1].Flat();
  if (rows.size() != 16) Fail(f[1].where, "icon has " + std::to_string(rows.size()) + " rows; 16 expected");
  IconImages img;
  // Zero fill matters: a transparent pixel is skipped below and must leave its image bit, mask bit
  // and colour index at 0.
  img.bw.assign(64, 0);
  img.colour.assign(256, 0);
  for (int y = 0; y < 16; ++y) {
    const std::string& row = Text(rows[y], "icon row " + std::to_string(y + 1));
    if (row.size() != 16)
      Fail(rows[y].where, "icon row " + std::to_string(y + 1) + " has " + std::to_string(row.size()) +
                              " pixels; 16 expected");
    for (int x = 0; x < 16; ++x) {
      auto px = legend.find(row[x]);
      if (px == legend.end())
        Fail(rows[y].where, std::string("pixel '") + row[x] + "' is not in legend '" + f[0].text + "'");
      if (!px->second) continue;  // transparent: mask clear, colour index 0
      uint8_t index = *px->second;
      img.colour[y * 16 + x] = index;
      // The leftmost pixel is the top bit of its byte. For x = 9, y = 2 the index goes to
      // colour[41], the bit is 0x40, the image byte is bw[5] and the mask byte is bw[37].
      uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
      // A light pixel leaves the image bit clear but still sets the mask bit below. That is what
      // tells an opaque light pixel from a transparent one in the one-bit icon.
      if (IsDark(SystemPaletteColor(index))) img.bw[y * 2 + x / 8] |= bit;
      img.bw[32 + y * 2 + x / 8] |= bit;
    }
  }
  return img;
}

// ---------------------------------------------------------------------------
// Typed templates: the classic binary layouts.

using Fields = std::vector<Value>;

// A 16-bit count followed by the strings packed with no padding: { "A", "BC" } gives 00 02 01 41
// 02 42 43. An empty list gives just the zero count.
std::vector<uint8_t> EncodeStrList(const Fields& f, const Location& where) {
  CheckFieldCount(f, 1, 1, "STR#", "{ strings }", where);
  if (f[0].kind != Value::List) Fail(f[0].where, "expected { strings }, found " + KindName(f[0]));
  Fields items = f[0].Flat();
  Bytes out;
  out.U16(static_cast<uint32_t>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) out.PString(Text(items[i], "item " + std::to_string(i + 1)));
  return out.v;
}

std::vector<uint8_t> EncodeStr(const Fields& f, const Location& where) {
  CheckFieldCount(f, 1, 1, "STR ", "string", where);
  Bytes out;
  out.PString(Text(f[0], "text"));
  return out.v;
}

// The part before the title takes 18 bytes, with each flag filling a byte followed by a zero byte.
// A four-character title adds 5 bytes, making 23, and the padding brings it to 24.
std::vector<uint8_t> EncodeWind(const Fields& f, const Location& where) {
  CheckFieldCount(f, 6, 7, "WIND", "bounds, procID, visible, goAway, refCon, title, [positioning]", where);
  Bytes out;
  RectField(out, f[0], "bounds");
  out.U16(static_cast<uint16_t>(S16(f[1], "procID")));
  out.U8(Flag(f[2], "visible", "invisible")), out.U8(0);
  out.U8(Flag(f[3], "goaway", "nogoaway")), out.U8(0);
  out.U32(Long(f[4], "refCon"));
  out.PString(Text(f[5], "title"));
  // The title has variable length, so the optional positioning word needs this to fall on an even
  // offset. The padding is written even when positioning is left out.
  out.AlignWord();
  if (f.size() == 7) out.U16(U16Field(f[6], "positioning"));
  return out.v;
}

// The layout of a 'WIND' with the item list's id inserted between refCon and title, so 20 bytes
// come before the title. The id is checked for range only, not for the presence of that 'DITL'.
std::vector<uint8_t> EncodeDlog(const Fields& f, const Location& where) {
  CheckFieldCount(f, 7, 8, "DLOG", "bounds, procID, visible, goAway, refCon, items 'DITL' id, title, [positioning]",
                  where);
  Bytes out;
  RectField(out, f[0], "bounds");
  out.U16(static_cast<uint16_t>(S16(f[1], "procID")));
  out.U8(Flag(f[2], "visible", "invisible")), out.U8(0);
  out.U8(Flag(f[3], "goaway", "nogoaway")), out.U8(0);
  out.U32(Long(f[4], "refCon"));
  out.U16(static_cast<uint16_t>(S16(f[5], "items 'DITL' id")));
  out.PString(Text(f[6], "title"));
  out.AlignWord();
  if (f.size() == 8) out.U16(U16Field(f[7], "positioning"));
  return out.v;
}

// Items come as a flat run of rectangle and kind pairs. Each is written as four zero bytes, the
// rectangle, a type byte, a length byte with its data, and padding to an even offset.
std::vector<uint8_t> EncodeDitl(const Fields& f, const Location& where) {
  CheckFieldCount(f, 1, 1, "DITL", "{ items }", where);
  if (f[0].kind != Value::List) Fail(f[0].where, "expected { items }, found " + KindName(f[0]));
  Fields flat = f[0].Flat();
  // The count is stored minus one, so an empty list would be written as 0xFFFF.
  if (flat.empty()) Fail(f[0].where, "a 'DITL' needs at least one item");
  if (flat.size() % 2) Fail(flat.back().where, "each item needs a rectangle and a kind, e.g. {t, l, b, r}, Button { enabled, \"OK\" }");
  // Pairs the type byte with the form of the data after it; `data` also decides how many fields
  // the item's braces must hold.
  struct Kind {
    uint8_t code;
    enum { Text, Id, None } data;
  };
  static const std::map<std::string, Kind> kKinds = {
      {"button", {4, Kind::Text}},      {"checkbox", {5, Kind::Text}}, {"radiobutton", {6, Kind::Text}},
      {"control", {7, Kind::Id}},       {"statictext", {8, Kind::Text}}, {"edittext", {16, Kind::Text}},
      {"icon", {32, Kind::Id}},         {"picture", {64, Kind::Id}},   {"useritem", {0, Kind::None}},
  };
  Bytes out;
  size_t count = flat.size() / 2;
  // Keeps the stored count minus one within 0..32766, so it stays positive as a signed 16-bit
  // number.
  if (count > 32767) Fail(f[0].where, "too many items");
  out.U16(static_cast<uint32_t>(count - 1));
  for (size_t i = 0; i < count; ++i) {
    const Value& rect = flat[2 * i];
    const Value& item = flat[2 * i + 1];
    std::string what = "item " + std::to_string(i + 1);
    out.U32(0);  // handle or procedure placeholder
    RectField(out, rect, what);
    if (item.kind != Value::Tagged) Fail(item.where, what + ": expected an item kind such as Button { ... }, found " + KindName(item));
    auto k = kKinds.find(item.text);
    if (k == kKinds.end()) Fail(item.where, what + ": unknown item kind '" + item.text + "'");
    Fields body = item.Flat();
    // An item with no data takes just its enabled state; the others take the state and then a text
    // or an id.
    size_t want = k->second.data == Kind::None ? 1 : 2;
    if (body.size() != want)
      Fail(item.where, "wrong number of fields for " + item.text + ": expected " + std::to_string(want) +
                           (want == 1 ? " (enabled or disabled)" : k->second.data == Kind::Text ? " (enabled or disabled, text)" : " (enabled or disabled, resource id)") +
                           ", found " + std::to_string(body.size()));
    bool enabled = Flag(body[0], "enabled", "disabled");
    // The high bit marks a disabled item: a button is 4 when enabled and 0x84 when disabled.
    out.U8(k->second.code | (enabled ? 0 : 0x80));
    switch (k->second.data) {
      case Kind::Text: out.PString(Text(body[1], what + " text")); break;
      case Kind::Id:
        // The length byte for the 16-bit id that follows. Text gets its length byte from PString,
        // and an item without data writes 0.
        out.U8(2);
        out.U16(static_cast<uint16_t>(S16(body[1], what + " resource id")));
        break;
      case Kind::None: out.U8(0); break;
    }
    // Keeps the next item on an even offset. A button "OK" takes 4 + 8 + 1 + 3 = 16 bytes and
    // needs no padding; "Yes" takes 17 and gets one byte.
    out.AlignWord();
  }
  return out.v;
}

// Works in two passes. The first gathers items, where a string starts an item and the values after
// it modify that item; the second writes them out, once the options of each are known, and clears
// flag bits for the disabled ones.
std::vector<uint8_t> EncodeMenu(const Fields& f, const Location& where) {
  CheckFieldCount(f, 5, 5, "MENU", "menu id, procID, enabled, title, { items }", where);
  int16_t id = S16(f[0], "menu id");
  int16_t proc = S16(f[1], "procID");
  bool menuEnabled = Flag(f[2], "enabled", "disabled");
  const std::string& title = Text(f[3], "title");
  if (f[4].kind != Value::List) Fail(f[4].where, "expected { items }, found " + KindName(f[4]));
  // Every item enabled unless marked, as the classic allEnabled flags; items
  // appended at run time are then enabled too.
  uint32_t flags = 0xFFFFFFFEu | (menuEnabled ? 1u : 0u);
  // Held apart from the final buffer because the flags, which come earlier in the resource, are
  // complete only after the items have been walked.
  Bytes items;
  int n = 0;
  struct Item {
    std::string name;
    uint8_t icon = 0, key = 0, mark = 0, style = 0;
    bool enabled = true;
    Location where;
  };
  std::vector<Item> list;
  static const std::map<std::string, uint8_t> kStyles = {{"plain", 0},    {"bold", 1},     {"italic", 2},
                                                         {"underline", 4}, {"outline", 8}, {"shadow", 16},
                                                         {"condense", 32}, {"extend", 64}};
  for (const Value& v : f[4].Flat()) {
    if (v.kind == Value::String) {
      // Added before its name is read, so that list.size() is already this item's number, counted
      // from 1, if the name is refused.
      list.push_back({});
      list.back().name = Text(v, "item " + std::to_string(list.size()));
      list.back().where = v.where;
      continue;
    }
    // Options apply to the item before them, so one that comes ahead of the first name has nothing
    // to change.
    if (list.empty()) Fail(v.where, "expected an item name before " + KindName(v));
    Item& it = list.back();
    std::string what = "item " + std::to_string(list.size());
    if (v.kind == Value::Word) {
      if (v.text == "disabled") {
        it.enabled = false;
      } else if (v.text == "enabled") {
        it.enabled = true;
      } else if (v.text == "check") {
        // Shares one field with the `mark` option, so whichever of the two comes last wins.
        it.mark = 0x12;
      } else if (kStyles.count(v.text)) {
        // Styles add up: bold and italic give 3. "plain" contributes 0 and so does not clear
        // styles given before it.
        it.style |= kStyles.at(v.text);
      } else {
        Fail(v.where, what + ": unknown item option '" + v.text + "'");
      }
    } else if (v.kind == Value::Keyed && (v.text == "key" || v.text == "mark")) {
      // ParseValue stores one argument in each Keyed value it makes, so index 0 exists.
      const Value& a = v.arg[0];
      uint8_t c;
      // Either a one-byte string or a code from 0 to 255: key "A" and key 65 are the same. Other
      // kinds go to NumberIn, which refuses them.
      if (a.kind == Value::String) {
        if (a.text.size() != 1) Fail(a.where, what + ": " + v.text + " takes one character");
        c = static_cast<uint8_t>(a.text[0]);
      } else {
        c = static_cast<uint8_t>(NumberIn(a, 0, 255, what + " " + v.text));
      }
      (v.text == "key" ? it.key : it.mark) = c;
    } else if (v.kind == Value::Keyed && v.text == "icon") {
      it.icon = static_cast<uint8_t>(NumberIn(v.arg[0], 0, 255, what + " icon"));
    } else {
      Fail(v.where, what + ": unknown item option " + KindName(v));
    }
  }
  for (const Item& it : list) {
    ++n;
    if (!it.enabled) {
      // Bit 0 is the menu itself and bit n is item n, so a 32-bit word has room for items up to
      // 31. A shift by 32 or more would also be undefined. Later items are accepted as long as
      // they stay enabled.
      if (n > 31) Fail(it.where, "item " + std::to_string(n) + ": only items 1 to 31 can be disabled in the resource");
      // With the menu enabled, disabling item 3 clears bit 3, turning 0xFFFFFFFF into 0xFFFFFFF7.
      flags &= ~(1u << n);
    }
    items.PString(it.name);
    items.U8(it.icon), items.U8(it.key), items.U8(it.mark), items.U8(it.style);
  }
  Bytes out;
  out.U16(static_cast<uint16_t>(id));
  out.U16(0), out.U16(0);  // width, height: computed when the menu is loaded
  out.U16(static_cast<uint16_t>(proc));
  out.U16(0);  // filler: the definition handle's second half in memory
  out.U32(flags);
  out.PString(title);
  out.v.insert(out.v.end(), items.v.begin(), items.v.end());
  // No item count is stored; a zero where the next name's length byte would be ends the list.
  out.U8(0);
  return out.v;
}

// The maximum comes before the minimum, both in the source fields and in the bytes. The title is
// last, so it is left without padding.
std::vector<uint8_t> EncodeCntl(const Fields& f, const Location& where) {
  CheckFieldCount(f, 8, 8, "CNTL", "bounds, value, visible, max, min, procID, refCon, title", where);
  Bytes out;
  RectField(out, f[0], "bounds");
  out.U16(static_cast<uint16_t>(S16(f[1], "value")));
  out.U8(Flag(f[2], "visible", "invisible")), out.U8(0);
  out.U16(static_cast<uint16_t>(S16(f[3], "max")));
  out.U16(static_cast<uint16_t>(S16(f[4], "min")));
  out.U16(static_cast<uint16_t>(S16(f[5], "procID")));
  out.U32(Long(f[6], "refCon"));
  out.PString(Text(f[7], "title"));
  return out.v;
}

// The lead-derivation table: 216 entries of (a, b, c, d), entry 36(j-1) +
// 6(p-1) + (s-1) expressing lead j by the input leads p and s as
// lead_p * a/b + lead_s * c/d. Entries not listed stay zero.
std::vector<uint8_t> EncodeLeadTable(const Fields& f, const Location& where) {
  CheckFieldCount(f, 1, 1, "cTab", "{ entries {lead, primary, secondary, a, b, c, d} }", where);
  if (f[0].kind != Value::List) Fail(f[0].where, "expected { entries }, found " + KindName(f[0]));
  // 216 entries of four bytes. The zero fill supplies the entries the source does not list.
  std::vector<uint8_t> table(864, 0);
  std::map<int, Location> seen;
  for (const Value& e : f[0].Flat()) {
    if (e.kind != Value::List || e.groups.size() != 1 || e.groups[0].size() != 7)
      Fail(e.where, "expected an entry {lead, primary, secondary, a, b, c, d}");
    const auto& g = e.groups[0];
    int j = static_cast<int>(NumberIn(g[0], 1, 6, "lead"));
    int p = static_cast<int>(NumberIn(g[1], 1, 6, "primary lead"));
    int s = static_cast<int>(NumberIn(g[2], 1, 6, "secondary lead"));
    // The order of the two inputs counts: (3, 1, 2) and (3, 2, 1) have different indexes, and both
    // may be listed.
    if (j == p || j == s || p == s) Fail(e.where, "an entry needs three different leads");
    int8_t c[4];
    static const char* kNames[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) c[i] = static_cast<int8_t>(NumberIn(g[3 + i], -128, 127, kNames[i]));
    // Besides ruling out division by zero, this means a listed entry has nonzero bytes and so
    // differs from the zero fill.
    if (c[1] == 0 || c[3] == 0) Fail(e.where, "a denominator (b or d) is 0");
    // Lead 3 from leads 1 and 2 gives 72 + 0 + 1 = 73, which is bytes 292 to 295 of the table.
    int index = 36 * (j - 1) + 6 * (p - 1) + (s - 1);
    // emplace leaves an existing entry in place, so on a duplicate `it` still holds the location
    // of the first one for the message.
    auto [it, fresh] = seen.emplace(index, e.where);
    if (!fresh)
      Fail(e.where, "duplicate entry for leads " + std::to_string(j) + ", " + std::to_string(p) + ", " +
                        std::to_string(s) + " (first at " + it->second.file + ":" + std::to_string(it->second.line) + ")");
    for (int i = 0; i < 4; ++i) table[index * 4 + i] = static_cast<uint8_t>(c[i]);
  }
  return table;
}

// ---------------------------------------------------------------------------
// The parser.

constexpr int kMaxIncludeDepth = 16;

// One parser serves a whole compilation. Included files get their own lexer but share its tables,
// so their definitions stay visible after the include and duplicates are caught across files.
class Parser {
 public:
  // Keeps references, so the options and the output must outlive the parser.
  Parser(const Options& options, Output& output) : options_(options), out_(output) {}

  // Called again by Include for nested files, with a greater depth. Since the lexer is local, a
  // statement must end in the file it began in. The name is recorded before parsing, in the order
  // files are entered.
  void ParseText(std::string text, const std::string& file, int depth) {
    out_.files.push_back(file);
    Lexer lex(std::move(text), file);
    while (lex.Peek().kind != Tok::End) Statement(lex, file, depth);
  }

 private:
  void Statement(Lexer& lex, const std::string& file, int depth) {
    Token t = lex.Next();
    // Lets an extra ';' between statements pass as an empty statement.
    if (t.Is(";")) return;
    if (t.kind != Tok::Ident) Fail(t.where, "expected a statement (resource, data, icon, legend, define, include), found " + Describe(t));
    if (t.text == "include") {
      Token name = lex.Next();
      if (name.kind != Tok::String) Fail(name.where, "include needs a file name in quotes");
      // The ';' is read first, so the included text is handled as if it stood between this
      // statement and the next.
      Expect(lex, ";", "after include");
      Include(name.text, file, name.where, depth);
    } else if (t.text == "define") {
      Token name = lex.Next();
      if (name.kind != Tok::Ident) Fail(name.where, "define needs a name");
      Expect(lex, "=", "after the name being defined");
      // Evaluated before the name is stored, so a definition cannot refer to itself. The value is
      // a plain number, fixed from here on.
      int64_t v = Expression(lex);
      Expect(lex, ";", "after define");
      if (defines_.count(name.text)) Fail(name.where, "'" + name.text + "' is already defined");
      defines_[name.text] = v;
    } else if (t.text == "legend") {
      LegendStatement(lex);
    } else if (t.text == "resource" || t.text == "data") {
      ResourceStatement(lex, t);
    } else if (t.text == "icon") {
      IconStatement(lex, t);
    } else {
      Fail(t.where, "unknown statement '" + t.text + "'");
    }
  }

  void Include(const std::string& name, const std::string& from, const Location& where, int depth) {
    // The main file has depth 0, so files may be entered down to depth 16. This is also what stops
    // a file that includes itself.
    if (depth + 1 > kMaxIncludeDepth) Fail(where, "includes nested too deeply (does a file include itself?)");
    std::vector<std::string> candidates;
    if (!name.empty() && name[0] == '/') {
      candidates.push_back(name);
    } else {
      auto slash = from.find_last_of('/');
      // The including file's own directory is tried first: "icons.r" from "res/main.r" looks for
      // "res/icons.r". The include directories follow in their given order.
      candidates.push_back(slash == std::string::npos ? name : from.substr(0, slash + 1) + name);
      for (const auto& dir : options_.includeDirs) candidates.push_back(dir + "/" + name);
    }
    for (const auto& path : candidates) {
      std::ifstream in(path, std::ios::binary);
      // The first candidate that opens is used, and later ones are not looked at. Errors inside it
      // are thrown through, not treated as a reason to try the next.
      if (!in) continue;
      std::stringstream ss;
      ss << in.rdbuf();
      ParseText(ss.str(), path, depth + 1);
      return;
    }
    Fail(where, "cannot find include file '" + name + "'");
  }

  static void Expect(Lexer& lex, std::string_view punct, const std::string& context) {
    Token t = lex.Next();
    // The token has been consumed even on a mismatch, which is fine because Fail ends the
    // compilation.
    if (!t.Is(punct)) Fail(t.where, "expected '" + std::string(punct) + "' " + context + ", found " + Describe(t));
  }

  // ---- expressions: + - * / and parentheses over numbers and names
  int64_t Expression(Lexer& lex) {
    // Term takes * and / first, giving them precedence, and the loop makes the operators group
    // from the left: 10 - 3 - 2 is 5.
    int64_t v = Term(lex);
    while (lex.Peek().Is("+") || lex.Peek().Is("-")) {
      bool plus = lex.Next().text == "+";
      int64_t r = Term(lex);
      v = plus ? v + r : v - r;
      CheckRange(v, lex);
    }
    return v;
  }
  int64_t Term(Lexer& lex) {
    int64_t v = Unary(lex);
    while (lex.Peek().Is("*") || lex.Peek().Is("/")) {
      Token op = lex.Next();
      int64_t r = Unary(lex);
      if (op.text == "*") {
        // Catches overflow of the 64-bit product itself; CheckRange alone could be handed a
        // wrapped value that looks in range.
        if (__builtin_mul_overflow(v, r, &v)) Fail(op.where, "value out of range");
      } else {
        if (r == 0) Fail(op.where, "division by zero");
        // Integer division drops the fraction toward zero: 7 / 2 * 2 is 6, and -7 / 2 is -3.
        v /= r;
      }
      CheckRange(v, lex);
    }
    return v;
  }
  int64_t Unary(Lexer& lex) {
    Token t = lex.Next();
    // Unary calls itself for signs and goes through Expression for parentheses, so each sign or
    // '(' counts as a level until this guard is destroyed.
    Nesting guard(*this, t.where);
    // The sign applies before * and /, and signs may repeat: --5 is 5.
    if (t.Is("-")) return -Unary(lex);
    if (t.Is("+")) return Unary(lex);
    if (t.Is("(")) {
      int64_t v = Expression(lex);
      Expect(lex, ")", "to close the parenthesis");
      return v;
    }
    if (t.kind == Tok::Number) return t.number;
    if (t.kind == Tok::Ident) {
      if (auto v = NamedNumber(t.text)) return *v;
      Fail(t.where, "unknown name '" + t.text + "'");
    }
    Fail(t.where, "expected a number, found " + Describe(t));
  }
  static void CheckRange(int64_t v, Lexer& lex) {
    // Wide enough for the values Long accepts, from -2147483648 to 4294967295, while bounding
    // intermediate results. It runs after an operator only; a lone number is judged by the field
    // that reads it.
    if (v < -(int64_t{1} << 32) || v > (int64_t{1} << 32)) Fail(lex.Peek().where, "value out of range");
  }
  std::optional<int64_t> NamedNumber(const std::string& name) const {
    // The source's own names come first, so a define may replace a classic constant of the same
    // name.
    if (auto it = defines_.find(name); it != defines_.end()) return it->second;
    const auto& k = ClassicConstants();
    if (auto it = k.find(name); it != k.end()) return it->second;
    return std::nullopt;
  }
  // An identifier counts only if it names a number; `visible` therefore stays a word. Defining a
  // name that templates use as a word turns it into a number there, and the template then rejects
  // it.
  bool StartsExpression(const Token& t) const {
    return t.kind == Tok::Number || t.Is("-") || t.Is("+") || t.Is("(") ||
           (t.kind == Tok::Ident && NamedNumber(t.text));
  }

  // Bounds the recursion of nested lists and expressions, so that a runaway
  // source ends with a message rather than a stack overflow.
  struct Nesting {
    Nesting(Parser& p, const Location& where) : parser(p) {
      // If this throws, the destructor does not run and the count stays one too high. That has no
      // effect, since the exception also discards the parser.
      if (++parser.nesting_ > kMaxNesting) Fail(where, "nested too deeply");
    }
    ~Nesting() { --parser.nesting_; }
    Parser& parser;
  };
  // Lists and expressions draw on the same count, with one level for each active ParseValue or
  // Unary call.
  static constexpr int kMaxNesting = 200;
  int nesting_ = 0;

  // ---- values
  Value ParseValue(Lexer& lex) {
    const Token& p = lex.Peek();
    Nesting guard(*this, p.where);
    Value v;
    // Copied before any token is consumed, so an error found later by a template can still point
    // at the start of the value.
    v.where = p.where;
    // Tried first, so '(' at the start of a value opens an arithmetic group, and a sum such as 2 +
    // 3 becomes one Number holding 5.
    if (StartsExpression(p)) {
      v.kind = Value::Number;
      v.number = Expression(lex);
      return v;
    }
    Token t = lex.Next();
    switch (t.kind) {
      case Tok::String:
        v.kind = Value::String;
        // Strings join when no comma stands between them, so a missing comma in a list of strings
        // merges two items without an error here.
        v.text = t.text;
        while (lex.Peek().kind == Tok::String) v.text += lex.Next().text;  // adjacent strings join
        return v;
      case Tok::HexData:
        // Joining with the other form starts only from hex; a quoted string followed by hex needs
        // a comma between them.
        v.kind = Value::Hex;
        v.text = t.text;
        // Raw data may mix hex and quoted text, as in $"0D" "abc".
        while (lex.Peek().kind == Tok::HexData || lex.Peek().kind == Tok::String) v.text += lex.Next().text;
        return v;
      case Tok::Literal:
        v.kind = Value::Literal;
        v.text = t.text;
        return v;
      case Tok::Punct:
        if (t.text == "{") {
          v.kind = Value::List;
          v.groups = ParseList(lex, "}");
          return v;
        }
        break;
      case Tok::Ident: {
        v.text = t.text;
        const Token& n = lex.Peek();
        // Known names were taken as expressions above, so a name before an operator can only be an
        // unknown constant. Saying so here is clearer than the separator error that would
        // otherwise follow.
        if (n.Is("+") || n.Is("-") || n.Is("*") || n.Is("/")) Fail(t.where, "unknown name '" + t.text + "'");
        if (n.Is("{")) {
          lex.Next();
          v.kind = Value::Tagged;
          v.groups = ParseList(lex, "}");
        } else if (n.Is("(")) {
          lex.Next();
          v.kind = Value::Call;
          v.groups = ParseList(lex, ")");
        } else if (n.kind == Tok::String || n.kind == Tok::Number || n.kind == Tok::Literal) {
          // The argument must begin with a string, number or literal; a named constant there is
          // not taken as one. It is read by ParseValue, so icon 2 + 1 gives 3.
          v.kind = Value::Keyed;
          v.arg.push_back(ParseValue(lex));
        } else {
          v.kind = Value::Word;
        }
        return v;
      }
      default: break;
    }
    Fail(t.where, "expected a value, found " + Describe(t));
  }

  // The caller has already consumed the opening bracket; this consumes the closing one. The text
  // a, b; c; gives two groups, {a, b} and {c}.
  std::vector<std::vector<Value>> ParseList(Lexer& lex, std::string_view close) {
    std::vector<std::vector<Value>> groups(1);
    for (;;) {
      const Token& t = lex.Peek();
      if (t.Is(close)) {
        lex.Next();
        break;
      }
      // Without this test, a list left open would be reported as a bad value instead of a missing
      // bracket.
      if (t.kind == Tok::End) Fail(t.where, "missing '" + std::string(close) + "'");
      groups.back().push_back(ParseValue(lex));
      const Token& sep = lex.Peek();
      if (sep.Is(",")) {
        lex.Next();
      } else if (sep.Is(";")) {
        lex.Next();
        groups.emplace_back();
      } else if (!sep.Is(close)) {
        Fail(sep.where, "expected ',' or '" + std::string(close) + "', found " + Describe(sep));
      }
    }
    // An empty list also ends here with no groups at all. Groups in the middle cannot be empty,
    // because a second ';' in a row fails in ParseValue.
    if (groups.back().empty()) groups.pop_back();  // a trailing separator
    return groups;
  }

  // ---- resource header: ( id [, "name"] [, attribute]... )
  struct Header {
    int16_t id = 0;
    std::string name;
    uint8_t attrs = 0;
  };
  Header ParseHeader(Lexer& lex) {
    Expect(lex, "(", "before the resource id");
    Header h;
    // A copy, since Expression moves the lexer on and the range error should point at the start of
    // the id.
    Token at = lex.Peek();
    int64_t id = Expression(lex);
    if (id < -32768 || id > 32767) Fail(at.where, "resource id " + std::to_string(id) + " is out of range (-32768..32767)");
    h.id = static_cast<int16_t>(id);
    static const std::map<std::string, uint8_t> kAttrs = {
        {"sysheap", 64}, {"purgeable", 32}, {"locked", 16}, {"protected", 8}, {"preload", 4}};
    while (lex.Peek().Is(",")) {
      lex.Next();
      Token t = lex.Next();
      // Name and attributes may come in either order. A second name replaces the first.
      if (t.kind == Tok::String) {
        if (t.text.size() > 255) Fail(t.where, "resource name too long (" + std::to_string(t.text.size()) + " characters; at most 255)");
        h.name = t.text;
      } else if (t.kind == Tok::Ident && kAttrs.count(t.text)) {
        // Attributes combine as bits: purgeable and preload give 32 + 4 = 36.
        h.attrs |= kAttrs.at(t.text);
      } else {
        Fail(t.where, "expected a resource name or attribute, found " + Describe(t));
      }
    }
    Expect(lex, ")", "after the resource id");
    return h;
  }

  uint32_t ParseType(Lexer& lex) {
    Token t = lex.Next();
    if (t.kind != Tok::Literal || t.text.size() != 4) Fail(t.where, "expected a four-character type such as 'STR#'");
    uint32_t type = 0;
    // The cast matters where char is signed: a byte of 0x80 or more would otherwise extend into
    // ones and overwrite the characters already packed.
    for (char c : t.text) type = (type << 8) | static_cast<uint8_t>(c);
    return type;
  }

  void Add(uint32_t type, const Header& h, std::vector<uint8_t> data, const Location& where) {
    // Identity is type and id alone; two resources may share a name, and different types may share
    // an id.
    auto key = std::make_pair(type, h.id);
    auto [it, fresh] = defined_.emplace(key, where);
    if (!fresh)
      Fail(where, "duplicate resource '" + TypeText(type) + "' (" + std::to_string(h.id) + "), first defined at " +
                      it->second.file + ":" + std::to_string(it->second.line));
    Resource r;
    r.type = type;
    r.id = h.id;
    r.name = h.name;
    r.attrs = h.attrs;
    r.data = std::move(data);
    r.where = where;
    out_.resources.push_back(std::move(r));
  }

  // Reads from the opening brace through the ';' after the closing one. Groups are flattened, so
  // at this level ';' separates fields just as ',' does.
  Fields Body(Lexer& lex) {
    Expect(lex, "{", "to open the resource body");
    Value body;
    body.groups = ParseList(lex, "}");
    Expect(lex, ";", "after the resource body");
    return body.Flat();
  }

  void ResourceStatement(Lexer& lex, const Token& keyword) {
    // Copied because the unknown-type error below is raised long after this token has been
    // consumed.
    Token typeTok = lex.Peek();
    uint32_t type = ParseType(lex);
    Header h = ParseHeader(lex);
    // The whole body is parsed before an encoder is chosen, so a syntax error in it is reported
    // ahead of an unknown type.
    Fields f = Body(lex);
    const Location& where = keyword.where;
    std::string typeName = TypeText(type);
    if (keyword.text == "data") {
      std::vector<uint8_t> bytes;
      for (const Value& v : f) {
        if (v.kind != Value::Hex && v.kind != Value::String) Fail(v.where, "data takes hex strings $\"...\" or strings, found " + KindName(v));
        // The text holds raw bytes and goes in without a length or terminator: $"0102", "A" gives
        // 01 02 41.
        bytes.insert(bytes.end(), v.text.begin(), v.text.end());
      }
      Add(type, h, std::move(bytes), where);
      return;
    }
    using Encoder = std::function<std::vector<uint8_t>(const Fields&, const Location&)>;
    // Keys are compared as four exact characters, so "STR " needs its trailing space. A new typed
    // template needs an encoder of this signature and an entry here.
    static const std::map<std::string, Encoder> kTemplates = {
        {"STR#", EncodeStrList}, {"STR ", EncodeStr},   {"WIND", EncodeWind}, {"DLOG", EncodeDlog},
        {"DITL", EncodeDitl},    {"MENU", EncodeMenu},  {"CNTL", EncodeCntl}, {"cTab", EncodeLeadTable},
    };
    if (typeName == "ics#" || typeName == "ics8") {
      IconImages img = DrawIcon(f, legends_, typeName, where);
      Add(type, h, typeName == "ics#" ? img.bw : img.colour, where);
      return;
    }
    auto it = kTemplates.find(typeName);
    if (it == kTemplates.end())
      Fail(typeTok.where, "unknown resource type '" + typeName + "' (write raw bytes with data '" + typeName + "' (id) { $\"...\" };)");
    // The encoder runs before Add, so a bad field is reported ahead of a duplicate id.
    Add(type, h, it->second(f, where), where);
  }

  void IconStatement(Lexer& lex, const Token& keyword) {
    Header h = ParseHeader(lex);
    Fields f = Body(lex);
    IconImages img = DrawIcon(f, legends_, "icon", keyword.where);
    // Both resources take the same id, name and attributes. Either one clashes with a separate
    // 'ics#' or 'ics8' resource of that id, whichever comes first.
    Add(FourCC("ics#"), h, img.bw, keyword.where);
    Add(FourCC("ics8"), h, img.colour, keyword.where);
  }

  // Must pack bytes in the same order as ParseType; otherwise icon statements and explicit
  // resources would not be recognised as duplicates of each other. The argument must have at least
  // four characters.
  static uint32_t FourCC(const char* s) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) | uint8_t(s[3]);
  }

  // legend NAME { 'c' = colour, ... };  colour: none | palette index | rgb(r, g, b)
  void LegendStatement(Lexer& lex) {
    Token name = lex.Next();
    if (name.kind != Tok::Ident) Fail(name.where, "legend needs a name");
    if (legends_.count(name.text)) Fail(name.where, "legend '" + name.text + "' is already defined");
    Expect(lex, "{", "to open the legend");
    Legend legend;
    while (!lex.Peek().Is("}")) {
      Token key = lex.Next();
      // This also ends the loop when the closing brace is missing, because the end of the text is
      // not a literal.
      if (key.kind != Tok::Literal || key.text.size() != 1) Fail(key.where, "expected a one-character pixel key such as 'k'");
      Expect(lex, "=", "after the pixel key");
      Value colour = ParseValue(lex);
      std::optional<uint8_t> index;
      if (colour.kind == Value::Word && (colour.text == "none" || colour.text == "transparent")) {
        // Kept apart from index 0, which is an opaque palette colour and sets the mask bit in
        // DrawIcon.
        index = std::nullopt;
      } else if (colour.kind == Value::Number) {
        index = static_cast<uint8_t>(NumberIn(colour, 0, 255, "palette index"));
      } else if (colour.kind == Value::Call && colour.text == "rgb") {
        Fields c = colour.Flat();
        if (c.size() != 3) Fail(colour.where, "rgb takes three components");
        Rgb8 rgb{static_cast<uint8_t>(NumberIn(c[0], 0, 255, "red")), static_cast<uint8_t>(NumberIn(c[1], 0, 255, "green")),
                 static_cast<uint8_t>(NumberIn(c[2], 0, 255, "blue"))};
        // A colour for which the palette gives no index is an error; no nearest match is
        // substituted.
        index = SystemPaletteIndex(rgb);
        if (!index) Fail(colour.where, "colour rgb(" + std::to_string(rgb.r) + ", " + std::to_string(rgb.g) + ", " + std::to_string(rgb.b) + ") is not in the system palette");
      } else {
        Fail(colour.where, "expected none, a palette index or rgb(r, g, b), found " + KindName(colour));
      }
      // Needed because the assignment below would silently replace the earlier colour.
      if (legend.count(key.text[0])) Fail(key.where, "pixel key '" + key.text + "' appears twice");
      legend[key.text[0]] = index;
      if (lex.Peek().Is(",") || lex.Peek().Is(";")) lex.Next();
      else if (!lex.Peek().Is("}")) Fail(lex.Peek().where, "expected ',' or '}', found " + Describe(lex.Peek()));
    }
    lex.Next();
    Expect(lex, ";", "after the legend");
    // Stored only once fully parsed, so an icon can use a legend only after the statement that
    // defines it.
    legends_[name.text] = std::move(legend);
  }

  const Options& options_;
  Output& out_;
  std::map<std::string, int64_t> defines_;
  std::map<std::string, Legend> legends_;
  // Remembers where each type and id was first added, so that a duplicate's message can name both
  // places.
  std::map<std::pair<uint32_t, int16_t>, Location> defined_;
};

}  // namespace

// The text is copied because the lexer takes ownership of a string. The file name appears in error
// locations and sets the directory from which relative includes are resolved.
Output CompileText(std::string_view text, const std::string& fileName, const Options& options) {
  Output out;
  Parser parser(options, out);
  parser.ParseText(std::string(text), fileName, 0);
  return out;
}

Output CompileFile(const std::string& path, const Options& options) {
  // Opened in binary so the bytes reach the lexer unchanged by line-ending translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CompileError({path, 0}, "cannot open the source file");
  std::stringstream ss;
  ss << in.rdbuf();
  return CompileText(ss.str(), path, options);
}

}  // namespace rezc
