// Receive path of the serial port.
//  - ReceiveLatency: a frame written at the master end of a pseudo-terminal until
//    bWaitForPacket returns on another thread (the way the communicator waits for an
//    answer); median and 99th percentile over the iterations.
//  - NmsAssembler: frames per second cut out of a byte stream by TNmsFrameAssembler.
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/TFileDescriptor.h"
#include "comm/TCommPort.h"
#include "comm/TNmsFrameAssembler.h"

namespace {

using Clock = std::chrono::steady_clock;

/// A typical answer: 8 header bytes and a short VALUE payload.
String AnswerPacket(std::size_t size) {
  String packet(size, '\0');
  // Byte i is 'A' + i mod 26, so the payload repeats the alphabet and holds no zero byte; byte 27
  // is 'B'.
  for (std::size_t i = 0; i < size; ++i) packet[i] = static_cast<char>('A' + i % 26);
  return packet;
}

// Each sample runs from writing a whole frame into the master end until the waiting thread sees
// bWaitForPacket return true. It is reported as manual iteration time and kept in microseconds for
// the percentiles.
void ReceiveLatency(benchmark::State& state) {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    state.SkipWithError("openpty failed");
    return;
  }
  TFileDescriptor master_fd(master);
  TFileDescriptor slave_fd(slave);
  char pattern[] = "/tmp/velor-bench-XXXXXX";
  const String dir = mkdtemp(pattern);
  // The port is reached through a COM1 link to the slave terminal, placed in a fresh temporary
  // folder that is named in VELOR_NMS_PORT_DIR before Open; both are removed after the port's
  // scope closes.
  std::filesystem::create_symlink(name, dir + "/COM1");
  setenv("VELOR_NMS_PORT_DIR", dir.c_str(), 1);

  std::vector<double> samples;
  {
    TCommPort port;
    port.SetComPort(cpCOM01);
    port.SetPacketMode(true);
    port.SetPacketModeType(pmtVELOR_NMS);
    port.SetMaxPacketLen(1000);
    port.DisableEvents();
    port.SetBaudRate(br115200);
    port.Open();
    if (!port.bGetConnected()) {
      state.SkipWithError("port did not open");
      return;
    }
    const String frame = strBuildNmsFrame(AnswerPacket(static_cast<std::size_t>(state.range(0))));

    // The waiter stands for the communicator: it blocks in bWaitForPacket and takes the
    // packet; the benchmark thread stands for the device.
    std::mutex mutex;
    std::condition_variable cv;
    bool received = false;
    bool stop = false;
    Clock::time_point arrived;
    std::thread waiter([&] {
      for (;;) {
        // The 100 ms timeout lets the thread wake and see stop even when no frame comes.
        const bool got = port.bWaitForPacket(std::chrono::milliseconds(100));
        // The arrival time is taken before locking, so time spent waiting for the mutex is not
        // counted as latency.
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        // stop is checked after every wait, under the same mutex the benchmark thread sets it
        // with.
        if (stop) return;
        if (!got) continue;
        (void)port.GetPacket(0, true);
        arrived = now;
        received = true;
        cv.notify_all();
      }
    });
    samples.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
      const auto sent = Clock::now();
      if (write(master_fd.iGet(), frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) {
        state.SkipWithError("write into the master end failed");
        break;
      }
      std::unique_lock lock(mutex);
      // The predicate also covers a notification sent before the wait began; five seconds without
      // one ends the run with an error.
      if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return received; })) {
        state.SkipWithError("packet did not arrive");
        break;
      }
      // Cleared for the next frame while the lock is still held.
      received = false;
      const std::chrono::duration<double> latency = arrived - sent;
      state.SetIterationTime(latency.count());
      samples.push_back(latency.count() * 1e6);
    }
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    waiter.join();
  }
  unsetenv("VELOR_NMS_PORT_DIR");
  std::filesystem::remove_all(dir);

  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters["p50_us"] = samples[samples.size() / 2];
  // The 99th percentile is the element at size * 99 / 100, bounded by the last index: 2000 samples
  // give index 1980.
  state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  state.counters["max_us"] = samples.back();
  state.SetLabel("frame of " + std::to_string(state.range(0) + 5) + " bytes");
}
BENCHMARK(ReceiveLatency)->Arg(20)->Arg(256)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void NmsAssembler(benchmark::State& state) {
  constexpr int kFrames = 1000;
  const String frame = strBuildNmsFrame(AnswerPacket(static_cast<std::size_t>(state.range(0))));
  String stream;
  for (int i = 0; i < kFrames; ++i) stream += frame;
  TNmsFrameAssembler assembler;
  assembler.vSetMaxPacketLen(1000);
  TNmsFrame out;
  for (auto _ : state) {
    int frames = 0;
    for (char c : stream)
      if (assembler.bFeed(c, out)) frames += out.bCrcOk;
    benchmark::DoNotOptimize(frames);
  }
  // Each pass feeds the same 1000 frames, so items are frames and bytes are the stream length,
  // both multiplied by the iteration count.
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(NmsAssembler)->Arg(20)->Arg(256)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
