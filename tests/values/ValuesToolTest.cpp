// velor-nms-values end to end: the real executable against the real simulator executable
// over a pseudo-terminal.
#include <gtest/gtest.h>

#include "app/ValuesTool.h"

#include <csignal>
#include <filesystem>

#include "base/VelorBase.h"
#include "nms/values/NmsValueFile.h"
#include "nms/values/TVelorNmsBase.h"
#include "storage/TXMLFile.h"
#include "support/ChildProcess.h"
#include "values/ValuesTestSupport.h"

namespace {

using velor_test::BinDir;
using velor_test::ChildProcess;

constexpr int kCom = 5;

struct TDefinition {
  const char* id;
  const char* description;
  const char* type;
  bool readable;
  bool writable;
  String value;  // the device's value (an array: its element count)
};

const TDefinition kDevice[] = {
    {"2.1", "Channel", "UINT16", true, true, Bytes({0x00, 0x05})},
    {"2.2", "Station", "STRING", true, true, "north"},
    {"2.3", "Serial", "UINT32", true, false, Bytes({0, 1, 2, 3})},
    {"3.1", "Short routes", "ARRAY", true, true, Bytes({0, 150})},
    {"3.2", "Long routes", "IP_ROUTE_ARRAY", true, true, Bytes({0, 151})},
    {"3.3", "Filters", "ARRAY", true, true, Bytes({0, 3})},
};

/// A simulated device with the values above, its definition file, and the tool.
class ValuesToolTest : public ::testing::Test {
protected:
  void SetUp() override {
    TVelorNmsBase base;
    TNmsValueList values;
    for (const auto& d : kDevice) {
      auto* definition = new TVelorNmsValue(d.id);
      definition->vSetDescription(d.description);
      definition->vSetValueType(String(d.type));
      definition->vSetReadable(d.readable);
      definition->vSetWritable(d.writable);
      base.pGetValueList()->strAdd(definition, d.id);
      auto* value = new TNmsValue(*definition);
      value->vSetValue(TValueString(d.value));
      values.strAdd(value, d.id);
    }
    base.pGetErrorList()->strAdd(new TVelorNmsError("Value not writable", "3"));
    base.pGetErrorList()->strAdd(new TVelorNmsError("Invalid value", "4"));
    definitions = dir.File("VelorNMS.ID");
    ASSERT_TRUE(base.bSaveToFile(definitions));
    TXMLFile xml;
    vBuildValueFile(xml, values);
    xml.SaveToFile(dir.File("device.xml"));
  }

  void StartSimulator(std::vector<std::string> extra = {}) {
    // Its frame lines go to a file: a pipe nobody reads while the tool runs would fill up
    // and stall the simulator.
    std::string command = "exec '" + BinDir() + "/velor-nms-sim' --port-dir '" + dir.File("ports") + "' --com " +
                          std::to_string(kCom) + " --values '" + dir.File("device.xml") + "' --definitions '" +
                          definitions + "' --verbose";
    for (const auto& e : extra) command += " '" + e + "'";
    command += " 2> '" + dir.File("frames.txt") + "'";
    sim = std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sh", "-c", command});
    ASSERT_TRUE(sim->bStarted());
    ASSERT_EQ(sim->ReadLine(), "READY " + dir.File("ports") + "/COM" + std::to_string(kCom));
  }
  /// Stops the simulator and returns its frame lines.
  std::string StopSimulator() {
    sim->Signal(SIGTERM);
    EXPECT_EQ(sim->Wait(), 0);
    sim.reset();  // reaped: nothing left to stop
    return ReadFileBytes(dir.File("frames.txt"));
  }
  void TearDown() override {
    if (sim) {
      sim->Signal(SIGTERM);
      sim->Wait();
    }
  }

