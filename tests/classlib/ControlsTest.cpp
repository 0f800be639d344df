// The progress bar's rules: its position never leaves Min..Max, and stepping stops at the maximum.
#include <gtest/gtest.h>

#include "classlib/Controls.h"

namespace {

TEST(ProgressBar, PositionStaysWithinTheRange) {
  TProgressBar bar;
  EXPECT_EQ(bar.Max(), 100);
  EXPECT_EQ(bar.Step(), 10);
  bar.SetPosition(150);
  EXPECT_EQ(bar.Position(), 100);
  bar.SetPosition(-5);
  EXPECT_EQ(bar.Position(), 0);
  bar.SetPosition(80);
  bar.SetMax(30);  // lowering the maximum pulls the position along
  EXPECT_EQ(bar.Position(), 30);
}

TEST(ProgressBar, ZeroMaximumIsAnEmptyBar) {
  TProgressBar bar;
  bar.SetPosition(0);
  bar.SetStep(1);
  bar.SetMax(0);
  bar.StepIt();
  EXPECT_EQ(bar.Max(), 0);
  EXPECT_EQ(bar.Position(), 0);
  bar.SetPosition(bar.Max());
  EXPECT_EQ(bar.Position(), 0);
}

TEST(ProgressBar, StepItAdvancesByTheStepAndStopsAtTheMaximum) {
  TProgressBar bar;
  bar.SetPosition(0);
  bar.SetStep(1);
  bar.SetMax(3);
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) {
    bar.StepIt();
    seen.push_back(bar.Position());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 3, 3}));
}

}  // namespace
