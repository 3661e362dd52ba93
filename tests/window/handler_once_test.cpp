// The bounds-changed handler's procedure pointer is made by the first open
// and kept: a second window shares it. Alone in its executable, so that the
// first open of the process is this test's.
#include <toolbox/Windows.h>

#include "window_fixture.h"

namespace wintest {
namespace {

class HandlerOnceTest : public WindowTest {};

TEST_F(HandlerOnceTest, OpeningTwiceCreatesTheProcedureOnce) {
  Attach();
  const int32_t before = TBLiveUPPCount();
  LocalDataType** first = Open();
  ASSERT_TRUE(first);
  EXPECT_EQ(TBLiveUPPCount(), before + 1) << "made by the first open";
  LocalDataType** second = Open();
  ASSERT_TRUE(second);
  EXPECT_EQ(TBLiveUPPCount(), before + 1) << "not made again";

  // Each window's handler lays out its own record.
  SizeWindow((*second)->window, 320, 240, false);
  EXPECT_TRUE(SameRect((*second)->plotRect, R(0, 0, 305, 225)));
  EXPECT_TRUE(SameRect((*first)->plotRect, R(0, 0, 585, 405)));
  SizeWindow((*first)->window, 400, 300, false);
  EXPECT_TRUE(SameRect((*first)->plotRect, R(0, 0, 385, 285)));
  EXPECT_TRUE(SameRect((*second)->plotRect, R(0, 0, 305, 225)));

  Close(first);
  Close(second);
  EXPECT_EQ(TBLiveUPPCount(), before + 1) << "kept for the life of the bundle";
}

}  // namespace
}  // namespace wintest