  struct Run {
    int code;
    std::string out;
    std::string err;
  };
  Run Tool(std::vector<std::string> args, bool with_port = true) {
    std::vector<std::string> argv = {BinDir() + "/velor-nms-values"};
    if (with_port) {
      argv.push_back("comport=" + std::to_string(kCom));
      argv.push_back("timeout=2");
      argv.push_back("nms_file=" + definitions);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess tool(argv, {{"VELOR_NMS_PORT_DIR", dir.File("ports")}});
    EXPECT_TRUE(tool.bStarted());
    const int code = tool.Wait();
    return {code, tool.Stdout(), tool.Stderr()};
  }

  /// The VALUE of `id` in a value file.
  static String FileValue(const String& file, const String& id) {
    TXMLFile xml;
    xml.LoadFromFile(file);
    TXMLNode* list = xml.FindNode("NMS_VALUE_LIST", false);
    for (Uint32 i = 0; list && i < list->NodeList.u32GetCount(); ++i)
      if (list->NodeList.pGetData(i)->strGetAttributeValue("NMS_ID", "") == id)
        return list->NodeList.pGetData(i)->strGetAttributeValue("VALUE", "?");
    return "missing";
  }
  static String Replace(String text, const String& from, const String& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, String::npos) << from;
    if (at != String::npos) text.replace(at, from.size(), to);
    return text;
  }
  static std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  TempDir dir;
  String definitions;
  std::unique_ptr<ChildProcess> sim;
};

TEST_F(ValuesToolTest, ReadChangeWriteBackAndReadTheChange) {
  StartSimulator();
  const Run ids = Tool({"action=ids"});
  ASSERT_EQ(ids.code, 0) << ids.err;
  EXPECT_EQ(ids.out, "2.1\tChannel\n2.2\tStation\n2.3\tSerial\n3.1\tShort routes\n3.2\tLong routes\n3.3\tFilters\n");

  const String backup = dir.File("backup.xml");
  const Run read = Tool({"action=read", "value_file=" + backup});
  ASSERT_EQ(read.code, 0) << read.err;
  EXPECT_EQ(read.out, "Saved 6 values to '" + backup + "'\n");
  EXPECT_NE(read.err.find("[Getting values from modem...] "), std::string::npos);
  EXPECT_EQ(FileValue(backup, "2.1"), "\\00\\05");
  EXPECT_EQ(FileValue(backup, "2.2"), "\\6E\\6F\\72\\74\\68");
  EXPECT_EQ(FileValue(backup, "3.2"), "\\00\\97");

  WriteFileBytes(backup, Replace(ReadFileBytes(backup), "\\6E\\6F\\72\\74\\68", "\\73\\6F\\75\\74\\68"));
  const Run write = Tool({"action=write", "value_file=" + backup, "CHANGED_ONLY=1"});
  ASSERT_EQ(write.code, 0) << write.err;
  EXPECT_EQ(write.out, "Wrote the values of '" + backup + "' that differ from the device: 0 failed\n");

  const String again = dir.File("again.xml");
  ASSERT_EQ(Tool({"action=read", "value_file=" + again}).code, 0);
  EXPECT_EQ(FileValue(again, "2.2"), "\\73\\6F\\75\\74\\68");  // "south"
  EXPECT_EQ(FileValue(again, "2.1"), "\\00\\05");

  // Only the changed value was written (one SETVAL of 2.2, none of 2.1).
  const std::string frames = StopSimulator();
  EXPECT_EQ(Count(frames, "\\45\\07\\20\\02\\73\\6F"), 1u);
  EXPECT_EQ(Count(frames, "\\45\\04\\20\\01"), 0u);
}

TEST_F(ValuesToolTest, ArraysItemByItemUpTo150AndThroughTheResetAbove) {
  StartSimulator();
  ASSERT_EQ(Tool({"action=read", "value_file=" + dir.File("v.xml")}).code, 0);
  const std::string frames = StopSimulator();
  // 3.1 (150 elements): every element read with 0x03 and its index, 0 to 149.
  EXPECT_EQ(Count(frames, "\\45\\05\\30\\01\\03"), 150u);
  EXPECT_NE(frames.find("\\45\\05\\30\\01\\03\\00\\95"), std::string::npos);
  EXPECT_EQ(frames.find("\\45\\05\\30\\01\\03\\00\\96"), std::string::npos);
  // 3.2 (151 elements): no element read, one reset.
  EXPECT_EQ(Count(frames, "\\45\\05\\30\\02\\03"), 0u);
  EXPECT_EQ(Count(frames, "\\45\\03\\30\\02\\06"), 1u);
  EXPECT_EQ(Count(frames, "\\45\\05\\30\\03\\03"), 3u);
}

TEST_F(ValuesToolTest, RefusedWriteGivesItsSetErrorLine) {
  StartSimulator();
  const String file = dir.File("v.xml");
  ASSERT_EQ(Tool({"action=read", "value_file=" + file}).code, 0);
  // A channel of three bytes: the device refuses it ("Invalid value").
  WriteFileBytes(file, Replace(ReadFileBytes(file), "<VALUE>\\00\\05</VALUE>", "<VALUE>\\00\\05\\01</VALUE>"));
  const Run write = Tool({"action=write", "value_file=" + file, "changed_only=1"});
  EXPECT_EQ(write.code, 4);
  EXPECT_NE(write.err.find("ERROR: Channel (2.1): 'Invalid value'\n"), std::string::npos) << write.err;
  EXPECT_EQ(write.out, "Wrote the values of '" + file + "' that differ from the device: 1 failed\n");

  // Without changed_only every writable value is written; the arrays' elements are not in
  // the file, so the arrays are reported rather than emptied.
  const Run all = Tool({"action=write", "value_file=" + file});
  EXPECT_EQ(all.code, 4);
  EXPECT_NE(all.err.find("ERROR: Short routes (3.1): 'Array elements are not known, array not written'"), std::string::npos);
  EXPECT_EQ(all.err.find("Serial (2.3)"), std::string::npos);  // not writable: not written
  const std::string frames = StopSimulator();
  EXPECT_EQ(Count(frames, "\\45\\03\\30\\01\\06"), 0u);
}

TEST_F(ValuesToolTest, PackAndUnpackRoundTrip) {
  const String packed = dir.File("packed.id");
  const String unpacked = dir.File("unpacked.id");
  const Run pack = Tool({"ACTION=pack", "nms_file=" + definitions, "out_file=" + packed}, false);
  ASSERT_EQ(pack.code, 0) << pack.err;
  EXPECT_EQ(pack.out, "Saved protected definition file '" + packed + "' (6 NMS ids, 2 errors)\n");
  EXPECT_NE(ReadFileBytes(packed), ReadFileBytes(definitions));
  const Run unpack = Tool({"action=UNPACK", "nms_file=" + packed, "out_file=" + unpacked}, false);
  ASSERT_EQ(unpack.code, 0) << unpack.err;
  EXPECT_EQ(ReadFileBytes(unpacked), ReadFileBytes(definitions));

  EXPECT_EQ(Tool({"action=pack", "nms_file=" + dir.File("absent.id"), "out_file=" + packed}, false).code, 5);
  WriteFileBytes(dir.File("garbage.id"), "no definitions here");
  EXPECT_EQ(Tool({"action=pack", "nms_file=" + dir.File("garbage.id"), "out_file=" + packed}, false).code, 5);
  EXPECT_EQ(Tool({"action=pack", "nms_file=" + definitions, "out_file=" + dir.File("no/dir/x.id")}, false).code, 5);
  EXPECT_EQ(ReadFileBytes(unpacked), ReadFileBytes(definitions));
}

TEST_F(ValuesToolTest, HelpVersionAndTheRatesItCanSet) {
  const Run help = Tool({"--help"}, false);
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, strGetValuesToolUsage());
  const Run version = Tool({"--version"}, false);
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, std::string("velor-nms-values ") + VELOR_VERSION + "\n");
  for (const char* rate : {"baudrate=12345", "baudrate=12", "baudrate=0x7fffffff"}) {
    const Run refused = Tool({"action=ids", rate});
    EXPECT_EQ(refused.code, 2) << rate;
    EXPECT_NE(refused.err.find("cannot be set; the rates are 1200, 2400"), std::string::npos) << refused.err;
  }
}

