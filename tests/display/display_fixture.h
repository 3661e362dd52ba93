// Fixture of the display tests: the real host with this test's own copy of the
// extension objects, a synthetic ECG attached with the selection on one QRS
// complex, the analysis window opened through the host's window loop and drawn
// once; and a recorder of the primitives QuickDraw draws in a port.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sdk/host_table.h>
#include <toolbox/MacTypes.h>
#include <toolbox/Quickdraw.h>

#include "kymo/doc/synthetic.h"
#include "kymo_test_host.h"
#include "quickdraw/qd_internal.h"
#include "window/local_data.h"

namespace kymo {
class WindowLoop;
}

namespace displaytest {

// One primitive as the bottleneck saw it, with the port's state at that moment.
struct Primitive {
  enum Kind { kLine, kRect, kOval, kRegion, kText } kind = kLine;
  QDVerb verb = QDVerb::frame;
  Point from{0, 0}, to{0, 0};  // lines
  Rect rect{0, 0, 0, 0};       // rectangles, ovals, region bounds
  std::string text;            // text (Mac OS Roman bytes)
  Point penSize{1, 1};
  int16_t penMode = patCopy;
  uint32_t fore = 0;  // 0x00RRGGBB
  int16_t textFont = 0, textSize = 0;
  bool penHidden = false;  // recorded into a picture
  Rect clip{0, 0, 0, 0};   // bounds of the port's clip region

  bool IsLine(Point a, Point b) const { return kind == kLine && EqualPt(from, a) && EqualPt(to, b); }
};

class Recorder : public QDListener {
 public:
  explicit Recorder(GrafPtr port);  // observes one port
  ~Recorder() override;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  const std::vector<Primitive>& All() const { return all_; }
  std::vector<Primitive> Of(Primitive::Kind kind) const;
  // Lines drawn in a colour.
  std::vector<Primitive> LinesIn(uint32_t fore) const;
  void Clear() { all_.clear(); }

  void OnLine(GrafPort* p, Point from, Point to) override;
  void OnRect(GrafPort* p, QDVerb verb, const Rect& r) override;
  void OnOval(GrafPort* p, QDVerb verb, const Rect& r) override;
  void OnRegion(GrafPort* p, QDVerb verb, RgnHandle rgn) override;
  void OnText(GrafPort* p, const unsigned char* bytes, int16_t count, Point origin) override;

 private:
  Primitive Base(GrafPort* p) const;
  void Shape(GrafPort* p, Primitive::Kind kind, QDVerb verb, const Rect& rect);
  GrafPort* port_;
  std::vector<Primitive> all_;
};

constexpr uint32_t kRed = 0xFF0000;     // ForeColor(redColor)
constexpr uint32_t kBlack = 0x000000;

// A host service entry replaced for the test, restored on destruction.
class ServiceSwap {
 public:
  ServiceSwap(HostTable* table, int index, HostService replacement);
  ~ServiceSwap();
  HostService Original() const { return original_; }
  ServiceSwap(const ServiceSwap&) = delete;
  ServiceSwap& operator=(const ServiceSwap&) = delete;

 private:
  HostTable* table_;
  int index_;
  HostService original_;
};

class DisplayTest : public kymotest::KymoTestHost {
 protected:
  DisplayTest();
  ~DisplayTest() override;
  void SetUp() override;
  void TearDown() override;

  LocalDataHandle local() const { return local_; }
  WindowRef window() const { return window_; }
  GrafPtr port() const;

  // Sizes the window's content (the window's own layout follows) and redraws.
  void SetContentSize(int16_t width, int16_t height);
  // Invalidates the whole window and lets the host's update cycle draw it.
  void Redraw();

  // Replaces the lead arrays: leads I and II (and optionally all six) with these
  // samples; sampleCount follows, dataStatus becomes 0, the means and the mean axis
  // are recomputed, the current sample goes back to 0.
  void SetLeads(const std::vector<float>& leadI, const std::vector<float>& leadII);
  void SetAllLeads(const std::vector<std::vector<float>>& leads);
  // Drops lead k's array (1..6).
  void DropLead(int lead);

  // The window's pixels (0x00RRGGBB), row after row.
  std::vector<uint32_t> Pixels() const;

  kymo::doc::SyntheticEcg ecg_;
  std::unique_ptr<kymo::WindowLoop> loop_;
  LocalDataHandle local_ = nullptr;
  WindowRef window_ = nullptr;
};

}  // namespace displaytest
