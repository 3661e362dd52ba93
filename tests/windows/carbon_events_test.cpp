// Carbon events: parameters, handler order, removal during dispatch, and the window
// manager's bounds-changed events.
#include "tb_fixture.h"

namespace tbtest {
namespace {

// Sends events to handlers and checks what they report, both for plain events made by CreateEvent
// and for the bounds-changed events that moving or sizing a window causes. The handlers share no
// globals: a test puts a Seen on its stack and passes its address at installation, and the handler
// casts the user pointer back and writes its findings there. That record must outlive the
// handler's last call. A handler's return value also steers dispatch, since eventNotHandledErr
// lets an event go on to an older handler.
struct Seen {
  std::vector<std::string> calls;
  uint32_t attributes = 0;
  WindowRef window = nullptr;
  Rect current{0, 0, 0, 0};
  int count = 0;
  OSStatus result = eventNotHandledErr;
  EventHandlerRef self = nullptr;
};

// The count goes up for an event of whatever kind, while the parameters are read just for
// bounds-changed events. Each such event overwrites the last one's values, so after several the
// record shows the newest, not a union of the attribute bits.
OSStatus Recording(EventHandlerCallRef, EventRef e, void* user) {
  auto* s = static_cast<Seen*>(user);
  ++s->count;
  if (GetEventClass(e) == kEventClassWindow && GetEventKind(e) == kEventWindowBoundsChanged) {
    GetEventParameter(e, kEventParamDirectObject, typeWindowRef, nullptr, sizeof(WindowRef), nullptr, &s->window);
    GetEventParameter(e, kEventParamAttributes, typeUInt32, nullptr, sizeof(uint32_t), nullptr, &s->attributes);
    GetEventParameter(e, kEventParamCurrentBounds, typeQDRectangle, nullptr, sizeof(Rect), nullptr, &s->current);
  }
  return s->result;
}

OSStatus First(EventHandlerCallRef, EventRef, void* user) {
  static_cast<Seen*>(user)->calls.push_back("first");
  return eventNotHandledErr;
}
// CallNextEventHandler returns only when the older handler is done, which is why the two entries
// of this handler enclose whatever that one adds. The older handler's result is handed back as
// this one's own.
OSStatus Second(EventHandlerCallRef call, EventRef e, void* user) {
  auto* s = static_cast<Seen*>(user);
  s->calls.push_back("second");
  // Passing the event on reaches the handler installed before this one.
  OSStatus r = CallNextEventHandler(call, e);
  s->calls.push_back("second after next");
  return r;
}
OSStatus RemovesItself(EventHandlerCallRef, EventRef, void* user) {
  auto* s = static_cast<Seen*>(user);
  ++s->count;
  RemoveEventHandler(s->self);
  return eventNotHandledErr;
}

class CarbonEventsTest : public DesktopTest {};

constexpr EventTypeSpec kBoundsChanged{kEventClassWindow, kEventWindowBoundsChanged};

TEST_F(CarbonEventsTest, ParametersAreTyped) {
  EventRef e = nullptr;
  ASSERT_EQ(CreateEvent(nullptr, 'test', 3, 0, 0, &e), noErr);
  uint32_t v = 0x12345678;
  ASSERT_EQ(SetEventParameter(e, 'valu', typeUInt32, 4, &v), noErr);
  uint32_t out = 0;
  EventParamType type = 0;
  ByteCount size = 0;
  EXPECT_EQ(GetEventParameter(e, 'valu', typeUInt32, &type, 4, &size, &out), noErr);
  EXPECT_EQ(out, v);
  EXPECT_EQ(type, typeUInt32);
  EXPECT_EQ(size, 4u);
  // typeWildCard matches whatever type was stored, while the next call names a definite other type
  // and gets a coercion error.
  EXPECT_EQ(GetEventParameter(e, 'valu', typeWildCard, nullptr, 4, nullptr, &out), noErr);
  EXPECT_EQ(GetEventParameter(e, 'valu', typeWindowRef, nullptr, 4, nullptr, &out), errAECoercionFail);
  // Two bytes cannot hold the four stored ones. Either half of 0x12345678 is non-zero, so a
  // partial copy would show in small.
  uint16_t small = 0;
  EXPECT_EQ(GetEventParameter(e, 'valu', typeUInt32, nullptr, 2, nullptr, &small), paramErr);
  EXPECT_EQ(small, 0) << "nothing is copied into a buffer that is too small";
  EXPECT_EQ(GetEventParameter(e, 'none', typeUInt32, nullptr, 4, nullptr, &out), eventParameterNotFoundErr);
  EXPECT_EQ(GetEventClass(e), uint32_t('test'));
  EXPECT_EQ(GetEventKind(e), 3u);
  ReleaseEvent(e);
}

TEST_F(CarbonEventsTest, HandlersRunNewestFirstAndCanPassOn) {
  Seen s;
  EventTargetRef app = GetApplicationEventTarget();
  EventTypeSpec typeSpec{'test', 1};
  EventHandlerRef h1 = nullptr, h2 = nullptr;
  ASSERT_EQ(InstallEventHandler(app, First, 1, &typeSpec, &s, &h1), noErr);
  ASSERT_EQ(InstallEventHandler(app, Second, 1, &typeSpec, &s, &h2), noErr);
  EventRef e = nullptr;
  CreateEvent(nullptr, 'test', 1, 0, 0, &e);
  EXPECT_EQ(SendEventToEventTarget(e, app), eventNotHandledErr);
  EXPECT_EQ(s.calls, (std::vector<std::string>{"second", "first", "second after next"}));
  s.calls.clear();
  EventRef other = nullptr;
  CreateEvent(nullptr, 'test', 2, 0, 0, &other);
  SendEventToEventTarget(other, app);
  EXPECT_TRUE(s.calls.empty()) << "a handler only sees the kinds it was installed for";
  ReleaseEvent(e);
  ReleaseEvent(other);
  // The application target isn't tied to this test, so the handlers come off while s, which they
  // point to, still exists.
  EXPECT_EQ(RemoveEventHandler(h1), noErr);
  EXPECT_EQ(RemoveEventHandler(h2), noErr);
  EXPECT_EQ(RemoveEventHandler(h2), paramErr) << "a handler is removed once";
}

TEST_F(CarbonEventsTest, HandlerMayRemoveItselfWhileRunning) {
  WindowRef w = MakeWindow(R(100, 100, 300, 300));
  Seen s;
  // The reference is written straight into the record that is also the user data, where
  // RemovesItself looks for it.
  ASSERT_EQ(InstallEventHandler(GetWindowEventTarget(w), RemovesItself, 1, &kBoundsChanged, &s, &s.self), noErr);
  MoveWindow(w, 120, 100, false);
  // Both moves change the origin, from 100 to 120 to 140, so a handler still installed would bring
  // the count to 2.
  MoveWindow(w, 140, 100, false);
  EXPECT_EQ(s.count, 1);
}

// One call on the window and what it should report. h and v count only with byMove, width and
// height only with bySize; the unused pair is left at 0.
struct BoundsCase {
  const char* name;
  int h, v, width, height;  // the window starts at (100, 100), 200 x 150
  bool byMove, bySize;
  uint32_t attributes;  // 0: no event
};

class BoundsChangedTest : public DesktopTest, public ::testing::WithParamInterface<BoundsCase> {};

TEST_P(BoundsChangedTest, AttributesSayWhatChanged) {
  const BoundsCase& c = GetParam();
  WindowRef w = MakeWindow(R(100, 100, 300, 250));
  Seen s;
  ASSERT_EQ(InstallEventHandler(GetWindowEventTarget(w), Recording, 1, &kBoundsChanged, &s, nullptr), noErr);
  if (c.byMove) MoveWindow(w, static_cast<int16_t>(c.h), static_cast<int16_t>(c.v), false);
  if (c.bySize) SizeWindow(w, static_cast<int16_t>(c.width), static_cast<int16_t>(c.height), true);
  if (!c.attributes) {
    EXPECT_EQ(s.count, 0);
    return;
  }
  EXPECT_EQ(s.count, 1);
  EXPECT_EQ(s.attributes, c.attributes);
  EXPECT_EQ(s.window, w);
  Rect now;
  GetWindowBounds(w, kWindowContentRgn, &now);
  EXPECT_TRUE(EqualRect(&s.current, &now));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoundsChangedTest,
    ::testing::Values(BoundsCase{"MoveOnly", 150, 120, 0, 0, true, false, kWindowBoundsChangeOriginChanged},
                      BoundsCase{"SizeOnly", 0, 0, 250, 150, false, true, kWindowBoundsChangeSizeChanged},
                      BoundsCase{"MoveToSamePlace", 100, 100, 0, 0, true, false, 0},
                      BoundsCase{"SizeToSameSize", 0, 0, 200, 150, false, true, 0},
                      BoundsCase{"ZeroSizeIgnored", 0, 0, 0, 150, false, true, 0}),
    [](const ::testing::TestParamInfo<BoundsCase>& i) { return std::string(i.param.name); });

// Recording overwrites the attributes with each event, so two separate events would leave one bit
// set. Equality with both bits therefore needs one event that carries them together. The new
// bounds differ in origin, (10, 40), and in size, 400 x 300 against 200 x 150.
TEST_F(CarbonEventsTest, SetWindowBoundsReportsBoth) {
  WindowRef w = MakeWindow(R(100, 100, 300, 250));
  Seen s;
  InstallEventHandler(GetWindowEventTarget(w), Recording, 1, &kBoundsChanged, &s, nullptr);
  Rect r = R(10, 40, 410, 340);
  ASSERT_EQ(SetWindowBounds(w, kWindowContentRgn, &r), noErr);
  EXPECT_EQ(s.attributes, kWindowBoundsChangeOriginChanged | kWindowBoundsChangeSizeChanged);
}

TEST_F(CarbonEventsTest, DisposeWindowRemovesItsHandlers) {
  WindowRef w = MakeWindow(R(100, 100, 300, 250));
  Seen s;
  EventHandlerRef ref = nullptr;
  InstallEventHandler(GetWindowEventTarget(w), Recording, 1, &kBoundsChanged, &s, &ref);
  DisposeWindow(w);
  EXPECT_EQ(RemoveEventHandler(ref), paramErr) << "the handler went with its window";
}

TEST_F(CarbonEventsTest, UPPsAreCounted) {
  // Counted against the number at the start, as procedures made elsewhere may still be live.
  int32_t before = TBLiveUPPCount();
  EventHandlerUPP upp = NewEventHandlerUPP(Recording);
  ControlActionUPP action = NewControlActionUPP([](ControlRef, ControlPartCode) {});
  EXPECT_EQ(TBLiveUPPCount(), before + 2);
  DisposeEventHandlerUPP(upp);
  DisposeControlActionUPP(action);
  EXPECT_EQ(TBLiveUPPCount(), before);
}

}  // namespace
}  // namespace tbtest