TEST_F(ValuesToolTest, APortByPathAndEveryFailureSaysWhy) {
  const Run missing = Tool({"action=ids", "comport=/dev/velor-no-such-tty"});
  EXPECT_EQ(missing.code, 3);
  EXPECT_NE(missing.err.find("ERROR: Cannot open comport /dev/velor-no-such-tty!\n"
                             "/dev/velor-no-such-tty: No such file or directory: no such device; the serial devices "
                             "of this machine are listed by ls /dev/serial/by-id\n"),
            std::string::npos)
      << missing.err;

  StartSimulator({"--silent", "0.3"});
  const std::string pty = std::filesystem::read_symlink(dir.File("ports") + "/COM" + std::to_string(kCom)).string();
  const Run silent = Tool({"action=ids", "timeout=1", "comport=" + pty, "daddr=0"});
  EXPECT_EQ(silent.code, 4);
  EXPECT_NE(silent.err.find("HINT: the device on " + pty + " at 115200 bit/s never answered (0 frames with CRC errors): "
                            "check the cable, the port, the baud rate and daddr=0"),
            std::string::npos)
      << silent.err;
}

TEST_F(ValuesToolTest, AnInterruptedReadEndsAtOnceAndSavesNothing) {
  StartSimulator({"--silent", "0.3"});
  std::vector<std::string> argv = {BinDir() + "/velor-nms-values", "comport=" + std::to_string(kCom), "timeout=120",
                                   "nms_file=" + definitions, "action=read", "value_file=" + dir.File("backup.xml")};
  ChildProcess tool(argv, {{"VELOR_NMS_PORT_DIR", dir.File("ports")}});
  ASSERT_TRUE(tool.WaitForStderr("[Getting")) << tool.Stderr();
  tool.Signal(SIGINT);
  // Far less than the answer's time-out: the wait is cut short, not sat out.
  EXPECT_EQ(tool.Wait(std::chrono::seconds(30)), 128 + SIGINT) << tool.Stderr();
  EXPECT_FALSE(std::filesystem::exists(dir.File("backup.xml")));
}

