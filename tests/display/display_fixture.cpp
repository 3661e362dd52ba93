/*
 * Drives the analysis window inside a test and records what gets drawn. SetUp attaches a synthetic
 * ECG to the host, selects one QRS complex, opens the window through the window loop and draws it
 * once, so a test starts with valid data in local_. A test then changes the lead arrays or the
 * size, redraws, and checks either the pixels or the primitives a Recorder collected from the
 * port. Changes to the leads reach the screen only at the next Redraw.
 */
#include "display_fixture.h"

#include <toolbox/MacMemory.h>
#include <toolbox/TBDesktop.h>
#include <toolbox/Windows.h>

#include <cstring>

#include "analysis/leads.h"
#include "services/data_document.h"
#include "services/windows.h"
#include "shell/window_loop.h"

extern "C" int32_t Main1(int16_t message, void* block, HostTable* table);

namespace displaytest {

// When QDValidPort gives null, no observer is registered and the list simply stays empty.
Recorder::Recorder(GrafPtr port) : port_(QDValidPort(port)) {
  if (port_) QDAddObserver(port_, this);
}

// The port may have been disposed of since construction, so it is checked again before the
// observer is removed.
Recorder::~Recorder() {
  if (port_ && QDValidPort(port_)) QDRemoveObserver(port_, this);
}

// Copies the port's state by value, so later changes to the port leave recorded primitives alone.
// The caller fills in kind and geometry.
Primitive Recorder::Base(GrafPort* p) const {
  Primitive r;
  r.penSize = p->pnSize;
  r.penMode = p->pnMode;
  r.fore = QDPixel(p->rgbFgColor);
  r.textFont = p->txFont;
  r.textSize = p->txSize;
  r.penHidden = p->pnVis < 0;
  GetRegionBounds(&p->clipRgn, &r.clip);
  return r;
}

void Recorder::OnLine(GrafPort* p, Point from, Point to) {
  Primitive r = Base(p);
  r.kind = Primitive::kLine;
  r.from = from;
  r.to = to;
  all_.push_back(r);
}

void Recorder::Shape(GrafPort* p, Primitive::Kind kind, QDVerb verb, const Rect& rect) {
  Primitive r = Base(p);
  r.kind = kind;
  r.verb = verb;
  r.rect = rect;
  all_.push_back(r);
}

void Recorder::OnRect(GrafPort* p, QDVerb verb, const Rect& rect) { Shape(p, Primitive::kRect, verb, rect); }
void Recorder::OnOval(GrafPort* p, QDVerb verb, const Rect& rect) { Shape(p, Primitive::kOval, verb, rect); }

void Recorder::OnRegion(GrafPort* p, QDVerb verb, RgnHandle rgn) {
  Primitive r = Base(p);
  r.kind = Primitive::kRegion;
  r.verb = verb;
  // Only the bounding box is kept: regions of different shape but equal bounds record alike.
  GetRegionBounds(rgn, &r.rect);
  all_.push_back(r);
}

void Recorder::OnText(GrafPort* p, const unsigned char* bytes, int16_t count, Point origin) {
  Primitive r = Base(p);
  r.kind = Primitive::kText;
  r.from = origin;
  // A negative count would become a huge size_t, so it is recorded as empty text.
  r.text.assign(reinterpret_cast<const char*>(bytes), size_t(count > 0 ? count : 0));
  all_.push_back(r);
}

std::vector<Primitive> Recorder::Of(Primitive::Kind kind) const {
  std::vector<Primitive> out;
  for (const Primitive& p : all_)
    if (p.kind == kind) out.push_back(p);
  return out;
}

std::vector<Primitive> Recorder::LinesIn(uint32_t fore) const {
  std::vector<Primitive> out;
  for (const Primitive& p : all_)
    if (p.kind == Primitive::kLine && p.fore == fore) out.push_back(p);
  return out;
}

// The original is saved before the slot is overwritten. Nested swaps of one index must end in
// reverse order, or a stale replacement is put back.
ServiceSwap::ServiceSwap(HostTable* table, int index, HostService replacement)
    : table_(table), index_(index), original_(table->entry[index]) {
  table_->entry[index_] = replacement;
}

ServiceSwap::~ServiceSwap() { table_->entry[index_] = original_; }

DisplayTest::DisplayTest() { loadBundle = false; }
DisplayTest::~DisplayTest() = default;

void DisplayTest::SetUp() {
  KymoTestHost::SetUp();
  AttachInProcess(&Main1);
  kymo::doc::SyntheticEcgOptions options;
  options.qrsAxis = 60.0;
  options.duration = 4.0;
  options.path = "synthetic.ecg";
  ecg_ = kymo::doc::GenerateSyntheticEcg(options);
  ASSERT_GE(ecg_.beats.size(), 2u);
  // The beat is copied out by value; the next statement moves the recording out of ecg_, while its
  // beats stay readable.
  const kymo::doc::Beat beat = ecg_.beats[1];
  kymo::AttachRecording(host(), std::shared_ptr<kymo::doc::Recording>(std::move(ecg_.recording)));
  kymo::SetSelection(host(), kymo::doc::SelectionKind::kPrimary, beat.qrsStart, beat.qrsEnd);

  loop_ = std::make_unique<kymo::WindowLoop>(host());
  Handle h = loop_->OpenWindow();
  ASSERT_NE(h, nullptr) << "the window did not open";
  local_ = reinterpret_cast<LocalDataHandle>(h);
  window_ = (*local_)->window;
  ASSERT_NE(window_, nullptr);
  // No activation: the first one issues a command these tests do not need.
  loop_->UpdateAll();
  ASSERT_EQ((*local_)->dataStatus, kDataValid);
}

void DisplayTest::TearDown() {
  loop_.reset();  // closes the window
  kymo::DetachRecording(host());
  KymoTestHost::TearDown();
  TBResetDesktop();
}

GrafPtr DisplayTest::port() const { return GetWindowPort(window_); }

void DisplayTest::SetContentSize(int16_t width, int16_t height) {
  SizeWindow(window_, width, height, true);
  Redraw();
}

void DisplayTest::Redraw() {
  Rect bounds;
  GetWindowPortBounds(window_, &bounds);
  InvalWindowRect(window_, &bounds);
  loop_->UpdateAll();
}

namespace {
// An empty vector asks for a zero-length handle, which differs from the nullptr that marks an
// absent lead.
Handle FloatHandle(const std::vector<float>& v) {
  Handle h = NewHandle(Size(v.size() * sizeof(float)));
  if (h && !v.empty()) std::memcpy(*h, v.data(), v.size() * sizeof(float));
  return h;
}
}  // namespace

// Leads beyond the given vectors become nullptr. sampleCount comes from the first vector alone, so
// the others must be at least as long.
void DisplayTest::SetAllLeads(const std::vector<std::vector<float>>& leads) {
  for (int k = 0; k < kLeadCount; ++k) {
    if (Handle old = (*local_)->leadSamples[k]) DisposeHandle(old);
    (*local_)->leadSamples[k] = k < int(leads.size()) ? FloatHandle(leads[k]) : nullptr;
  }
  (*local_)->sampleCount = leads.empty() ? 0 : int32_t(leads[0].size());
  (*local_)->dataStatus = kDataValid;
  (*local_)->currentIndex = 0;
  ComputeLeadMeans(local_);
  ComputeMeanAxis(local_);
}

void DisplayTest::SetLeads(const std::vector<float>& leadI, const std::vector<float>& leadII) {
  SetAllLeads({leadI, leadII});
}

// lead counts from 1, so 2 clears leadSamples[1]. sampleCount, the means and the axis keep their
// earlier values.
void DisplayTest::DropLead(int lead) {
  if (Handle old = (*local_)->leadSamples[lead - 1]) DisposeHandle(old);
  (*local_)->leadSamples[lead - 1] = nullptr;
}

std::vector<uint32_t> DisplayTest::Pixels() const {
  int32_t w = 0, h = 0, row = 0;
  const uint32_t* px = TBGetPortPixels(port(), &w, &h, &row);
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < h; ++y) out.insert(out.end(), px + y * row, px + y * row + w);
  return out;
}

}  // namespace displaytest
