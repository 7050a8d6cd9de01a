// The traffic page with a full list: 20 000 frames of a transfer (block SETVALs of 270
// bytes and their ACKs) added in batches as the line brings them, the view following the
// newest. Prints, for a batch of frames at the start, when the list is full (the oldest go
// for each batch) and in between, the time from the batch's arrival to the window having
// laid out and painted it; then the time to filter 20 000 frames by command and by NMS ID,
// and to select a frame (its decode tree and hex).
//
//   velor_traffic_page_bench [--batch 100] [--frames 40000]
//
// Each figure is the median (and the largest) over the batches or the repeats.
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/TNmsFrameAssembler.h"
#include "studio/core/TStudioLink.h"
#include "studio/traffic/TStudioTrafficPage.h"
#include "studio/traffic/TTrafficModel.h"

namespace {

String Block(unsigned number) {
  String packet("\x00\x00\x00\x00\x00\x00\x01\x00\x45\xFF\x1C\x1F", 12);
  packet[1] = static_cast<char>(number >> 8);
  packet[2] = static_cast<char>(number);
  for (unsigned i = 0; i < 253; ++i) packet += static_cast<char>(number * 7 + i);
  return strBuildNmsFrame(packet);
}

String Ack(unsigned number) {
  String packet("\x00\x00\x00\x00\x01\x00\x00\x00\x22\x45\x01", 11);
  packet[1] = static_cast<char>(number >> 8);
  packet[2] = static_cast<char>(number);
  return strBuildNmsFrame(packet);
}

struct TdFigure {
  double dMedian = 0;
  double dMax = 0;
};

TdFigure Figure(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.back()};
}

double Ms(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int batch = 100;
  int total = 40000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--batch") == 0) batch = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--frames") == 0) total = std::max(1, std::atoi(argv[i + 1]));
  }
  TStudioLink link;
  // The shipped definitions, whatever the user's settings hold.
  const TStudioPacketSet definitions(TPacketDefinitionSet::Shipped());
  TStudioTrafficPage page(link, definitions);
  page.resize(1100, 700);
  page.show();
  QApplication::processEvents();

  std::vector<double> early;
  std::vector<double> middle;
  std::vector<double> full;
  auto now = std::chrono::steady_clock::now();
  for (int sent = 0; sent < total; sent += batch) {
    std::vector<TdTappedFrame> frames;
    for (int i = sent; i < std::min(total, sent + batch); ++i) {
      now += std::chrono::microseconds(500);
      const bool tx = i % 2 == 0;
      frames.push_back({now, tx ? TdFrameDirection::fdTX : TdFrameDirection::fdRX,
                        tx ? Block(static_cast<unsigned>(i / 2)) : Ack(static_cast<unsigned>(i / 2)), true});
    }
    QElapsedTimer timer;
    timer.start();
    // As the page takes a batch: one insertion, the view following the newest frame.
    page.rGetModel().vAppend(frames);
    page.pGetView()->scrollToBottom();
    QApplication::processEvents();
    const double ms = Ms(timer);
    const std::size_t rows = static_cast<std::size_t>(page.rGetModel().rowCount());
    if (sent < 2000)
      early.push_back(ms);
    else if (rows >= TTrafficModel::kMaxRows && sent >= static_cast<int>(TTrafficModel::kMaxRows) + 2000)
      full.push_back(ms);
    else
      middle.push_back(ms);
  }
  std::printf("traffic page, %d frames in batches of %d (list bound %zu, %llu dropped):\n", total, batch,
              TTrafficModel::kMaxRows, static_cast<unsigned long long>(page.rGetModel().u64GetDropped()));
  for (const auto& [name, values] : {std::pair{"first 2000 frames", &early}, std::pair{"growing to the bound", &middle},
                                     std::pair{"list full (oldest dropped)", &full}}) {
    const TdFigure figure = Figure(*values);
    std::printf("  batch shown, %-28s median %7.2f ms, largest %7.2f ms (%zu batches)\n", name, figure.dMedian,
                figure.dMax, values->size());
  }

  std::vector<double> filter;
  std::vector<double> select;
  for (int repeat = 0; repeat < 5; ++repeat) {
    QElapsedTimer timer;
    timer.start();
    page.vSetCommandFilter("ACK");
    QApplication::processEvents();
    page.vSetCommandFilter("");
    page.vSetNmsIdFilter("1.3103");
    QApplication::processEvents();
    page.vSetNmsIdFilter("");
    QApplication::processEvents();
    filter.push_back(Ms(timer) / 4);
    timer.restart();
    page.pGetView()->setCurrentIndex(page.rGetProxy().index(repeat * 1000, 0));
    QApplication::processEvents();
    select.push_back(Ms(timer));
  }
  const TdFigure f = Figure(filter);
  const TdFigure s = Figure(select);
  std::printf("  filter change over %d frames: median %7.2f ms, largest %7.2f ms\n", page.rGetModel().rowCount(),
              f.dMedian, f.dMax);
  std::printf("  frame selected (decode tree and hex): median %7.2f ms, largest %7.2f ms\n", s.dMedian, s.dMax);
  return 0;
}
