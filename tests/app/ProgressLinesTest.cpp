// The transfer tool's progress lines from samples of the worker's state and percentage: a
// sample may come early or late in a step, and some steps are never sampled at all.
#include <gtest/gtest.h>

#include <vector>

#include "app/TransferDriver.h"

namespace {

struct Sample {
  int state;
  int percent;
  const char* line;  // expected; "" for none
};

struct Case {
  const char* name;
  std::vector<Sample> samples;
};

TEST(ProgressLines, EveryNewStepShowsAndWithinAStepOnlyChangesDo) {
  const Case cases[] = {
      {"a step's first line shows 0% whatever it stands at",
       {{18, 25, "[Sending initialization data...]: 0%\r\n"},
        {18, 25, ""},
        {18, 50, "[Sending initialization data...]: 50%\r\n"},
        {19, 2, "[Sending file blocks...]: 0%\r\n"},
        {19, 4, "[Sending file blocks...]: 4%\r\n"}}},
      // The sample of the block step came only at its first block, so it ended at 0 as
      // the re-send step begins: that step still shows (it may wait 44 s for its answer).
      {"a new step at the percentage last shown",
       {{19, 0, "[Sending file blocks...]: 0%\r\n"},
        {20, 0, "[Re-sending missing file blocks...]: 0%\r\n"},
        {20, 0, ""},
        {21, 0, "[Finalizing operation...]: 0%\r\n"},
        {21, 100, "[Finalizing operation...]: 100%\r\n"}}},
      {"the first sample is the first step",
       {{16, 0, "[Loading file for transfer...]: 0%\r\n"}, {17, 0, "[Initializing file blocks...]: 0%\r\n"}}},
      {"the finished state and idle show nothing",
       {{19, 40, "[Sending file blocks...]: 0%\r\n"}, {22, 40, ""}, {1, 100, ""}}},
      {"a step sampled only once it has ended its work",
       {{21, 100, "[Finalizing operation...]: 0%\r\n"}, {21, 100, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TProgressLines lines;
    for (const Sample& s : c.samples)
      EXPECT_EQ(lines.strTake({s.state, s.percent}), s.line) << "state " << s.state << " at " << s.percent << "%";
  }
}

}  // namespace