TEST_F(ValuesToolTest, ExitCodesByKindOfFailure) {
  const Run usage = Tool({}, false);
  EXPECT_EQ(usage.code, 1);
  EXPECT_NE(usage.out.find("Usage: velor-nms-values"), std::string::npos);
  for (const char* bad : {"action=dump", "colour=blue", "comport=x", "action", "action=read"})
    EXPECT_EQ(Tool({bad}, false).code, 2) << bad;
  EXPECT_EQ(Tool({"action=pack", "nms_file=" + definitions}, false).code, 2);  // no out_file

  EXPECT_EQ(Tool({"action=ids"}).code, 3);  // nothing linked as the port
  EXPECT_EQ(Tool({"action=ids", "nms_file=" + dir.File("absent.id")}).code, 5);
  EXPECT_EQ(Tool({"action=write", "value_file=" + dir.File("absent.xml")}).code, 5);

  StartSimulator({"--silent", "0.3"});
  const Run silent = Tool({"action=ids", "timeout=1"});
  EXPECT_EQ(silent.code, 4);
  EXPECT_NE(silent.err.find("No response from NMS device!"), std::string::npos) << silent.err;
  const Run unwritable = Tool({"action=read", "value_file=" + dir.File("no/dir/v.xml"), "timeout=1"});
  EXPECT_EQ(unwritable.code, 4);  // the id list fails first
}

}  // namespace
