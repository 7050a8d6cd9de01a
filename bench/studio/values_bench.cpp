// The values page with a large device: a definition file of 1500 values (numbers, choices,
// texts, flags and a few arrays) and a simulator that holds them. Prints the time to load
// the definitions and show them in the table, the time the table takes to show a full read,
// and the longest stall of the window's event loop while the read runs (a 10 ms QTimer
// probe: the longest gap between two of its ticks, less its period).
//
//   velor_values_page_bench --bin build/bin [--values 1500] [--repeat 5] [--baud RATE]
//
// Load and refresh are timed with the event loop drained after them (layout and paint of
// the visible rows included); the figures are the medians of the repeats.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/VelorBase.h"
#include "nms/values/NmsValueFile.h"
#include "nms/values/TNmsValue.h"
#include "nms/values/TVelorNmsBase.h"
#include "storage/TXMLFile.h"
#include "studio/values/TStudioValuesPage.h"
#include "studio/values/TValueTableModel.h"
#include "studio/window/TStudioMainWindow.h"
#include "support/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

constexpr int kProbeMs = 10;
constexpr unsigned kCom = 1;

/// Writes the definitions and the device's values of `count` values into `work`.
void vMakeDevice(const fs::path& work, int count) {
  TVelorNmsBase base;
  TNmsValueList values;
  const char* types[] = {"UINT8", "UINT16", "UINT32", "INT16", "STRING", "BOOLEAN", "UINT8", "ARRAY"};
  for (int i = 0; i < count; ++i) {
    const int group = 2 + i / 250;
    const String id = IntToStr(group) + "." + IntToStr(1 + i % 250);
    const int kind = i % 8;
    auto* definition = new TVelorNmsValue(id);
    definition->vSetDescription("Setting " + IntToStr(i + 1) + " of group " + IntToStr(group));
    // One value in eight an array of 4 elements, another a choice of four.
    definition->vSetValueType(String(types[kind]));
    definition->vSetReadable(true);
    definition->vSetWritable(kind != 3);
    if (kind == 6) {
      definition->vSetChoiseType(1);
      const char* choices[] = {"Off", "Low", "Medium", "High"};
      for (int c = 0; c < 4; ++c) definition->vAddStaticChoise("\\0" + IntToStr(c), choices[c]);
    }
    base.pGetValueList()->strAdd(definition, id);
    auto* value = new TNmsValue(*definition);
    switch (kind) {
      case 0:
      case 6:
        value->vSetValue(TValueString(String(1, '\x01')));
        break;
      case 1:
      case 3:
        value->vSetValue(TValueString(String("\x00\x2A", 2)));
        break;
      case 2:
        value->vSetValue(TValueString(String("\x00\x01\x00\x00", 4)));
        break;
      case 4:
        value->vSetValue(TValueString("name " + IntToStr(i)));
        break;
      case 5:
        value->vSetValue(TValueString(String(1, '\x00')));
        break;
      default:
        value->vSetArrayItems(
            {TValueString("\x01\x02"), TValueString("\x03\x04"), TValueString("\x05\x06"), TValueString("\x07\x08")});
        value->vSetValue(TValueString(String("\x00\x04", 2)));
        break;
    }
    values.strAdd(value, id);
  }
  base.pGetErrorList()->strAdd(new TVelorNmsError("Invalid value", "4"));
  if (!base.bSaveToFile((work / "VelorNMS.ID").string())) {
    std::fprintf(stderr, "cannot write the definitions: %s\n", base.strGetLastError().c_str());
    std::exit(1);
  }
  TXMLFile xml;
  vBuildValueFile(xml, values);
  xml.SaveToFile((work / "device.xml").string());
}

