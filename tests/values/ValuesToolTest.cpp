// velor-nms-values end to end: the real executable against the real simulator executable
// over a pseudo-terminal.
#include <gtest/gtest.h>

#include "app/ValuesTool.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>

#include "base/VelorBase.h"
#include "nms/values/NmsValueFile.h"
#include "nms/values/TVelorNmsBase.h"
#include "nms/values/TVelorNmsValueListHandler.h"
#include "storage/TXMLFile.h"
#include "support/ChildProcess.h"
#include "support/ValueFileMap.h"
#include "values/ValuesTestSupport.h"

using velor_test::FileValues;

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
    {"2.4", "Access code", "STRING", false, true, "0000"},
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

  /// Starts the simulator. With `frames_on_stdout` its frame lines come on its standard
  /// output after READY, for a test that waits for a request (NextFrame); otherwise they go
  /// to a file (a pipe nobody reads while the tool runs would fill up and stall it).
  void StartSimulator(std::vector<std::string> extra = {}, bool frames_on_stdout = false) {
    std::string command = "exec '" + BinDir() + "/velor-nms-sim' --port-dir '" + dir.File("ports") + "' --com " +
                          std::to_string(kCom) + " --values '" + dir.File("device.xml") + "' --definitions '" +
                          definitions + "' --verbose";
    for (const auto& e : extra) command += " '" + e + "'";
    command += frames_on_stdout ? " 2>&1" : " 2> '" + dir.File("frames.txt") + "'";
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
  std::vector<std::string> Arguments(std::vector<std::string> args, bool with_port) {
    std::vector<std::string> argv = {BinDir() + "/velor-nms-values"};
    if (with_port) {
      argv.push_back("comport=" + std::to_string(kCom));
      argv.push_back("timeout=1");
      argv.push_back("nms_file=" + definitions);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  std::map<std::string, std::string> Environment() { return {{"VELOR_NMS_PORT_DIR", dir.File("ports")}}; }
  Run Tool(std::vector<std::string> args, bool with_port = true) {
    ChildProcess tool(Arguments(args, with_port), Environment());
    EXPECT_TRUE(tool.bStarted());
    const int code = tool.Wait();
    return {code, tool.Stdout(), tool.Stderr()};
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
  /// The SETVAL requests among the frame lines ("RX: " + frame), as "<id hex> <value hex>".
  static std::vector<std::string> Writes(const std::string& frames) {
    std::vector<std::string> writes;
    std::size_t at = 0;
    while ((at = frames.find("RX: ", at)) != std::string::npos) {
      const std::size_t end = frames.find('\n', at);
      const std::string line = frames.substr(at + 4, end - at - 4);
      at = end;
      // \02 LL LL, 8 header bytes, then 45, length, id (2 bytes), value, CRC (2 bytes); three
      // characters a byte.
      const std::size_t command = 3 * 11;
      if (line.size() > command + 18 && line.substr(command, 3) == "\\45")
        writes.push_back(line.substr(command + 6, 6) + " " + line.substr(command + 12, line.size() - command - 12 - 6));
    }
    return writes;
  }

  TempDir dir;
  String definitions;
  std::unique_ptr<ChildProcess> sim;
};

TEST_F(ValuesToolTest, BackUpChangeAndRestoreScalarsAndArrays) {
  StartSimulator();
  const Run ids = Tool({"action=ids"});
  ASSERT_EQ(ids.code, 0) << ids.err;
  EXPECT_EQ(ids.out,
            "2.1\tChannel\n2.2\tStation\n2.3\tSerial\n2.4\tAccess code\n3.1\tShort routes\n3.2\tLong routes\n"
            "3.3\tFilters\n");

  const String backup = dir.File("backup.xml");
  const Run read = Tool({"action=read", "value_file=" + backup});
  ASSERT_EQ(read.code, 0) << read.err;
  EXPECT_EQ(read.out, "Saved 6 values to '" + backup + "'\n");
  EXPECT_NE(read.err.find("Left out (not readable): Access code (2.4)"), std::string::npos);
  EXPECT_NE(read.err.find("[Getting values from modem...] "), std::string::npos);
  const std::map<String, String> backed_up = FileValues(backup);
  EXPECT_EQ(backed_up.at("2.1"), "\\00\\05");
  EXPECT_EQ(backed_up.at("2.2"), "\\6E\\6F\\72\\74\\68");
  EXPECT_EQ(backed_up.at("3.3"), "\\00\\03 [\\00\\00,\\00\\01,\\00\\02,]");
  // The long array's elements are in the backup, every one of them.
  EXPECT_EQ(Count(backed_up.at("3.2"), ","), 151u);
  EXPECT_NE(backed_up.at("3.2").find("\\00\\96,]"), std::string::npos);
  // A person sees what each value is.
  EXPECT_NE(ReadFileBytes(backup).find("<!-- Station: \"north\" -->"), String::npos);

  // The read sent no write of any kind: only the request for all values and element reads.
  std::string frames = StopSimulator();
  for (const std::string& w : Writes(frames)) {
    const bool send_all = w == "\\1C\\13 \\01";
    const bool element_read = w.size() == 16 && w.substr(7, 3) == "\\03";
    EXPECT_TRUE(send_all || element_read) << w;
  }
  EXPECT_EQ(Count(frames, "\\45\\05\\30\\02\\03"), 151u);  // 3.2 read element by element
  EXPECT_EQ(Count(frames, "\\45\\05\\30\\01\\03"), 150u);

  // Change the device: values, the elements of one array, the count of another.
  StartSimulator();
  String changed = ReadFileBytes(backup);
  changed = Replace(changed, "<VALUE>\\00\\05</VALUE>", "<VALUE>\\00\\09</VALUE>");
  changed = Replace(changed, "\\6E\\6F\\72\\74\\68", "\\73\\6F\\75\\74\\68");
  changed = Replace(changed, "<ITEM>\\00\\07</ITEM>", "<ITEM>\\AA\\BB</ITEM>");  // in 3.1
  changed = Replace(changed, "<ITEM>\\00\\07</ITEM>", "<ITEM>\\AA\\BB</ITEM>");  // in 3.2
  changed = Replace(changed, "<VALUE>\\00\\03</VALUE>\r\n\t\t<ARRAY_ITEMS>\r\n\t\t\t<ITEM>\\00\\00</ITEM>\r\n",
                    "<VALUE>\\00\\02</VALUE>\r\n\t\t<ARRAY_ITEMS>\r\n");  // 3.3 loses its first element
  const String change = dir.File("change.xml");
  WriteFileBytes(change, changed);
  const Run write = Tool({"action=write", "value_file=" + change});
  ASSERT_EQ(write.code, 0) << write.err;
  ASSERT_NE(FileValues(dir.File("change.xml")), backed_up);

  // Restore: the device holds the backed-up values and elements again.
  const Run restore = Tool({"action=write", "value_file=" + backup, "changed_only=1"});
  ASSERT_EQ(restore.code, 0) << restore.err;
  EXPECT_NE(restore.out.find("Wrote 2.1 Channel: 9 -> 5\n"), std::string::npos) << restore.out;
  EXPECT_NE(restore.out.find("Wrote 2.2 Station: \"south\" -> \"north\"\n"), std::string::npos);
  EXPECT_NE(restore.out.find("Wrote 3.3 Filters: 2 elements -> 3 elements\n"), std::string::npos);
  EXPECT_EQ(Count(restore.out, "Wrote 3.1"), 1u);
  EXPECT_EQ(Count(restore.out, "Wrote 3.2"), 1u);
  EXPECT_NE(restore.out.find("that differ from the device: 5 written, 0 unchanged, 1 skipped, 0 failed\n"),
            std::string::npos)
      << restore.out;
  const String again = dir.File("again.xml");
  const Run reread = Tool({"action=read", "value_file=" + again});
  ASSERT_EQ(reread.code, 0) << reread.err;
  EXPECT_EQ(FileValues(again), backed_up);
  frames = StopSimulator();
  EXPECT_EQ(Count(frames, "\\45\\03\\30\\02\\06"), 2u);  // 3.2 reset by the change and by the restore only
}

// What changed_only does with each kind of value, and what the tool knows of arrays.
TEST_F(ValuesToolTest, ChangedOnlyWritesWhatDiffersOrCannotBeCompared) {
  StartSimulator();
  const String backup = dir.File("backup.xml");
  ASSERT_EQ(Tool({"action=read", "value_file=" + backup}).code, 0);
  String file = ReadFileBytes(backup);
  // The access code (write-only) is added to the file; 3.1 is backed up without elements
  // (a file of the older kind); 3.3 is backed up empty.
  file = Replace(file, "</NMS_VALUE_LIST>",
                 "\t<NMS_VALUE>\r\n\t\t<NMS_ID>2.4</NMS_ID>\r\n\t\t<VALUE>\\31\\32</VALUE>\r\n"
                 "\t</NMS_VALUE>\r\n</NMS_VALUE_LIST>");
  const std::size_t items_31 = file.find("<ARRAY_ITEMS>", file.find("<NMS_ID>3.1</NMS_ID>"));
  file.erase(items_31, file.find("</ARRAY_ITEMS>", items_31) + 16 - items_31);
  const std::size_t value_33 = file.find("<VALUE>\\00\\03</VALUE>", file.find("<NMS_ID>3.3</NMS_ID>"));
  const std::size_t end_33 = file.find("</ARRAY_ITEMS>", value_33);
  file.replace(value_33, end_33 - value_33, "<VALUE>\\00\\00</VALUE>\r\n\t\t<ARRAY_ITEMS>\r\n\t\t");
  file = Replace(file, "<VALUE>\\6E\\6F\\72\\74\\68</VALUE>", "<VALUE>\\6E\\6F\\72\\74\\6F\\6E</VALUE>");
  WriteFileBytes(backup, file);

  const Run run = Tool({"action=write", "value_file=" + backup, "changed_only=1"});
  struct Row {
    const char* id;
    const char* outcome;  // where the value shows up
  } rows[] = {
      {"2.1", "unchanged"},                                                        // equal: not written
      {"2.2", "Wrote 2.2 Station: \"north\" -> \"norton\"\n"},                     // differs: written
      {"2.3", "Skipped (not writable): Serial (2.3)\n"},                           // read-only: skipped
      {"2.4", "Wrote 2.4 Access code: (not readable), not compared -> \"12\"\n"},  // cannot be compared: written
      {"3.1", "ERROR: Short routes (3.1): 'Array elements are not known, array not written'\n"},  // no elements: named
      {"3.2", "unchanged"},                                      // same elements: not written
      {"3.3", "Wrote 3.3 Filters: 3 elements -> 0 elements\n"},  // backed up empty: emptied
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    if (std::string(row.outcome) == "unchanged") {
      EXPECT_EQ(run.out.find(std::string("Wrote ") + row.id + " "), std::string::npos);
      EXPECT_EQ(run.err.find(std::string("(") + row.id + ")"), std::string::npos);
    } else {
      EXPECT_NE((run.out + run.err).find(row.outcome), std::string::npos) << run.out << run.err;
    }
  }
  EXPECT_NE(run.out.find(": 3 written, 2 unchanged, 1 skipped, 1 failed\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.code, 4);
  const std::string frames = StopSimulator();
  EXPECT_EQ(Count(frames, "\\45\\03\\30\\03\\06"), 1u);  // 3.3: the reset, no element after it
  EXPECT_EQ(Count(frames, "\\45\\03\\30\\01\\06"), 0u);  // 3.1 never reset
}

// A read that falls short never replaces the previous backup; what it got goes beside it
// only when the tool says so.
TEST_F(ValuesToolTest, IncompleteReadKeepsThePreviousBackup) {
  struct Case {
    const char* name;
    std::vector<std::string> sim;
    const char* error;
  } cases[] = {
      {"id list cut short", {"--silent", "0.4"}, "The backup is incomplete (the id list was cut short)"},
      {"values silent",
       {"--silent", "1.3091,2.1,2.2,2.3,3.1,3.2,3.3"},
       "The backup is incomplete (6 readable values were not read)"},
  };
  const String backup = dir.File("backup.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(backup, "last week's backup");
    std::remove((backup + ".partial").c_str());
    StartSimulator(c.sim);
    const Run run = Tool({"action=read", "value_file=" + backup});
    StopSimulator();
    EXPECT_EQ(run.code, 4);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("ERROR: " + std::string(c.error) + ": '" + backup + "' was not written"), std::string::npos)
        << run.err;
    EXPECT_EQ(ReadFileBytes(backup), "last week's backup");
    const bool announced = run.err.find("is in '" + backup + ".partial'") != std::string::npos;
    EXPECT_EQ(FileExists(backup + ".partial"), announced);
  }
  // The silent values cost a few time-outs, not one per value.
  WriteFileBytes(backup, "last week's backup");
  StartSimulator({"--silent", "1.3091,2.1,2.2,2.3,3.1,3.2,3.3"});
  Run silent = Tool({"action=read", "value_file=" + backup});
  const std::string frames = StopSimulator();
  EXPECT_NE(silent.err.find("ERROR: No answer from the device\n"), std::string::npos) << silent.err;
  EXPECT_EQ(Count(frames, "\\3A\\20\\01") + Count(frames, "\\3A\\20\\02") + Count(frames, "\\3A\\20\\03") +
                Count(frames, "\\3A\\30\\01") + Count(frames, "\\3A\\30\\02") + Count(frames, "\\3A\\30\\03"),
            kNmsNoAnswerLimit);
}

TEST_F(ValuesToolTest, InterruptedReadKeepsThePreviousBackup) {
  const String backup = dir.File("backup.xml");
  WriteFileBytes(backup, "last week's backup");
  // 3.2 (151 elements, read after the others) gets no answer: the tool waits there until
  // it is interrupted.
  StartSimulator({"--silent", "3.2"}, true);
  ChildProcess tool(Arguments({"action=read", "value_file=" + backup, "timeout=30"}, true), Environment());
  ASSERT_TRUE(tool.bStarted());
  for (std::string line = sim->ReadLine(); line.rfind("RX: ", 0) != 0 || line.find("\\3A\\30\\02") == std::string::npos;
       line = sim->ReadLine())
    ASSERT_FALSE(line.empty()) << "the tool never came to 3.2";
  tool.Signal(SIGINT);
  const int code = tool.Wait(std::chrono::seconds(20));
  EXPECT_TRUE(code == 4 || code == 128 + SIGINT) << code;
  EXPECT_EQ(ReadFileBytes(backup), "last week's backup");
  const bool announced = tool.Stderr().find(".partial'") != std::string::npos;
  EXPECT_EQ(FileExists(backup + ".partial"), announced);
}

TEST_F(ValuesToolTest, ValueThatDoesNotFitIsRefusedBeforeAnythingIsWritten) {
  StartSimulator();
  const String file = dir.File("v.xml");
  ASSERT_EQ(Tool({"action=read", "value_file=" + file}).code, 0);
  // A channel of three bytes.
  WriteFileBytes(file, Replace(ReadFileBytes(file), "<VALUE>\\00\\05</VALUE>", "<VALUE>\\00\\05\\01</VALUE>"));
  const Run write = Tool({"action=write", "value_file=" + file});
  EXPECT_EQ(write.code, 5);
  EXPECT_NE(write.err.find("ERROR: Value file '" + file + "' not loaded: 2.1 (Channel): 3 bytes, UINT16 takes 2\n"),
            std::string::npos)
      << write.err;
  // The array's count of an empty VALUE: refused as well, not taken as a reset.
  WriteFileBytes(file, Replace(Replace(ReadFileBytes(file), "<VALUE>\\00\\05\\01</VALUE>", "<VALUE>\\00\\05</VALUE>"),
                               "<VALUE>\\00\\03</VALUE>", "<VALUE></VALUE>"));
  EXPECT_EQ(Tool({"action=write", "value_file=" + file}).code, 5);
  const std::string frames = StopSimulator();
  for (const std::string& w : Writes(frames)) {
    const bool read_only = w == "\\1C\\13 \\01" || (w.size() == 16 && w.substr(7, 3) == "\\03");
    EXPECT_TRUE(read_only) << w;
  }
}

TEST_F(ValuesToolTest, PackAndUnpackRoundTrip) {
  const String packed = dir.File("packed.id");
  const String unpacked = dir.File("unpacked.id");
  const Run pack = Tool({"ACTION=pack", "nms_file=" + definitions, "out_file=" + packed}, false);
  ASSERT_EQ(pack.code, 0) << pack.err;
  EXPECT_EQ(pack.out, "Saved protected definition file '" + packed + "' (7 NMS ids, 2 errors)\n");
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
  EXPECT_EQ(version.out, std::string("velor-nms-values ") + kVelorVersion + "\n");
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
  EXPECT_NE(silent.err.find("HINT: the device on " + pty +
                            " at 115200 bit/s never answered (0 frames with CRC errors): "
                            "check the cable, the port, the baud rate and daddr=0"),
            std::string::npos)
      << silent.err;
}

TEST_F(ValuesToolTest, AnInterruptedTaskEndsAtOnceSaysSoAndSavesNothing) {
  StartSimulator();
  const String backup = dir.File("backup.xml");
  ASSERT_EQ(Tool({"action=read", "value_file=" + backup}).code, 0);
  StopSimulator();
  struct Case {
    const char* silent;  // the request the tool waits for when the signal comes
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {"0.3", {"action=ids"}, "ERROR: The id list was interrupted\n"},
      {"0.3",
       {"action=read", "value_file=" + dir.File("new.xml")},
       "ERROR: The read was interrupted: '" + dir.File("new.xml") + "' was not written\n"},
      {"2.1",
       {"action=write", "value_file=" + backup},
       "ERROR: The restore was interrupted: nothing of '" + backup + "' was written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    StartSimulator({"--silent", c.silent});
    std::vector<std::string> args = c.args;
    args.push_back("timeout=120");
    ChildProcess tool(Arguments(args, true), Environment());
    ASSERT_TRUE(tool.WaitForStderr("[Getting")) << tool.Stderr();
    tool.Signal(SIGINT);
    // Far less than the answer's time-out: the wait is cut short, not sat out.
    EXPECT_EQ(tool.Wait(std::chrono::seconds(30)), 128 + SIGINT) << tool.Stderr();
    EXPECT_NE(tool.Stderr().find(c.error), std::string::npos) << tool.Stderr();
    EXPECT_EQ(tool.Stderr().find("No answer from the device"), std::string::npos) << tool.Stderr();
    EXPECT_EQ(tool.Stdout().find("Saved"), std::string::npos) << tool.Stdout();
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.xml")));
    StopSimulator();
  }
}

// A restore resets an array before it writes the elements: a reset whose answer is lost is
// sent again, never followed by elements appended to the old ones or left out.
TEST_F(ValuesToolTest, ARestoreWhoseResetAnswerIsLostLeavesTheArrayWhole) {
  StartSimulator();
  const String backup = dir.File("backup.xml");
  ASSERT_EQ(Tool({"action=read", "value_file=" + backup}).code, 0);
  StopSimulator();
  // Request 1 for 3.3 reads its count, request 2 is the reset: handled, its answer lost.
  StartSimulator({"--silent-request", "3.3=2"});
  const Run restore = Tool({"action=write", "value_file=" + backup});
  EXPECT_EQ(restore.code, 0) << restore.err;
  EXPECT_NE(restore.out.find("Wrote 3.3 Filters"), std::string::npos) << restore.out;
  const String after = dir.File("after.xml");
  ASSERT_EQ(Tool({"action=read", "value_file=" + after}).code, 0);
  EXPECT_EQ(FileValues(after), FileValues(backup));
  const std::string frames = StopSimulator();
  EXPECT_EQ(Count(frames, "\\45\\03\\30\\03\\06"), 2u);  // the reset, and once more
}

// Ctrl-C during an array's elements lets that array finish (the device never keeps a half
// array for it); a second Ctrl-C stops at once and names the array left incomplete.
TEST_F(ValuesToolTest, CtrlCDuringAnArrayFinishesItAndASecondStopsAtOnce) {
  StartSimulator();
  const String backup = dir.File("backup.xml");
  ASSERT_EQ(Tool({"action=read", "value_file=" + backup}).code, 0);
  StopSimulator();
  for (const bool twice : {false, true}) {
    SCOPED_TRACE(twice ? "twice" : "once");
    // 3.1 (150 elements): request 1 reads its count, 2 resets it, 3 writes element 0; the
    // answer to element 40 is held until the simulator is told to go on.
    StartSimulator({"--hold-request", "3.1=43"});
    ChildProcess tool(Arguments({"action=write", "value_file=" + backup, "timeout=60"}, true), Environment());
    ASSERT_EQ(sim->ReadLine(), "HELD 3.1 request 43");
    tool.Signal(SIGINT);
    ASSERT_TRUE(tool.WaitForStderr("finishing 3.1 (40 of 150 elements); press Ctrl-C again to stop now\n"))
        << tool.Stderr();
    if (twice)
      tool.Signal(SIGINT);
    else
      sim->Signal(SIGUSR1);
    EXPECT_EQ(tool.Wait(std::chrono::seconds(30)), 128 + SIGINT) << tool.Stderr();
    if (twice) {
      EXPECT_NE(tool.Stderr().find("ERROR: Left incomplete on the device: 3.1 (Short routes, 40 of 150 elements)\n"),
                std::string::npos)
          << tool.Stderr();
    } else {
      EXPECT_EQ(tool.Stderr().find("incomplete"), std::string::npos) << tool.Stderr();
      EXPECT_NE(tool.Stdout().find("Wrote 3.1 Short routes"), std::string::npos) << tool.Stdout();
      // The values after the array were not begun.
      EXPECT_NE(tool.Stderr().find("ERROR: The restore was interrupted: 2 values were not written\n"),
                std::string::npos)
          << tool.Stderr();
    }
    if (!twice) {
      // The device holds the whole array.
      const String after = dir.File("after.xml");
      ASSERT_EQ(Tool({"action=read", "value_file=" + after}).code, 0);
      EXPECT_EQ(FileValues(after).at("3.1"), FileValues(backup).at("3.1"));
    }
    StopSimulator();
  }
}

// A value file from a stream is read up to the limit of a value file and refused beyond
// it, with the limit named, in bounded memory: `yes` never ends.
TEST_F(ValuesToolTest, AnEndlessValueFileOnStandardInputIsRefusedWithItsLimit) {
  const std::string command = "yes | exec '" + BinDir() + "/velor-nms-values' action=write 'nms_file=" + definitions +
                              "' value_file=/dev/stdin 2>&1";
  // The shell waits for both sides of the pipe, so its usage as wait4 gives it holds the
  // tool's peak resident memory.
  FILE* output = nullptr;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  close(fds[1]);
  output = fdopen(fds[0], "r");
  std::string err;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, output)) > 0;) err.append(buffer, n);
  fclose(output);
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5) << err;
  EXPECT_NE(err.find("ERROR: Value file '/dev/stdin' not loaded: File \"/dev/stdin\" is larger than 16 MiB\n"),
            std::string::npos)
      << err;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The bound of every definition and value file load; a sanitizer's own memory would count.
  constexpr long kBoundKiB = 256 * 1024;
  EXPECT_LT(usage.ru_maxrss, kBoundKiB);
  std::printf("peak resident memory: %ld KiB\n", usage.ru_maxrss);
#endif
}

// The id list, a value's read and its write against a device that does not answer that
// request, one that refuses it (ERROR 4, "Invalid value" in the definitions) and a line that
// damages every answer to it. A refusal is named with the device's words and gets no hint
// about the cable; silence and damage do, where the task ended on them.
TEST_F(ValuesToolTest, ARefusalIsNamedAndNotTakenForSilence) {
  const String backup = dir.File("backup.xml");
  const struct {
    const char* task;
    std::vector<std::string> args;
    std::vector<std::string> sim;  // before the fault
    const char* id;
    std::string refusal;
  } tasks[] = {
      {"id list", {"action=ids"}, {}, "0.3", "The device refused the id list (0.3) with error code 4: Invalid value"},
      {"read",
       {"action=read", "value_file=" + backup},
       {"--silent", "1.3091"},
       "2.1",
       "The device refused Channel (2.1) with error code 4: Invalid value"},
      {"write",
       {"action=write", "value_file=" + dir.File("device.xml")},
       {},
       "2.1",
       "The device refused Channel (2.1) with error code 4: Invalid value"},
  };
  std::string table;
  for (const auto& t : tasks) {
    for (const char* kind : {"--silent", "--error", "--corrupt-id"}) {
      SCOPED_TRACE(std::string(t.task) + " " + kind);
      std::vector<std::string> sim_args = t.sim;
      sim_args.push_back(kind);
      sim_args.push_back(std::string(t.id) + (std::string(kind) == "--error" ? "=4" : ""));
      StartSimulator(sim_args);
      const Run run = Tool(t.args);
      StopSimulator();
      table += std::string(t.task) + " " + kind + " " + t.id + ": exit " + std::to_string(run.code) + "\n" + run.err;
      EXPECT_EQ(run.code, 4);
      const bool refused = std::string(kind) == "--error";
      EXPECT_EQ(run.err.find(t.refusal) != std::string::npos, refused) << run.err;
      EXPECT_EQ(run.err.find("refused") != std::string::npos, refused) << run.err;
      EXPECT_EQ(run.err.find("No response from NMS device!") != std::string::npos,
                !refused && std::string(t.task) == "id list")
          << run.err;
      if (refused || std::string(t.task) == "id list") {
        EXPECT_EQ(run.err.find("HINT: ") != std::string::npos, !refused) << run.err;
      }
      if (std::string(kind) == "--corrupt-id" && std::string(t.task) == "id list") {
        EXPECT_NE(run.err.find("answered only with frames that failed their CRC"), std::string::npos) << run.err;
      }
    }
  }
  std::cout << table;
}

TEST_F(ValuesToolTest, ANumberOutOfItsRangeIsRefusedAsTheTransferToolRefusesIt) {
  const Run refused = Tool({"action=ids", "subunit=1", "daddr=$2005"});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.err,
            "ERROR: daddr=$2005 is out of range: a destination address is 0 to 4095; its top 4 bits (2) "
            "are not the sub-unit (1)\n\n" +
                strGetValuesToolUsage());
  EXPECT_EQ(refused.out, "");
}

// Every output of the tool ends its last line, at a terminal as through a pipe.
TEST_F(ValuesToolTest, AtATerminalTheOutputIsThePipesAndEndsItsLastLine) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--help"}, {"--version"}}) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args.front());
    ChildProcess piped(Arguments(args, false), Environment());
    piped.Wait();
    ChildProcess terminal(Arguments(args, false), Environment(), true);
    terminal.Wait();
    ASSERT_FALSE(piped.Stdout().empty());
    EXPECT_EQ(piped.Stdout().back(), '\n');
    EXPECT_EQ(terminal.Stdout(), piped.Stdout());
  }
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
  EXPECT_NE(silent.err.find("ERROR: No answer from the device\n"), std::string::npos) << silent.err;
  const Run unwritable = Tool({"action=read", "value_file=" + dir.File("no/dir/v.xml"), "timeout=1"});
  EXPECT_EQ(unwritable.code, 4);  // the id list fails first
}

}  // namespace
