// The one-line display of the transfer tool at a terminal: what it shows at each step, that
// it never reaches the terminal's last column, and the summary at the end.
#include <gtest/gtest.h>

#include "app/TerminalProgressLine.h"

namespace {

TdTransferFigures Figures(int state, std::uint64_t sent, std::uint64_t size, double rate, double left) {
  TdTransferFigures f;
  f.i32State = state;
  f.u64BytesSent = sent;
  f.u64FileSize = size;
  f.u32BlockCount = static_cast<std::uint32_t>((size + 248) / 249);
  f.u16BlockSize = 249;
  f.dBytesPerSecond = rate;
  f.dSecondsLeft = left;
  return f;
}

}  // namespace

TEST(TerminalProgressLine, ShowsStepBarBytesRateAndTimeLeft) {
  const TTerminalProgressLine line(200);
  const struct {
    const char* name;
    TdTransferFigures figures;
    int percent;
    const char* expected;
  } cases[] = {
      {"announcing: nothing sent yet", Figures(18, 0, 33792, 0, -1), 50,
       "[Sending initialization data...] [##########----------]  50%  0 B of 33.0 KiB"},
      {"blocks", Figures(19, 12595, 33792, 1126.4, 18.8), 37,
       "[Sending file blocks...] [#######-------------]  37%  12.3 KiB of 33.0 KiB  1.1 KiB/s  0:19 left"},
      {"re-sending", Figures(20, 34290, 33792, 1100, 0.4), 100,
       "[Re-sending missing file blocks...] [####################] 100%  33.0 KiB of 33.0 KiB  1.1 KiB/s  0:00 left"},
      {"finalising: no time left shown", Figures(21, 34290, 33792, 1100, 0), 0,
       "[Finalizing operation...] [--------------------]   0%  33.0 KiB of 33.0 KiB  1.1 KiB/s"},
      {"a file of no size yet", Figures(16, 0, 0, 0, -1), 0,
       "[Loading file for transfer...] [--------------------]   0%"},
  };
  const char* steps[] = {"[Sending initialization data...]", "[Sending file blocks...]",
                         "[Re-sending missing file blocks...]", "[Finalizing operation...]",
                         "[Loading file for transfer...]"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(line.strLine(steps[i], cases[i].percent, cases[i].figures), cases[i].expected);
  }
}

TEST(TerminalProgressLine, RedrawsInPlaceAndStopsShortOfTheLastColumn) {
  const TdTransferFigures f = Figures(19, 12595, 33792, 1126.4, 18.8);
  for (std::size_t columns : {1u, 20u, 40u, 80u}) {
    SCOPED_TRACE(columns);
    const TTerminalProgressLine line(columns);
    const String text = line.strLine("[Sending file blocks...]", 37, f);
    EXPECT_LT(text.size(), std::max<std::size_t>(columns, 20));
    EXPECT_EQ(line.strRedraw("[Sending file blocks...]", 37, f), "\r" + text + "\x1b[K");
  }
  // Where the fields do not all fit, the last ones are left out whole.
  EXPECT_EQ(TTerminalProgressLine(80).strLine("[Sending file blocks...]", 37, f),
            "[Sending file blocks...] [#######-------------]  37%  12.3 KiB of 33.0 KiB");
}

TEST(TerminalProgressLine, SummaryNamesBytesBlocksResentTimeAndRate) {
  TdTransferFigures f = Figures(1, 34290, 33792, 1100, -1);
  f.u32BlocksResent = 2;
  f.dElapsedSeconds = 31.2;
  EXPECT_EQ(TTerminalProgressLine::strSummary(f), "Sent 33.0 KiB (136 blocks, 2 re-sent) in 0:31, 1.1 KiB/s\r\n");
  EXPECT_EQ(TTerminalProgressLine::strSummary(Figures(1, 0, 0, 0, -1)), "");
  EXPECT_EQ(TTerminalProgressLine::strDuration(3723), "1:02:03");
  EXPECT_EQ(TTerminalProgressLine::strDuration(-1), "--:--");
  EXPECT_EQ(TTerminalProgressLine::strBytes(5.5 * 1024 * 1024), "5.5 MiB");
}