double dMedian(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string bin = "build/bin";
  int count = 1500;
  int repeat = 5;
  unsigned baud = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--bin") bin = argv[i + 1];
    if (name == "--values") count = std::atoi(argv[i + 1]);
    if (name == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
    if (name == "--baud") baud = static_cast<unsigned>(std::atoi(argv[i + 1]));
  }
  if (!getenv("DISPLAY") && !getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const fs::path work = fs::temp_directory_path() / ("velor-values-bench-" + std::to_string(getpid()));
  fs::remove_all(work);
  fs::create_directories(work / "ports");
  fs::create_directories(work / "config");
  setenv("VELOR_NMS_PORT_DIR", (work / "ports").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
  vMakeDevice(work, count);
  const QString definitions = QString::fromStdString((work / "VelorNMS.ID").string());

  std::vector<std::string> argvSim{bin + "/velor-nms-sim",
                                   "--port-dir",
                                   (work / "ports").string(),
                                   "--com",
                                   std::to_string(kCom),
                                   "--store",
                                   work.string(),
                                   "--values",
                                   (work / "device.xml").string(),
                                   "--definitions",
                                   definitions.toStdString()};
  if (baud > 0) argvSim.insert(argvSim.end(), {"--baud", std::to_string(baud)});
  velor_test::ChildProcess sim(argvSim);
  if (sim.ReadLine().rfind("READY ", 0) != 0) {
    std::fprintf(stderr, "the simulator did not start: %s\n", sim.Stderr().c_str());
    return 1;
  }

  TdPortSetup setup;
  setup.tdLine.strPort = std::to_string(kCom);
  if (baud > 0) setup.tdLine.u32BaudRate = baud;
  TStudioMainWindow window(setup, TdTransferPresets{});
  window.resize(1200, 900);
  window.show();
  TStudioValuesPage* page = window.pGetValuesPage();
  window.pGetPages()->setCurrentWidget(page);

  std::vector<double> loads;
  for (int i = 0; i < repeat; ++i) {
    QElapsedTimer timer;
    timer.start();
    if (!page->bOpenDefinitions(definitions)) {
      std::fprintf(stderr, "%s\n", page->strGetMessage().toStdString().c_str());
      return 1;
    }
    QApplication::processEvents();
    loads.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }

  // The read that follows the connection, with the event loop probed all along.
  QEventLoop loop;
  std::vector<TdDeviceValue> read;
  QObject::connect(&window.rGetLink(), &TStudioLink::valueTaskFinished, &loop,
                   [&](const TdValueTaskResult& result) { read = result.Values; });
  QObject::connect(page, &TStudioValuesPage::taskShown, &loop, &QEventLoop::quit);
  QElapsedTimer sinceTick;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  qint64 longest = 0;
  QObject::connect(&probe, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
  QElapsedTimer readTime;
  readTime.start();
  sinceTick.start();
  probe.start(kProbeMs);
  window.pGetConnectAction()->trigger();
  loop.exec();
  probe.stop();
  // The page shows the result first; the copy for the refresh figures comes right after.
  QApplication::processEvents();
  const double readSeconds = static_cast<double>(readTime.elapsed()) / 1000;
  if (static_cast<int>(read.size()) != count) {
    std::fprintf(stderr, "the read gave %zu of %d values: %s\n", read.size(), count,
                 page->strGetMessage().toStdString().c_str());
    return 1;
  }

  std::vector<double> refreshes;
  for (int i = 0; i < repeat; ++i) {
    QElapsedTimer timer;
    timer.start();
    page->rGetModel().vSetDeviceValues(read);
    QApplication::processEvents();
    refreshes.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }

  std::printf("values page, %d values%s\n", count, baud > 0 ? (", " + std::to_string(baud) + " bit/s").c_str() : "");
  std::printf("definitions loaded and shown: %.1f ms (median of %d; target under 200 ms)\n", dMedian(loads), repeat);
  std::printf("full read: %.2f s; table refreshed after it: %.1f ms (median of %d; target under 200 ms)\n", readSeconds,
              dMedian(refreshes), repeat);
  std::printf("event loop longest stall during the read: %lld ms (probe every %d ms; target at most 50 ms)\n",
              static_cast<long long>(std::max<qint64>(0, longest - kProbeMs)), kProbeMs);
  window.close();
  sim.Signal(SIGTERM);
  sim.Wait();
  fs::remove_all(work);
  return 0;
}
