/*
 * Checks how TCommPort saves its serial settings as XML attributes and restores them, and how it
 * lists usable ports. PortFolder points VELOR_NMS_PORT_DIR at a temporary folder of COM<n> links
 * to pseudo-terminals or to a plain file. That folder gives the listing real terminals to probe
 * without serial hardware.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/TStringList.h"
#include "base/VelorBase.h"
#include "comm/PortConversions.h"
#include "comm/TCommPort.h"
#include "storage/TXMLNode.h"
#include "values/ValuesTestSupport.h"

namespace {

// Renders the node's attributes as name=value in their order, so order and values are compared
// together.
std::vector<String> Attributes(const TXMLNode& node) {
  std::vector<String> lines;
  for (Uint32 i = 0; i < node.u32GetAttributeCount(); ++i)
    lines.push_back(node.AttributeList.pGetData(i)->Name + "=" + node.AttributeList.pGetData(i)->Value);
  return lines;
}

TEST(PortSettings, DefaultsAreWrittenInOrder) {
  TCommPort port(nullptr);
  TXMLNode node("PORT");
  // Nine attributes come out in this fixed order; a second save appends nine more to the same
  // node, and a null node is tolerated.
  port.GetSaveData(&node);
  const std::vector<String> expected = {"COM_PORT=1",     "BAUDRATE=9600", "RTS_CONTROL=0",
                                        "DTR_CONTROL=0",  "BYTE_SIZE=8",   "STOP_BITS=0",
                                        "FLOW_CONTROL=0", "PARITY=0",      "PARITY_BITS=0"};
  EXPECT_EQ(Attributes(node), expected);
  port.GetSaveData(&node);  // appended again, not replaced
  EXPECT_EQ(node.u32GetAttributeCount(), 18u);
  port.GetSaveData(nullptr);
}

TEST(PortSettings, EmptyNodeRestoresTheDefaultsOfTheTable) {
  TCommPort port(nullptr);
  port.vSetComPort(cpCOM05);
  port.vSetBaudRate(br115200);
  port.vSetByteSize(bs7);
  port.vSetStopBits(sbTwo);
  port.vSetFlowControl(fcHardware);
  port.vSetParityBits(pbEven);
  port.vSetDTRControl(dtrEnable);
  TXMLNode empty;
  // A missing attribute does not keep the port's current setting: each one falls back to the value
  // checked below, the port number included.
  port.SetSaveData(&empty);
  EXPECT_EQ(port.tdGetComPort(), cpCOM01);
  EXPECT_EQ(port.tdGetBaudRate(), br9600);
  EXPECT_EQ(port.tdGetByteSize(), bs8);
  EXPECT_EQ(port.tdGetStopBits(), sbOnePointFive);
  EXPECT_EQ(port.tdGetFlowControl(), fcNone);
  EXPECT_EQ(port.tdGetRTSControl(), rtsDisable);
  EXPECT_EQ(port.tdGetDTRControl(), dtrDisable);
  EXPECT_EQ(port.tdGetParityBits(), pbNoParity);
  EXPECT_FALSE(port.bGetParity());
}

struct Restore {
  std::vector<std::pair<const char*, const char*>> attributes;
  TdBaudRate baud;
  TdByteSize size;
  TdRTSControl rts;
  bool parity;
  TdParityBits bits;
};

TEST(PortSettings, ValuesAndOrderEffects) {
  // BAUDRATE takes a rate such as 115200, also gives 115200 for 9, and falls back to 9600 for an
  // unlisted rate or a word. A BYTE_SIZE of 3 falls back to 8. Of the pairs, FLOW_CONTROL alone
  // fixes the RTS setting and PARITY_BITS alone fixes the parity flag.
  const Restore cases[] = {
      {{{"BAUDRATE", "115200"}}, br115200, bs8, rtsDisable, false, pbNoParity},
      {{{"BAUDRATE", "9"}}, br115200, bs8, rtsDisable, false, pbNoParity},
      {{{"BAUDRATE", "300"}, {"BYTE_SIZE", "3"}}, br9600, bs8, rtsDisable, false, pbNoParity},
      {{{"BAUDRATE", "fast"}, {"BYTE_SIZE", "5"}}, br9600, bs5, rtsDisable, false, pbNoParity},
      // FLOW_CONTROL decides RTSControl, PARITY_BITS decides Parity.
      {{{"RTS_CONTROL", "1"}, {"FLOW_CONTROL", "1"}}, br9600, bs8, rtsHandshake, false, pbNoParity},
      {{{"RTS_CONTROL", "1"}, {"FLOW_CONTROL", "0"}}, br9600, bs8, rtsDisable, false, pbNoParity},
      {{{"PARITY", "0"}, {"PARITY_BITS", "2"}}, br9600, bs8, rtsDisable, true, pbEven},
      {{{"PARITY", "1"}, {"PARITY_BITS", "0"}}, br9600, bs8, rtsDisable, false, pbNoParity},
  };
  for (const auto& c : cases) {
    TCommPort port(nullptr);
    TXMLNode node;
    for (const auto& [name, value] : c.attributes) node.AddAttribute(name, value);
    port.SetSaveData(&node);
    // The first attribute labels a failing case.
    const String what = Attributes(node).front();
    EXPECT_EQ(port.tdGetBaudRate(), c.baud) << what;
    EXPECT_EQ(port.tdGetByteSize(), c.size) << what;
    EXPECT_EQ(port.tdGetRTSControl(), c.rts) << what;
    EXPECT_EQ(port.bGetParity(), c.parity) << what;
    EXPECT_EQ(port.tdGetParityBits(), c.bits) << what;
  }
}

// Saving, restoring into a fresh port and saving again gives identical attributes, so every
// setting survives the round trip.
TEST(PortSettings, SavedSettingsRestoreAnotherPort) {
  TCommPort source(nullptr);
  source.vSetComPort(cpCOM12);
  source.vSetBaudRate(br57600);
  source.vSetByteSize(bs7);
  source.vSetStopBits(sbTwo);
  source.vSetFlowControl(fcSoftware);
  source.vSetParityBits(pbOdd);
  source.vSetDTRControl(dtrHandshake);
  TXMLNode saved;
  source.GetSaveData(&saved);
  TCommPort target(nullptr);
  target.SetSaveData(&saved);
  TXMLNode again;
  target.GetSaveData(&again);
  EXPECT_EQ(Attributes(again), Attributes(saved));
}

/// Pseudo-terminals linked as COM<n> in a folder of their own; every descriptor is held
/// until the end, so no probe's close hangs a line up.
class PortFolder {
public:
  // The port code finds the COM<n> links through this variable; the destructor closes every
  // descriptor before unsetting it.
  PortFolder() { setenv("VELOR_NMS_PORT_DIR", dir.Path().c_str(), 1); }
  ~PortFolder() {
    for (int fd : fds) close(fd);
    unsetenv("VELOR_NMS_PORT_DIR");
  }
  // Opens a pseudo-terminal pair and links COM<n> to the slave's device name. It returns the
  // master, from which the test reads what a port writes, or -1 when no pair can be opened.
  int LinkPty(unsigned number) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
    std::filesystem::create_symlink(ttyname(slave), dir.File("COM" + std::to_string(number)));
    fds.push_back(master);
    fds.push_back(slave);
    return master;
  }
  // Links COM<n> to a regular file, a path that exists but is no terminal.
  void LinkFile(unsigned number) {
    WriteFileBytes(dir.File("plain"), "x");
    std::filesystem::create_symlink(dir.File("plain"), dir.File("COM" + std::to_string(number)));
  }

  TempDir dir;
  std::vector<int> fds;
};

TEST(PortSettings, AvailablePortsFollowThePortFolder) {
  PortFolder folder;
  ASSERT_GE(folder.LinkPty(3), 0);
  ASSERT_GE(folder.LinkPty(12), 0);
  ASSERT_GE(folder.LinkPty(40), 0);  // beyond the set
  folder.LinkFile(5);                // not a terminal
  const int busy_master = folder.LinkPty(7);
  ASSERT_GE(busy_master, 0);

  // COM7 is held by an open port: it shows as unavailable and stays usable.
  TCommPort port(nullptr);
  port.vSetComPort(cpCOM07);
  port.DisableEvents();
  port.Open();
  ASSERT_TRUE(port.bGetConnected());

  TStringList list;
  list.Add("stale");
  // The stale line is replaced, and only COM03 and COM12 are listed: 40 lies beyond the set, 5 is
  // no terminal, and 7 is open. The mask sets bit n - 1 for COM<n>, bits 2 and 11 here.
  port.GetAvailablePorts(&list);
  EXPECT_EQ(list.Lines(), (std::vector<String>{"COM03", "COM12"}));
  EXPECT_EQ(port.u32GetAvailablePorts(), (1u << 2) | (1u << 11));

  EXPECT_TRUE(port.bGetConnected());
  port.WriteString("ping");
  // Waits up to 20 seconds for the written text to reach the master, which shows the probe left
  // the open port working.
  pollfd p{busy_master, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20000), 1);
  char buffer[16];
  EXPECT_GT(read(busy_master, buffer, sizeof buffer), 0);

  // A probed port can be opened afterwards, and a port given up becomes available.
  TCommPort other(nullptr);
  other.vSetComPort(cpCOM03);
  other.DisableEvents();
  other.Open();
  EXPECT_TRUE(other.bGetConnected());
  other.Close();
  port.Close();
  // With COM07 closed it is listed again, in number order; a null list is also accepted.
  port.GetAvailablePorts(&list);
  EXPECT_EQ(list.Lines(), (std::vector<String>{"COM03", "COM07", "COM12"}));
  port.GetAvailablePorts(nullptr);
}

}  // namespace
