// The services of this host: memory, text, the extension's name, resources
// and values, command selectors and flippers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <toolbox/MacMemory.h>
#include <toolbox/MemoryDebug.h>
#include <toolbox/ResourceFiles.h>
#include <toolbox/Resources.h>
#include <vector>

#include "kymo_test_host.h"

namespace {

// R is named by the caller and A is deduced from the arguments, and the table entry is cast to
// exactly that function type. The argument types must therefore match the service's real
// signature, as no conversion happens on the way. This is why the calls spell out int32_t{...},
// and static_cast for null handles and const pointers.
template <typename R, typename... A>
R Call(kymo::Host& host, int index, A... args) {
  return reinterpret_cast<R (*)(A...)>(host.Table()->entry[index])(args...);
}

std::string Text(ConstStr255Param s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// The length must fit in one byte and the destination must hold size + 1 bytes, so callers pass at
// most 255 characters for a Str255.
void SetText(StringPtr s, const std::string& text) {
  s[0] = static_cast<unsigned char>(text.size());
  std::memcpy(s + 1, text.data(), text.size());
}

class ServicesTest : public kymotest::KymoTestHost {
 protected:
  // Tests may end with an allocation fault still set, as the resizing test does. Clearing it here
  // keeps it from reaching the host's teardown or the next test.
  void TearDown() override {
    TBResetAllocationFaults();
    KymoTestHost::TearDown();
  }
};

// ---- memory ----

TEST_F(ServicesTest, NewHandlesHaveTheirSizeAndCanBeMadeToFail) {
  // Both allocation services must agree on the size, on disposal through 318 and on refusing a
  // negative size.
  for (int index : {306, 307}) {
    SCOPED_TRACE(index);
    Handle h = Call<Handle>(host(), index, 100);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Call<int32_t>(host(), 319, h), 100);
    Call<void>(host(), 318, h);
    EXPECT_FALSE(TBIsValidHandle(h));
    EXPECT_EQ(Call<Handle>(host(), index, -1), nullptr);
  }
  // The fault is tied to the tag of service 306, so the same request through 307 still succeeds.
  TBFailAllocationsTagged("HostNewHandle");
  EXPECT_EQ(Call<Handle>(host(), 306, 52), nullptr);
  Handle data = Call<Handle>(host(), 307, 52);
  EXPECT_NE(data, nullptr) << "only the tagged service fails";
  Call<void>(host(), 318, data);
}

TEST_F(ServicesTest, ResizingAnswersTheMemoryError) {
  Handle h = Call<Handle>(host(), 306, 4);
  EXPECT_EQ(Call<int32_t>(host(), 320, h, 4000), noErr);
  EXPECT_EQ(GetHandleSize(h), 4000);
  EXPECT_EQ(Call<int32_t>(host(), 320, h, 10), noErr);
  EXPECT_EQ(GetHandleSize(h), 10);
  TBFailAllocationsTagged("HostSetHandleSize");
  // A failed resize must leave the handle usable at its old size, which is why the size is read
  // again and must still be 10.
  EXPECT_EQ(Call<int32_t>(host(), 320, h, 100000), memFullErr);
  EXPECT_EQ(GetHandleSize(h), 10);
  EXPECT_EQ(Call<int32_t>(host(), 320, h, -1), paramErr);
  // The cast is needed because a bare nullptr would make Call deduce nullptr_t instead of Handle.
  EXPECT_EQ(Call<int32_t>(host(), 320, static_cast<Handle>(nullptr), 8), nilHandleErr);
  Call<void>(host(), 318, h);
}

// Service 324 takes the address of a handle variable and stores the copy's handle there. The
// original stays alive and is no longer reachable through that variable, so the caller must keep
// another reference and dispose of both.
TEST_F(ServicesTest, DuplicatingReplacesTheVariableByACopy) {
  Handle original = Call<Handle>(host(), 306, 6);
  std::memcpy(*original, "abcdef", 6);
  Handle variable = original;
  EXPECT_EQ(Call<int32_t>(host(), 324, &variable), noErr);
  ASSERT_NE(variable, original);
  EXPECT_EQ(std::string(*variable, 6), "abcdef");
  (*variable)[0] = 'X';
  EXPECT_EQ(std::string(*original, 6), "abcdef");
  Handle failing = original;
  TBFailAllocationsTagged("HostDuplicateHandle");
  EXPECT_EQ(Call<int32_t>(host(), 324, &failing), memFullErr);
  // On failure the variable still names the original, so the caller does not lose its handle.
  EXPECT_EQ(failing, original);
  TBResetAllocationFaults();
  Handle none = nullptr;
  // Two different errors: a variable holding a null handle gives nilHandleErr, while a missing
  // variable gives paramErr.
  EXPECT_EQ(Call<int32_t>(host(), 324, &none), nilHandleErr);
  EXPECT_EQ(Call<int32_t>(host(), 324, static_cast<Handle*>(nullptr)), paramErr);
  Call<void>(host(), 318, variable);
  Call<void>(host(), 318, original);
}

TEST_F(ServicesTest, LockingMovingAndKeeping) {
  Handle h = Call<Handle>(host(), 306, 8);
  Call<void>(host(), 311, h);
  EXPECT_TRUE(HGetState(h) & kHandleLockedMask);
  Call<void>(host(), 312, h);
  EXPECT_FALSE(HGetState(h) & kHandleLockedMask);
  const char source[] = "12345678";
  // The source comes first and the destination second, the reverse of memcpy. Both are cast to
  // void pointers to match the service's parameters.
  Call<void>(host(), 323, static_cast<const void*>(source), static_cast<void*>(*h), 8);
  EXPECT_EQ(std::string(*h, 8), "12345678");
  Call<void>(host(), 323, static_cast<const void*>("zz"), static_cast<void*>(*h), 0);
  EXPECT_EQ(std::string(*h, 8), "12345678");
  Call<void>(host(), 314, h);
  EXPECT_EQ(host().KeptDetached(), std::vector<Handle>{h});
  Call<void>(host(), 318, h);
  // The handle was disposed of by 318 just before, so keeping it is recorded as a problem rather
  // than accepted.
  Call<void>(host(), 314, h);
  EXPECT_EQ(host().TakeProblems(), std::vector<std::string>{"HostKeepDetachedResource: not a live handle"});
}

// ---- text ----

// Service 88 across its arguments: digits 0, 1 and 3, the flag set and clear,
// signed zeros, values that are not numbers, halves, and values too large for
// 255 characters in fixed notation. Decimals are rounded from the double's
// exact binary value, and a value exactly half-way goes to the even digit.
TEST_F(ServicesTest, NumberToTextTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double max = std::numeric_limits<double>::max();
  // With the flag set the requested decimals stay; with it clear, trailing zeros after the point
  // go, and the point too if nothing follows it. Rounding comes before the sign is judged: -0.0004
  // with 3 digits becomes zero and loses its minus, giving "0.000" or "0", while -0.0006 rounds to
  // "-0.001" and keeps it.
  struct Case {
    double value;
    int32_t digits;
    uint32_t flag;
    const char* text;
  } cases[] = {
      // As the readouts use it: angles with one decimal.
      {-120.0, 1, true, "-120.0"},
      {-120.0, 1, false, "-120"},
      {59.96, 1, true, "60.0"},
      {179.96, 1, true, "180.0"},
      {2.5, 3, true, "2.500"},
      {2.5, 3, false, "2.5"},
      {-0.04, 1, true, "0.0"},
      {0.0, 1, true, "0.0"},
      {12.345, -3, true, "12"},  // negative digits count as none
      {1.0 / 3, 40, true, "0.333333333333333"},  // at most 15 decimals
      {1e300, 2, true, "1.00e+300"},
      // Digits and the flag.
      {7.0, 0, true, "7"},
      {7.0, 0, false, "7"},
      {7.0, 1, true, "7.0"},
      {7.0, 1, false, "7"},
      {7.25, 3, true, "7.250"},
      {7.25, 3, false, "7.25"},
      {-3.1, 3, false, "-3.1"},
      {100.0, 3, false, "100"},  // only zeros after the point are dropped
      {0.001, 3, false, "0.001"},
      // Signed zero, and values that round to zero: no minus sign.
      {-0.0, 0, true, "0"},
      {-0.0, 1, true, "0.0"},
      {-0.0, 3, true, "0.000"},
      {-0.0, 3, false, "0"},
      {0.0, 3, false, "0"},
      {-0.0004, 3, true, "0.000"},
      {-0.0004, 3, false, "0"},
      {-0.4, 0, true, "0"},
      {-0.0006, 3, true, "-0.001"},
      // Not numbers.
      {nan, 0, true, "?"},
      {nan, 3, false, "?"},
      {-nan, 1, true, "?"},
      {inf, 0, false, "?"},
      {inf, 3, true, "?"},
      {-inf, 1, true, "?"},
      {-inf, 0, false, "?"},
      // Halves: an exact half goes to the even digit; a decimal half that is not
      // exact in binary goes the way its binary value lies.
      {0.5, 0, true, "0"},
      {1.5, 0, true, "2"},
      {2.5, 0, true, "2"},
      {3.5, 0, true, "4"},
      {-2.5, 0, true, "-2"},
      {-0.5, 0, true, "0"},
      {0.25, 1, true, "0.2"},
      {0.75, 1, true, "0.8"},
      {0.45, 1, true, "0.5"},     // 0.450000000000000011...
      {0.35, 1, true, "0.3"},     // 0.349999999999999977...
      {0.125, 2, true, "0.12"},
      {0.375, 2, true, "0.38"},
      {2.675, 2, true, "2.67"},   // 2.674999999999999822...
      {0.0625, 3, true, "0.062"},
      {0.0625, 3, false, "0.062"},
      {9.9995, 3, true, "9.999"},  // 9.999499999999999...
      {9.9996, 3, true, "10.000"},
      {9.9996, 3, false, "10"},
      {179.95, 1, true, "179.9"},  // 179.949999999999988...
      {-179.95, 1, true, "-179.9"},
      // Large values: fixed notation while it fits in 255 characters, else the
      // exponent form with the same number of decimals, which keeps its zeros.
      {1e15, 0, true, "1000000000000000"},
      {-1e15, 1, false, "-1000000000000000"},
      {123456789012.345, 3, true, "123456789012.345"},
      {1e254, 1, true, "1.0e+254"},
      {1e254, 1, false, "1.0e+254"},
      {1e253, 3, true, "1.000e+253"},
      {1e300, 0, true, "1e+300"},
      {1e300, 3, false, "1.000e+300"},
      {-1e300, 3, true, "-1.000e+300"},
      {max, 1, true, "1.8e+308"},
      {-max, 0, false, "-2e+308"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << ", " << c.digits << " digits, flag " << c.flag);
    Str255 out;
    // The fill makes a missing write visible: the length byte would be 0xEE, giving 238 characters
    // of filler.
    std::memset(out, 0xEE, sizeof out);
    Call<void>(host(), 88, static_cast<StringPtr>(out), c.value, c.digits, c.flag);
    EXPECT_EQ(Text(out), c.text);
  }
  // 1e253 is 9999...76224 (253 digits) as a double: with one decimal that is
  // 255 characters, the most a string holds, and stays in fixed notation.
  struct Long {
    // Whether fixed notation fits is decided before zeros are dropped. 1e253 with one decimal
    // needs 253 + 2 = 255 characters and stays fixed, then shrinks to 253 with the flag clear.
    // With three decimals it would need 257, so the table above expects the exponent form. For
    // -9.5e252 the sign counts as well: 253 digits + 1 = 254.
    double value;
    int32_t digits;
    uint32_t flag;
    size_t length;
    // Only both ends of the text are compared, and the length check covers the digits between
    // them.
    const char *head, *tail;
  } longs[] = {
      {1e253, 1, true, 255, "99999999999999993635", "76224.0"},
      {1e253, 1, false, 253, "99999999999999993635", "76224"},
      {-9.5e252, 0, true, 254, "-94999999999999997209", "45024"},
  };
  for (const Long& c : longs) {
    SCOPED_TRACE(testing::Message() << c.value << ", " << c.digits << " digits, flag " << c.flag);
    Str255 out;
    Call<void>(host(), 88, static_cast<StringPtr>(out), c.value, c.digits, c.flag);
    const std::string text = Text(out);
    EXPECT_EQ(text.size(), c.length);
    EXPECT_EQ(text.substr(0, std::strlen(c.head)), c.head);
    // Must stop the test here if the text is too short, since the subtraction below would wrap
    // around and substr would throw.
    ASSERT_GE(text.size(), std::strlen(c.tail));
    EXPECT_EQ(text.substr(text.size() - std::strlen(c.tail)), c.tail);
  }
}

// Service 95 appends to its first argument in place. With 200 characters there, only 55 of the
// next 100 fit, and a full string stays as it is.
TEST_F(ServicesTest, AppendingCutsAt255) {
  struct Case {
    std::string a, b, expected;
  } cases[] = {
      {"abc", "def", "abcdef"},
      {"", "x", "x"},
      {std::string(200, 'a'), std::string(100, 'b'), std::string(200, 'a') + std::string(55, 'b')},
      {std::string(255, 'a'), "b", std::string(255, 'a')},
  };
  for (const Case& c : cases) {
    Str255 a, b;
    SetText(a, c.a);
    SetText(b, c.b);
    Call<void>(host(), 95, static_cast<StringPtr>(a), static_cast<ConstStr255Param>(b));
    EXPECT_EQ(Text(a), c.expected);
  }
}

// Builds a list from raw bytes, so that damaged lists can be made as well. The caller disposes of
// the handle. With no bytes there is nothing to copy, and data() of an empty vector may be null.
Handle ListHandle(const std::vector<uint8_t>& bytes) {
  Handle h = NewHandle(static_cast<Size>(bytes.size()));
  if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

TEST_F(ServicesTest, ListItemsAreBoundsChecked) {
  // count 3: "one", "two", ""
  const std::vector<uint8_t> good = {0, 3, 3, 'o', 'n', 'e', 3, 't', 'w', 'o', 0};
  // A list is a two-byte count, high byte first, followed by length-prefixed strings. The count
  // alone is not believed: {0, 9, 1, 'a'} claims nine items, yet item 1 is read and item 2 would
  // start past the end, so it is empty. A length byte of 200 with two characters behind it gives
  // an empty string, not a partial one.
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    int32_t index;
    const char* text;
  } cases[] = {
      {"first", good, 1, "one"},
      {"second", good, 2, "two"},
      {"empty item", good, 3, ""},
      {"past the count", good, 4, ""},
      {"zero", good, 0, ""},
      {"negative", good, -1, ""},
      {"count beyond the data", {0, 9, 1, 'a'}, 2, ""},
      {"count beyond the data, last real item", {0, 9, 1, 'a'}, 1, "a"},
      {"string cut short", {0, 1, 200, 'a', 'b'}, 1, ""},
      {"only a count", {0, 1}, 1, ""},
      {"half a count", {0}, 1, ""},
      {"empty handle", {}, 1, ""},
      {"big count", {0xFF, 0xFF, 1, 'z'}, 30000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Handle list = ListHandle(c.bytes);
    Str255 out;
    // Stale text shows that the service clears the output when there is no such item, instead of
    // leaving it alone.
    SetText(out, "stale");
    Call<void>(host(), 181, list, c.index, static_cast<StringPtr>(out));
    EXPECT_EQ(Text(out), c.text);
    DisposeHandle(list);
  }
  Str255 out;
  SetText(out, "stale");
  // A null list also clears the output.
  Call<void>(host(), 181, static_cast<Handle>(nullptr), 1, static_cast<StringPtr>(out));
  EXPECT_EQ(Text(out), "");
}

TEST_F(ServicesTest, AlertsAndNotesAreKeptInUTF8) {
  Str255 alert, note;
  SetText(alert, "Axis -30.0\xA1 is out of range");  // 0xA1: the degree sign
  SetText(note, "Only the first 16000 samples are used.");
  Call<void>(host(), 81, static_cast<ConstStr255Param>(alert));
  Call<void>(host(), 82, static_cast<ConstStr255Param>(note));
  // The strings arrive in Mac Roman, where the degree sign is the single byte 0xA1; in UTF-8 it
  // becomes the two bytes of U+00B0.
  EXPECT_EQ(host().Alerts(), std::vector<std::string>{"Axis -30.0\u00B0 is out of range"});
  EXPECT_EQ(host().Notes(), std::vector<std::string>{"Only the first 16000 samples are used."});
}

class EchoingHostTest : public kymotest::KymoTestHost {
 public:
  // The settings belong in the constructor because GoogleTest runs it before SetUp.
  EchoingHostTest() {
    options.echoMessages = true;
    loadBundle = false;
  }
};

TEST_F(EchoingHostTest, TheCommandLineHostPrintsAlertsAndNotes) {
  Str255 alert, note, hostile;
  SetText(alert, "Mean axis 60.0\xA1");
  SetText(note, "Playback stopped.");
  // A resource file's text cannot drive the terminal: no escape sequence, no extra line.
  SetText(hostile, "\x1B[2Jgone\rline");
  // Capturing has to begin before the services are called, as the messages are printed during the
  // calls.
  testing::internal::CaptureStderr();
  Call<void>(host(), 81, static_cast<ConstStr255Param>(alert));
  Call<void>(host(), 82, static_cast<ConstStr255Param>(note));
  Call<void>(host(), 82, static_cast<ConstStr255Param>(hostile));
  // Each message ends with one newline of its own. The escape byte and the carriage return are
  // printed as the visible text \x1B and \x0D, so the third message stays on one line.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Verimo alert: Mean axis 60.0\u00B0\nVerimo note: Playback stopped.\n"
            "Verimo note: \\x1B[2Jgone\\x0Dline\n");
  EXPECT_EQ(host().Alerts().size(), 1u);
  EXPECT_EQ(host().Notes().back(), "\x1B[2Jgone\rline") << "what is kept is the text itself";
}

// ---- the extension ----

TEST_F(ServicesTest, TheExtensionHasItsName) {
  Str255 name;
  SetText(name, "stale");
  Call<void>(host(), 637, int32_t{host().ExtensionId()}, static_cast<StringPtr>(name));
  EXPECT_EQ(Text(name), "Verimo");
  // An unknown extension ID must clear the name, or the caller would go on with the previous one.
  Call<void>(host(), 637, int32_t{99}, static_cast<StringPtr>(name));
  EXPECT_EQ(Text(name), "");
}

TEST_F(ServicesTest, ValuesAnswerTheirSelectors) {
  EXPECT_EQ(Call<int32_t>(host(), 172, sdk::kValueShowOnFirstActivate), 1);
  EXPECT_EQ(Call<int32_t>(host(), 172, sdk::kValueChannelCount), 0) << "no document";
  // The source is a callback that replaces the default answer of 0 for this selector.
  host().SetValueSource(sdk::kValueChannelCount, [] { return 12; });
  EXPECT_EQ(Call<int32_t>(host(), 172, sdk::kValueChannelCount), 12);
  EXPECT_EQ(Call<int32_t>(host(), 172, sdk::kValueModalFilter), 0);
  // A known selector without a source answers 0 quietly. Selector 7 below also answers 0, but is
  // recorded as a problem, so the two cases can be told apart.
  EXPECT_TRUE(host().Problems().empty());
  EXPECT_EQ(Call<int32_t>(host(), 172, int32_t{7}), 0);
  EXPECT_EQ(host().TakeProblems(), std::vector<std::string>{"HostGetValue: selector 7 is not implemented"});
}

class HiddenWindowHostTest : public kymotest::KymoTestHost {
 public:
  // Set before SetUp, so the host starts with 0 where the default options answer 1.
  HiddenWindowHostTest() { options.showOnFirstActivate = 0; }
};

TEST_F(HiddenWindowHostTest, ShowingOnFirstActivationIsConfigured) {
  EXPECT_EQ(Call<int32_t>(host(), 172, sdk::kValueShowOnFirstActivate), 0);
}

TEST_F(ServicesTest, AnUnbalancedBracketIsAProblem) {
  // Service 629 closes the bracket that 628 opens. Closing without an opening is recorded as one
  // problem.
  Call<void>(host(), 629, int32_t{host().ExtensionId()});
  EXPECT_EQ(host().TakeProblems().size(), 1u);
  // Remembered so that the refused opening and the close after it can be shown to leave the
  // current resource file alone. The depth must also be back at zero, not below it.
  int16_t before = CurResFile();
  Call<void>(host(), 628, int32_t{42});
  EXPECT_EQ(host().TakeProblems().size(), 1u) << "no such extension";
  Call<void>(host(), 629, int32_t{42});
  EXPECT_EQ(CurResFile(), before);
  EXPECT_EQ(host().ResourceAccessDepth(), 0u);
}

// ---- commands ----

TEST_F(ServicesTest, SelectorsAreUniquePerExtensionAndCommand) {
  // The pairs repeat command 3 under three extensions and use several commands under extension 1,
  // so a selector built from only one of the two numbers would collide. 65535 is the largest
  // command number that fits 16 bits.
  struct Pair {
    int32_t extension;
    int32_t command;
  } pairs[] = {{1, 3}, {1, 4}, {2, 3}, {0, 3}, {1, 65535}, {1, 16385}};
  std::set<int32_t> seen;
  for (const Pair& p : pairs) {
    int32_t selector = Call<int32_t>(host(), 630, p.command, p.extension);
    // The command is passed first and the extension second, the opposite of the order in Pair.
    EXPECT_GT(selector, 0);
    EXPECT_LE(selector, 32767);
    // insert reports false in second when the value is already in the set, which exposes a
    // selector shared by two pairs.
    EXPECT_TRUE(seen.insert(selector).second) << "selector " << selector << " given twice";
    EXPECT_EQ(Call<int32_t>(host(), 630, p.command, p.extension), selector) << "stable";
    auto back = host().CommandOfSelector(static_cast<uint32_t>(selector));
    // Stops the test before an empty result is dereferenced.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->extensionId, p.extension);
    // Command numbers come back as unsigned 16-bit values, so 65535 must return as 65535 and not
    // as -1.
    EXPECT_EQ(back->commandNumber, static_cast<uint16_t>(p.command));
  }
  // Selectors start above 0, so 0 finds no command, and neither does a number in the valid range
  // that was not given out.
  EXPECT_FALSE(host().CommandOfSelector(0));
  EXPECT_FALSE(host().CommandOfSelector(30000));
}

// Only the address of this function matters here; the tests compare it and do not call it.
int32_t Flipper(void*, int32_t, uint32_t, uint32_t) { return 7; }

TEST_F(ServicesTest, FlippersAreKeptPerSelector) {
  // The selector has to come from service 630 first, because a flipper is accepted only for a
  // selector that was given out.
  uint32_t selector = static_cast<uint32_t>(Call<int32_t>(host(), 630, int32_t{9}, int32_t{1}));
  Call<void>(host(), 3, selector, &Flipper);
  EXPECT_EQ(host().FlipperOf(selector), &Flipper);
  // Another selector must not find this flipper, which shows that it is stored under its own
  // selector and not for the whole host.
  EXPECT_EQ(host().FlipperOf(selector + 100), nullptr);
  Call<void>(host(), 3, uint32_t{31000}, &Flipper);
  EXPECT_EQ(host().TakeProblems(),
            std::vector<std::string>{"HostRegisterPayloadFlipper: selector 31000 was never given out"});
}

}  // namespace
