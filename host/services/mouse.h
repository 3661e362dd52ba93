// What the mouse and busy services keep: samples picked by pointing
// (HostAfterPick) and the busy bracket that drives the terminal's progress
// indicator.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/host.h"

namespace kymo {

class PointerState : public HostComponent {
 public:
  std::vector<double> picks;  // the values HostAfterPick was given, in order
};

// Nested busy brackets. While the outermost one is open, standard error shows
// a spinner that each tick advances, when standard error is a terminal.
class BusyIndicator : public HostComponent {
 public:
  BusyIndicator();
  ~BusyIndicator() override;

  void Begin();
  // false when no bracket is open (the call is then reported).
  bool End();
  void Tick(int32_t ticks);

  int32_t Depth() const { return depth_; }
  int32_t DeepestDepth() const { return deepest_; }
  int64_t TicksSinceBegin() const { return ticks_; }
  int32_t Brackets() const { return brackets_; }  // outermost brackets opened so far

  // Where the indicator is written and whether it is a terminal (tests point
  // it at a file they read back).
  void SetOutput(FILE* out, bool isTerminal);

 private:
  void Show();
  void Erase();

  FILE* out_ = stderr;
  bool terminal_ = false;
  bool shown_ = false;
  int32_t depth_ = 0;
  int32_t deepest_ = 0;
  int32_t brackets_ = 0;
  int64_t ticks_ = 0;
  int32_t frame_ = 0;
};

}  // namespace kymo
