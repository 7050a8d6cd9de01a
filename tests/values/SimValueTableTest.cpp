/*
 * Checks TSimValueTable, which answers simulated get and set requests for the NMS ids it holds and
 * leaves the rest unanswered. Read and Write build requests, Entry and Array build table entries,
 * and Ask turns bHandle's reply into text. The tests cover the paged list of ids, the send-all
 * command, size and access refusals, and the array sub-commands. They also cover loading from a
 * value file with its definition file and building the table from simulator options.
 */
#include <gtest/gtest.h>

#include "base/VelorBase.h"
#include "nms/packets/NmsCommands.h"
#include "nms/values/TVelorNmsBase.h"
#include "sim/TSimOptions.h"
#include "sim/TSimValueTable.h"
#include "values/ValuesTestSupport.h"

namespace {

TSimRequest Read(Uint16 id) {
  TSimRequest r;
  r.u8Command = kNmsGetval;
  r.u16NmsId = id;
  return r;
}
TSimRequest Write(Uint16 id, const String& value) {
  TSimRequest r;
  r.u8Command = kNmsSetval;
  r.u16NmsId = id;
  r.vstrValue = TValueString(value);
  return r;
}

/// The reply as text: "VALUE <hex>" or "ERROR <code>"; "none" when the table does not own it.
String Ask(TSimValueTable& table, const TSimRequest& request) {
  // A false bHandle means the table does not own the id. An error shows its code in decimal and a
  // value shows its bytes as backslash-hex pairs.
  TSimReply reply;
  if (!table.bHandle(request, reply)) return "none";
  return reply.tdKind == srkERROR ? "ERROR " + IntToStr(reply.u16ErrorCode)
                                  : "VALUE " + HexEscape(reply.vstrValue.strGetString());
}

// In these tests a size of 0 puts no limit on write length, while a nonzero size refuses writes of
// another length with error 4.
TSimValueTable::TEntry Entry(const String& value, Uint32 size, bool readable = true, bool writable = true) {
  TSimValueTable::TEntry e;
  e.vstrValue = TValueString(value);
  e.u32Size = size;
  e.bReadable = readable;
  e.bWritable = writable;
  return e;
}

// The value holds the element count as two big-endian bytes, in step with Items.
TSimValueTable::TEntry Array(std::initializer_list<const char*> items) {
  TSimValueTable::TEntry e;
  e.bArray = true;
  for (const char* item : items) e.Items.emplace_back(String(item));
  e.vstrValue = TValueString(static_cast<Uint16>(e.Items.size()));
  return e;
}

TEST(SimValueTable, IdListInReadsOfSixteenEndedByAZeroId) {
  TSimValueTable table;
  // Twenty ids are listed sixteen per read: read 3 gives 0x2001 to 0x2010 as 32 bytes, read 4
  // gives the last four, and read 5 gives a zero id. Reads up to 50 give 00 00 past the end, and
  // 51 is no longer the table's.
  for (Uint16 i = 1; i <= 20; ++i) table.vSet(static_cast<Uint16>(0x2000 + i), Entry("x", 0));
  TSimReply reply;
  ASSERT_TRUE(table.bHandle(Read(3), reply));
  ASSERT_EQ(reply.vstrValue.u32GetLength(), 32u);
  // vstrCopy counts from 1 here, so these two bytes are the first id.
  EXPECT_EQ(reply.vstrValue.vstrCopy(1, 2).strGetString(), Bytes({0x20, 0x01}));
  ASSERT_TRUE(table.bHandle(Read(4), reply));
  EXPECT_EQ(reply.vstrValue.strGetString(), Bytes({0x20, 0x11, 0x20, 0x12, 0x20, 0x13, 0x20, 0x14}));
  EXPECT_EQ(Ask(table, Read(5)), "VALUE \\00\\00");
  EXPECT_EQ(Ask(table, Read(50)), "VALUE \\00\\00");
  EXPECT_EQ(Ask(table, Read(51)), "none");
}

TEST(SimValueTable, SendAllValuesAnswersThenSendsEveryReadableValue) {
  TSimValueTable table;
  table.vSet(0x2001, Entry(Bytes({0, 5}), 2));
  table.vSet(0x2002, Entry("secret", 0, false, true));
  table.vSet(0x3001, Array({"a", "b"}));
  TSimReply reply;
  // Writing 1 to 0x1C13, the id 1.3091, echoes the byte and queues the readable values as
  // unsolicited, 0x2001 then 0x3001. 0x2002 is left out as unreadable, and the array sends its
  // count 00 02.
  ASSERT_TRUE(table.bHandle(Write(0x1C13, Bytes({1})), reply));
  EXPECT_EQ(reply.vstrValue.strGetString(), Bytes({1}));
  ASSERT_EQ(reply.vUnsolicited.size(), 2u);
  EXPECT_EQ(reply.vUnsolicited[0].first, 0x2001);
  EXPECT_EQ(reply.vUnsolicited[1].first, 0x3001);
  EXPECT_EQ(reply.vUnsolicited[1].second.strGetString(), Bytes({0, 2}));
  // Any other byte for the send-all id is refused with error 4.
  EXPECT_EQ(Ask(table, Write(0x1C13, Bytes({2}))), "ERROR 4");
}

TEST(SimValueTable, ReadsWritesAndRefusals) {
  TSimValueTable table;
  table.vSet(0x2001, Entry(Bytes({0, 5}), 2));
  table.vSet(0x2002, Entry("secret", 0, false, true));
  table.vSet(0x2003, Entry(Bytes({1, 2, 3, 4}), 4, true, false));
  // Error 2 is an unreadable value, 3 an unwritable one and 4 a write of the wrong size. An
  // accepted write answers with the stored bytes, and a refused one leaves them as they were.
  EXPECT_EQ(Ask(table, Read(0x2001)), "VALUE \\00\\05");
  EXPECT_EQ(Ask(table, Write(0x2001, Bytes({0, 9}))), "VALUE \\00\\09");
  EXPECT_EQ(table.vstrGetValue(0x2001).strGetString(), Bytes({0, 9}));
  EXPECT_EQ(Ask(table, Write(0x2001, Bytes({9}))), "ERROR 4");  // wrong size
  EXPECT_EQ(Ask(table, Read(0x2002)), "ERROR 2");
  EXPECT_EQ(Ask(table, Write(0x2002, "open")), "VALUE \\6F\\70\\65\\6E");
  EXPECT_EQ(Ask(table, Write(0x2003, Bytes({0, 0, 0, 0}))), "ERROR 3");
  EXPECT_EQ(table.vstrGetValue(0x2003).strGetString(), Bytes({1, 2, 3, 4}));
  EXPECT_EQ(Ask(table, Read(0x2009)), "none");  // not ours: the simulator answers "unknown id"
}

TEST(SimValueTable, ArrayCommands) {
  TSimValueTable table;
  table.vSet(0x3001, Array({"r0", "r1", "r2"}));
  EXPECT_EQ(Ask(table, Read(0x3001)), "VALUE \\00\\03");
  // First byte 3 with a two-byte position reads one element, so position 1 answers 00 01 and r1.
  // Position 3 is past the end, and a short position or an unknown first byte is error 4 as well.
  EXPECT_EQ(Ask(table, Write(0x3001, Bytes({3, 0, 1}))), "VALUE \\00\\01\\72\\31");
  EXPECT_EQ(Ask(table, Write(0x3001, Bytes({3, 0, 3}))), "ERROR 4");
  EXPECT_EQ(Ask(table, Write(0x3001, Bytes({3, 0}))), "ERROR 4");
  EXPECT_EQ(Ask(table, Write(0x3001, Bytes({9}))), "ERROR 4");

  // The reset empties the array, as devices do; elements written after it are appended.
  EXPECT_EQ(Ask(table, Write(0x3001, Bytes({6}))), "VALUE \\06");
  // The reset byte 6 is echoed and counted by u32GetResets.
  EXPECT_EQ(table.u32GetResets(0x3001), 1u);
  EXPECT_EQ(Ask(table, Read(0x3001)), "VALUE \\00\\00");
  // After the reset no position is valid. First byte 2 appends the bytes after it and answers with
  // the new count and the element.
  EXPECT_EQ(Ask(table, Write(0x3001, Bytes({3, 0, 0}))), "ERROR 4");
  EXPECT_EQ(Ask(table, Write(0x3001, String("\x02X", 2))), "VALUE \\00\\01\\58");
  EXPECT_EQ(Ask(table, Write(0x3001, String("\x02Y", 2))), "VALUE \\00\\02\\59");
  EXPECT_EQ(Ask(table, Read(0x3001)), "VALUE \\00\\02");
  EXPECT_EQ(table.vGetItems(0x3001), (std::vector<TValueString>{TValueString("X"), TValueString("Y")}));

  // A read-only array refuses append and reset with error 3 but still reads elements.
  TSimValueTable::TEntry read_only = Array({"a"});
  read_only.bWritable = false;
  table.vSet(0x3002, read_only);
  EXPECT_EQ(Ask(table, Write(0x3002, String("\x02Z", 2))), "ERROR 3");
  EXPECT_EQ(Ask(table, Write(0x3002, Bytes({6}))), "ERROR 3");
  EXPECT_EQ(Ask(table, Write(0x3002, Bytes({3, 0, 0}))), "VALUE \\00\\00\\61");
}

TEST(SimValueTable, LoadedFromValueAndDefinitionFiles) {
  TempDir dir;
  TVelorNmsBase base;
  auto define = [&](const char* id, const char* type, bool writable) {
    // Every definition is readable; only 2.3 is not writable.
    auto* d = new TVelorNmsValue(id);
    d->vSetValueType(String(type));
    d->vSetReadable(true);
    d->vSetWritable(writable);
    base.pGetValueList()->strAdd(d, id);
  };
  define("2.1", "UINT16", true);
  define("3.1", "ARRAY", true);
  define("2.3", "UINT32", false);
  base.vSetProtectedSave(true);
  ASSERT_TRUE(base.bSaveToFile(dir.File("defs.id")));
  // The value file also holds 9.9, which has no definition and is dropped, so three entries load.
  WriteFileBytes(
      dir.File("values.xml"),
      CrLfLines({"<NMS_VALUE_LIST>", "<NMS_VALUE>", "<NMS_ID>2.1</NMS_ID>", "<VALUE>\\00\\07</VALUE>", "</NMS_VALUE>",
                 "<NMS_VALUE>", "<NMS_ID>3.1</NMS_ID>", "<VALUE>\\00\\02</VALUE>", "</NMS_VALUE>", "<NMS_VALUE>",
                 "<NMS_ID>2.3</NMS_ID>", "<VALUE>\\00\\00\\00\\01</VALUE>", "</NMS_VALUE>", "<NMS_VALUE>",
                 "<NMS_ID>9.9</NMS_ID>", "<VALUE>\\01</VALUE>", "</NMS_VALUE>", "</NMS_VALUE_LIST>"}));
  String error;
  auto table = TSimValueTable::pLoad(dir.File("values.xml"), dir.File("defs.id"), error);
  ASSERT_NE(table, nullptr) << error;
  EXPECT_EQ(table->uGetCount(), 3u);
  EXPECT_FALSE(table->bHas(0x9009));
  EXPECT_EQ(Ask(*table, Read(0x2001)), "VALUE \\00\\07");
  // Sizes and access come from the definitions: UINT16 takes two bytes, and 2.3 was defined as not
  // writable.
  EXPECT_EQ(Ask(*table, Write(0x2001, Bytes({1}))), "ERROR 4");
  EXPECT_EQ(Ask(*table, Write(0x2003, Bytes({0, 0, 0, 2}))), "ERROR 3");
  // An array loaded from a count alone gets that many elements, each holding its own position as
  // two bytes.
  EXPECT_EQ(table->vGetItems(0x3001),
            (std::vector<TValueString>{TValueString(Bytes({0, 0})), TValueString(Bytes({0, 1}))}));
  // The id list holds 2.1, 3.1 and 2.3 as 0x2001, 0x3001 and 0x2003.
  EXPECT_EQ(Ask(*table, Read(3)), "VALUE \\20\\01\\30\\01\\20\\03");

  // A file that carries the elements gives them to the table.
  String with_items = ReadFileBytes(dir.File("values.xml"));
  const String count_line = "<VALUE>\\00\\02</VALUE>\r\n";
  with_items.replace(with_items.find(count_line), count_line.size(),
                     count_line + CrLfLines({"<ARRAY_ITEMS>", "<ITEM>\\0A</ITEM>", "<ITEM></ITEM>", "</ARRAY_ITEMS>"}));
  WriteFileBytes(dir.File("items.xml"), with_items);
  table = TSimValueTable::pLoad(dir.File("items.xml"), dir.File("defs.id"), error);
  ASSERT_NE(table, nullptr) << error;
  EXPECT_EQ(table->vGetItems(0x3001), (std::vector<TValueString>{TValueString(Bytes({0x0A})), TValueString("")}));

  // A missing definition file or value file gives no table. A value file in which no value has a
  // definition is refused as well, with an error saying so.
  EXPECT_EQ(TSimValueTable::pLoad(dir.File("values.xml"), dir.File("absent.id"), error), nullptr);
  EXPECT_NE(error.find("not found"), String::npos);
  EXPECT_EQ(TSimValueTable::pLoad(dir.File("absent.xml"), dir.File("defs.id"), error), nullptr);
  WriteFileBytes(dir.File("other.xml"), CrLfLines({"<NMS_VALUE_LIST>", "<NMS_VALUE>", "<NMS_ID>9.9</NMS_ID>",
                                                   "</NMS_VALUE>", "</NMS_VALUE_LIST>"}));
  EXPECT_EQ(TSimValueTable::pLoad(dir.File("other.xml"), dir.File("defs.id"), error), nullptr);
  EXPECT_NE(error.find("has a definition"), String::npos);
}

TEST(SimValueTable, OptionsAndTheBuiltInTable) {
  TempDir dir;
  auto parse = [](std::vector<String> args, TSimOptions& options, String& error) {
    bool help = false;
    // Every parse runs with --port-dir /tmp in front.
    args.insert(args.begin(), {"--port-dir", "/tmp"});
    return bParseSimOptions(args, options, help, error);
  };
  String error;
  TSimOptions options;
  // --values with a file needs --definitions, and the reverse also holds. --write-definitions is
  // refused next to a value file but taken with builtin.
  EXPECT_FALSE(parse({"--values", "v.xml"}, options, error));
  EXPECT_EQ(error, "option --values FILE needs --definitions");
  TSimOptions o2;
  EXPECT_FALSE(parse({"--definitions", "d.id"}, o2, error));
  TSimOptions o3;
  EXPECT_FALSE(parse({"--values", "v.xml", "--definitions", "d.id", "--write-definitions", "x"}, o3, error));
  TSimOptions builtin;
  ASSERT_TRUE(parse({"--values", "builtin", "--write-definitions", dir.File("VelorNMS.ID")}, builtin, error)) << error;

  // Building the built-in table also writes its definitions to the named file, which is read back
  // below.
  auto table = TSimValueTable::pFromOptions(builtin, error);
  ASSERT_NE(table, nullptr) << error;
  TVelorNmsBase written;
  ASSERT_TRUE(written.bLoadFromFile(dir.File("VelorNMS.ID")));
  // Every value of the table has its definition, and the error codes have their texts.
  for (Uint32 i = 0; i < written.pGetValueList()->u32GetCount(); ++i) {
    const Uint16 id = written.pGetValueList()->pGetData(i)->u16GetNmsId();
    if (id != TSimValueTable::kSendAllValues) {
      EXPECT_TRUE(table->bHas(id)) << NmsIdToString(id);
    }
  }
  // The written file holds one definition more than the table has values: the send-all id, defined
  // but not held as a table value.
  EXPECT_EQ(written.pGetValueList()->u32GetCount(), table->uGetCount() + 1);
  EXPECT_EQ(written.strGetErrorText(kSimErrorNotWritable), "Value not writable");
  EXPECT_NE(strSimUsage().find("--values FILE|builtin"), String::npos);

  // A path inside a folder that does not exist makes pFromOptions fail.
  builtin.strWriteDefinitions = dir.File("no/dir/x.id");
  EXPECT_EQ(TSimValueTable::pFromOptions(builtin, error), nullptr);
}

}  // namespace
