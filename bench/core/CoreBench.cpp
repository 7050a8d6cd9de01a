// In-process parts of a transfer.
//  - Crc: the three CRC-16 routines over 64 KiB (the file CRC is computed over the whole file
//    before the first request, so its rate is part of the start-up cost).
//  - Packet: building a block request and its frame, parsing an answer, and the log text of
//    an exchange.
//  - PtyFloor: the same sizes over a bare pseudo-terminal between two threads, the
//    machine's own cost of an exchange.
//  - Exchange: one NMS exchange through TVelorNmsCommunicator and TCommPort over a
//    pseudo-terminal, answered by the simulator (TNmsDeviceSimulator) on its own thread:
//    block writes to the local modem (0) and a remote address (5), and a read. Median and
//    99th percentile of the round trip (the call's duration) as counters.
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/VelorBase.h"
#include "comm/TCommPort.h"
#include "comm/TNmsFrameAssembler.h"
#include "nms/core/TVelorNmsCommunicator.h"
#include "nms/core/TVelorNmsFileTransferHandler.h"
#include "nms/packets/NmsCommands.h"
#include "nms/packets/TVelorNmsPacket.h"
#include "sim/TNmsDeviceSimulator.h"

namespace {

using Clock = std::chrono::steady_clock;

String Bytes(std::size_t size, unsigned seed = 1) {
  String s(size, '\0');
  unsigned x = seed;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

/// The value of block `number`: file CRC, block number, 249 data bytes.
TValueString BlockValue(Uint16 number) {
  TValueString value(static_cast<Uint16>(0x1234));
  value += Uint16ToV16(number);
  value += Bytes(kMaxBlockData, number);
  return value;
}

// ---------------------------------------------------------------- CRC

void CrcNms(benchmark::State& state) {
  const String data = Bytes(65536);
  for (auto _ : state) benchmark::DoNotOptimize(NmsCrc16(data.data(), data.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(CrcNms);

void CrcCalcBitwise(benchmark::State& state) {
  const String data = Bytes(65536);
  for (auto _ : state)
    benchmark::DoNotOptimize(CalcCrc16(data.data(), static_cast<unsigned>(data.size()), 0xFFFF, true, true, 0xFFFF));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(CrcCalcBitwise);

void CrcFileNibble(benchmark::State& state) {
  const String data = Bytes(65536);
  for (auto _ : state) benchmark::DoNotOptimize(u16FileCrcUpdate(0xFFFF, data.data(), data.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(CrcFileNibble);

// ---------------------------------------------------------------- packets

void PacketBuildBlockFrame(benchmark::State& state) {
  const TValueString value = BlockValue(7);
  for (auto _ : state) {
    TVelorNmsPacket request;
    request._b_response_wanted = false;
    request.bSetPacket(kNmsSetval, FT_FILE_BLOCK, value);
    benchmark::DoNotOptimize(strBuildNmsFrame(request.vstrGetPacketStr().strGetString()));
  }
}
BENCHMARK(PacketBuildBlockFrame);

void PacketParseAck(benchmark::State& state) {
  // The acknowledgement of a block as the simulator sends it.
  const String ack("\x00\x00\x00\x00\x00\x00\x00\x00\x22\x45\x01", 11);
  for (auto _ : state) {
    TVelorNmsPacket answer;
    benchmark::DoNotOptimize(answer.bSetPacketStr(TValueString(ack)));
  }
}
BENCHMARK(PacketParseAck);

void PacketLogText(benchmark::State& state) {
  // What the exchange log writes for a block request: its bytes escaped and its text.
  TVelorNmsPacket request;
  request._b_response_wanted = false;
  request.bSetPacket(kNmsSetval, FT_FILE_BLOCK, BlockValue(7));
  for (auto _ : state) {
    benchmark::DoNotOptimize(HexEscape(request.vstrGetPacketStr().strGetString()));
    benchmark::DoNotOptimize(request.strGetPacketText());
  }
}
BENCHMARK(PacketLogText);

// ---------------------------------------------------------------- exchanges

/// The simulator on a pseudo-terminal in a temporary folder, and the tool's port and
/// communicator on it.
class TExchangeRig {
public:
  TExchangeRig() {
    char pattern[] = "/tmp/velor-bench-core-XXXXXX";
    _dir = mkdtemp(pattern);
    TSimOptions options;
    options.strPortDir = _dir + "/ports";
    options.strStoreDir = _dir + "/store";
    sim = std::make_unique<TNmsDeviceSimulator>(options);
    sim->vStart();
    setenv("VELOR_NMS_PORT_DIR", options.strPortDir.c_str(), 1);
    port = std::make_unique<TCommPort>();
    communicator.vSetCommPort(port.get());
    port->DisableEvents();
    port->SetBaudRate(br115200);
    port->Open();
  }
  ~TExchangeRig() {
    communicator.vSetCommPort(nullptr);
    port.reset();
    sim.reset();
    unsetenv("VELOR_NMS_PORT_DIR");
    std::error_code ec;
    std::filesystem::remove_all(_dir, ec);
  }
  bool bReady() const { return port->bGetConnected(); }

  std::unique_ptr<TNmsDeviceSimulator> sim;
  std::unique_ptr<TCommPort> port;
  TVelorNmsCommunicator communicator;

private:
  String _dir;
};

void vReport(benchmark::State& state, std::vector<double>& samples_us) {
  if (samples_us.empty()) return;
  std::sort(samples_us.begin(), samples_us.end());
  state.counters["p50_us"] = samples_us[samples_us.size() / 2];
  state.counters["p99_us"] = samples_us[std::min(samples_us.size() - 1, samples_us.size() * 99 / 100)];
  state.counters["max_us"] = samples_us.back();
  state.counters["exchanges/s"] =
      benchmark::Counter(static_cast<double>(samples_us.size()), benchmark::Counter::kIsRate);
}

/// The floor under every exchange: a block-sized request and an ACK-sized answer over a
/// bare pseudo-terminal between two threads, no framing, no logs. What the machine's
/// kernel and scheduler cost per exchange before the tool does anything.
void PtyFloor(benchmark::State& state) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    state.SkipWithError("openpty failed");
    return;
  }
  termios tio{};
  tcgetattr(slave, &tio);
  cfmakeraw(&tio);
  tcsetattr(slave, TCSANOW, &tio);
  auto read_exactly = [](int fd, std::size_t count) {
    char buffer[512];
    std::size_t got = 0;
    while (got < count) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return false;
      const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got));
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  };
  constexpr std::size_t kRequest = 21 + kMaxBlockData;
  constexpr std::size_t kAck = 16;
  const auto iterations = static_cast<std::size_t>(state.max_iterations);
  std::thread device([&] {
    const String ack(kAck, '\0');
    for (std::size_t i = 0; i < iterations; ++i) {
      if (!read_exactly(master, kRequest)) return;
      if (write(master, ack.data(), ack.size()) != static_cast<ssize_t>(ack.size())) return;
    }
  });
  const String request(kRequest, '\0');
  std::vector<double> samples;
  samples.reserve(iterations);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (write(slave, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
        !read_exactly(slave, kAck)) {
      state.SkipWithError("pseudo-terminal exchange failed");
      break;
    }
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  close(slave);  // ends the device thread's wait if the loop broke off
  device.join();
  close(master);
  vReport(state, samples);
  state.SetLabel("bare pseudo-terminal, 270 bytes out, 16 back");
}

BENCHMARK(PtyFloor)->Iterations(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void ExchangeBlock(benchmark::State& state) {
  TExchangeRig rig;
  if (!rig.bReady()) {
    state.SkipWithError("port did not open");
    return;
  }
  rig.communicator.u16DestinationAddress = static_cast<Uint16>(state.range(0));
  std::vector<TValueString> values;
  for (Uint16 n = 0; n < 64; ++n) values.push_back(BlockValue(n));
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(state.max_iterations));
  std::size_t i = 0;
  for (auto _ : state) {
    const TValueString& value = values[i++ % values.size()];
    const auto t0 = Clock::now();
    const TValueString answer = rig.communicator.SetNmsValue(FT_FILE_BLOCK, false, value);
    const auto t1 = Clock::now();
    if (answer != value) {
      state.SkipWithError("block not acknowledged");
      break;
    }
    samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  vReport(state, samples);
  state.SetLabel(state.range(0) == 0 ? "local modem" : "remote address 5");
}
BENCHMARK(ExchangeBlock)->Arg(0)->Arg(5)->Iterations(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void ExchangeRead(benchmark::State& state) {
  TExchangeRig rig;
  if (!rig.bReady()) {
    state.SkipWithError("port did not open");
    return;
  }
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const TValueString answer = rig.communicator.GetNmsValue(MAX_BLOCK_SIZE);
    const auto t1 = Clock::now();
    if (answer.bIsEmpty()) {
      state.SkipWithError("no answer");
      break;
    }
    samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  vReport(state, samples);
  state.SetLabel("GETVAL MAX_BLOCK_SIZE, local");
}
BENCHMARK(ExchangeRead)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
