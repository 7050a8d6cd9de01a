// Parsing time of generated documents of 1, 5 and 10 MB (the time per byte stays flat when
// the parse is linear), freeing and building them, and a container save and load of a 1 MB
// text.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>

#include "base/VelorBase.h"
#include "storage/TProtector.h"
#include "storage/TXMLFile.h"

namespace {

// A definition-file-like document of about `bytes` bytes: nodes of a few leaves each, some
// with a nested node, names repeating as in real files.
const String& Document(std::size_t bytes) {
  // Each size's text is generated once and kept for the whole run, so benchmarks asking for the
  // same size share it and never time its generation; the returned reference stays valid because
  // std::map does not move its entries.
  static std::map<std::size_t, String> cache;
  String& text = cache[bytes];
  // The generated text is never empty, so an empty entry means this size has not been built yet.
  if (!text.empty()) return text;
  text = "<?xml version=\"1.0\"?>\r\n<NMS_ID_DEFINITION>\r\n\t<NMS_VALUE_LIST>\r\n";
  // The size is checked only before each node, so the text overshoots `bytes` by at most one node
  // plus the closing tags.
  for (int i = 0; text.size() < bytes; ++i) {
    text += "\t\t<NMS_VALUE>\r\n";
    text += "\t\t\t<ID>1." + IntToStr(i) + "</ID>\r\n";
    text += "\t\t\t<NAME>VALUE_" + IntToStr(i) + "</NAME>\r\n";
    text += "\t\t\t<TYPE>" + IntToStr(i % 32) + "</TYPE>\r\n";
    text += "\t\t\t<DESCRIPTION>Generated value number " + IntToStr(i) + "</DESCRIPTION>\r\n";
    // Nodes 0, 4, 8 and so on get the nested node, one node in four.
    if (i % 4 == 0) text += "\t\t\t<CHOICES>\r\n\t\t\t\t<C0>off</C0>\r\n\t\t\t\t<C1>on</C1>\r\n\t\t\t</CHOICES>\r\n";
    text += "\t\t</NMS_VALUE>\r\n";
  }
  text += "\t</NMS_VALUE_LIST>\r\n</NMS_ID_DEFINITION>\r\n";
  return text;
}

void BM_XmlParse(benchmark::State& state) {
  // The argument is in MiB: Arg(5) asks for 5 << 20 = 5242880 bytes.
  const String& text = Document(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    auto file = std::make_unique<TXMLFile>();
    file->SetText(text);
    benchmark::DoNotOptimize(file->NodeList.u32GetCount());
    // Freeing the document is measured on its own below.
    state.PauseTiming();
    file.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  // With kIsRate and kInvert the byte count is divided by the elapsed time and then inverted,
  // giving time per byte.
  state.counters["ns_per_byte"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(text.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_XmlParse)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(0.1);

void BM_XmlFree(benchmark::State& state) {
  const String& text = Document(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    // Only the reset below is timed; parsing is paused out.
    state.PauseTiming();
    auto file = std::make_unique<TXMLFile>();
    file->SetText(text);
    state.ResumeTiming();
    file.reset();
  }
  state.counters["ns_per_byte"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(text.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_XmlFree)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(0.1);

void BM_XmlBuild(benchmark::State& state) {
  TXMLFile file;
  file.SetText(Document(static_cast<std::size_t>(state.range(0)) << 20));
  std::size_t size = 0;
  for (auto _ : state) {
    // Only GetText is timed, on the same parsed file each iteration; the size is kept for the
    // bytes figure after the loop.
    size = file.GetText().size();
    benchmark::DoNotOptimize(size);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_XmlBuild)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(0.1);

// The save and load benchmarks use this same file in the temporary directory.
String ContainerPath() { return (std::filesystem::temp_directory_path() / "velor_bench_storage.id").string(); }

void BM_ContainerSave(benchmark::State& state) {
  const String& text = Document(1 << 20);
  TProtector protector;
  protector.vSetKey("KQ7_ZRAM_WELT_PX42_HV9");
  // Arg(0) saves uncompressed and Arg(1) compressed.
  protector.vSetCompressData(state.range(0) != 0);
  for (auto _ : state) protector.SaveToFile(ContainerPath(), text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ContainerSave)->ArgName("compress")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.1);

void BM_ContainerLoad(benchmark::State& state) {
  const String& text = Document(1 << 20);
  TProtector protector;
  protector.vSetKey("KQ7_ZRAM_WELT_PX42_HV9");
  protector.vSetCompressData(state.range(0) != 0);
  // The file is written once, with this protector's key and compression setting, so every
  // iteration loads the same container.
  protector.SaveToFile(ContainerPath(), text);
  for (auto _ : state) {
    protector.LoadFromFile(ContainerPath());
    // A load that does not give a valid key file ends the benchmark with the protector's last
    // error.
    if (!protector.bGetValidKeyFile()) state.SkipWithError(protector.strGetLastError().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  // The file is removed only here, after the load benchmark.
  std::filesystem::remove(ContainerPath());
}
BENCHMARK(BM_ContainerLoad)->ArgName("compress")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.1);

}  // namespace

BENCHMARK_MAIN();
