/*
 * Exercises TVelorNmsBase as a file format: loading definition files, saving them again, and
 * converting between plain XML and the protected container form. The definitions, errors and
 * FILE_INFO a file carries are checked, along with what a malformed, missing, duplicated or
 * endless input leaves behind. MakeContainer and OpenContainer build and read containers byte by
 * byte, without the storage classes, so the container layout is checked from outside. Each TEST_F
 * gets a fresh NmsBaseFile fixture: an empty temporary folder and an empty base, so no state
 * passes from one test to the next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <thread>

#include "base/VelorBase.h"
#include "nms/values/TVelorNmsBase.h"
#include "values/ValuesTestSupport.h"

namespace {

// A definition file as the database writes it (tabs for depth, CR LF line ends).
const String kDefinitionFile = CrLfLines({
    "<FILE_INFO>",
    "\t<VERSION>v1.4</VERSION>",
    "\t<CREATION_DATE>10:11:12</CREATION_DATE>",
    "\t<MODIFICATION_DATE>13:14:15</MODIFICATION_DATE>",
    "\t<NMS_ID_COUNT>3</NMS_ID_COUNT>",
    "\t<NMS_ERROR_COUNT>7</NMS_ERROR_COUNT>",
    "</FILE_INFO>",
    "<NMS_ERROR_LIST>",
    "\t<NMS_ERROR>",
    "\t\t<DESCRIPTION>Not writable</DESCRIPTION>",
    "\t\t<VALUE>5</VALUE>",
    "\t</NMS_ERROR>",
    "\t<NMS_ERROR>",
    "\t\t<DESCRIPTION>Unknown id</DESCRIPTION>",
    "\t\t<VALUE>258</VALUE>",
    "\t</NMS_ERROR>",
    "</NMS_ERROR_LIST>",
    "<NMS_ID_LIST>",
    "\t<NMS_ID>",
    "\t\t<NMS_ID>1.3091</NMS_ID>",
    "\t\t<NMS_READABLE>0</NMS_READABLE>",
    "\t\t<NMS_WRITABLE>1</NMS_WRITABLE>",
    "\t\t<NMS_TYPE>UINT8</NMS_TYPE>",
    "\t\t<NMS_DESCRIPTION>Send all values</NMS_DESCRIPTION>",
    "\t\t<VALUE_TYPE>DYNAMIC</VALUE_TYPE>",
    "\t\t<COMMAND>",
    "\t\t\t<COMMAND_NAME></COMMAND_NAME>",
    "\t\t\t<COMMAND_PARAMETERS></COMMAND_PARAMETERS>",
    "\t\t</COMMAND>",
    "\t\t<STATIC_CHOISES>",
    "\t\t\t<STATIC_VALUES>",
    "\t\t\t</STATIC_VALUES>",
    "\t\t\t<STATIC_DESCRIPTIONS>",
    "\t\t\t</STATIC_DESCRIPTIONS>",
    "\t\t</STATIC_CHOISES>",
    "\t</NMS_ID>",
    "\t<NMS_ID>",
    "\t\t<NMS_ID>2.17</NMS_ID>",
    "\t\t<NMS_READABLE>1</NMS_READABLE>",
    "\t\t<NMS_WRITABLE>1</NMS_WRITABLE>",
    "\t\t<NMS_TYPE>UINT16</NMS_TYPE>",
    "\t\t<NMS_DESCRIPTION>Channel</NMS_DESCRIPTION>",
    "\t\t<VALUE_TYPE>STATIC</VALUE_TYPE>",
    "\t\t<COMMAND>",
    "\t\t\t<COMMAND_NAME></COMMAND_NAME>",
    "\t\t\t<COMMAND_PARAMETERS></COMMAND_PARAMETERS>",
    "\t\t</COMMAND>",
    "\t\t<STATIC_CHOISES>",
    "\t\t\t<STATIC_VALUES>",
    "\t\t\t\t<VALUE>\\01\\FF</VALUE>",
    "\t\t\t\t<VALUE>\\00\\02</VALUE>",
    "\t\t\t</STATIC_VALUES>",
    "\t\t\t<STATIC_DESCRIPTIONS>",
    "\t\t\t\t<DESCRIPTION>High</DESCRIPTION>",
    "\t\t\t\t<DESCRIPTION>Low</DESCRIPTION>",
    "\t\t\t</STATIC_DESCRIPTIONS>",
    "\t\t</STATIC_CHOISES>",
    "\t</NMS_ID>",
    "</NMS_ID_LIST>",
});

/// Replaces the first occurrence of `from` in `text`.
String Replace(String text, const String& from, const String& to) {
  // Only the first match is replaced. A pattern that occurs more than once is widened with its
  // neighbours to pick the intended one: the "no NMS_WRITABLE" case takes in the following UINT16
  // type so that it hits the second definition.
  const auto at = text.find(from);
  // A missing pattern fails the test with the pattern as the message. The text then comes back
  // unchanged, so the case still runs.
  EXPECT_NE(at, String::npos) << from;
  if (at != String::npos) text.replace(at, from.size(), to);
  return text;
}

/// A container file made independently of the storage classes: header, byte pairs with
/// random bytes, container CRC. Other tools that follow the layout write exactly this.
String MakeContainer(const String& text, const String& key, bool compress) {
  // Uncompressed, the payload is the text itself.
  String payload = text;
  if (compress) {
    // compressBound is the most compress2 can produce. compress2 overwrites `size` with the real
    // length, which then trims the buffer.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    payload.assign(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(payload.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                        static_cast<uLong>(text.size()), 8),
              Z_OK);
    payload.resize(size);
  }
  // Little endian, lowest byte first: 256 becomes the bytes 00 01 00 00.
  auto le32 = [](Uint32 v) {
    String s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  // Five 32-bit words and 28 zero bytes make a 48-byte header. The third word is the payload
  // length and the fourth the compression flag. OpenContainer expects the first byte pair at
  // offset 48.
  String file = le32(705) + le32(256) + le32(static_cast<Uint32>(payload.size())) + le32(compress ? 1 : 0) + le32(17) +
                String(28, '\0');
  // A fixed seed makes the same file on every run. Each random byte is XORed out again on reading,
  // so its value never matters.
  std::mt19937 random(42);
  // Each payload byte becomes a pair: a random byte r, then payload ^ key ^ r. The key repeats, so
  // with a 10-byte key, payload byte 12 uses key[2].
  for (std::size_t i = 0; i < payload.size(); ++i) {
    const char r = static_cast<char>(random() & 0xFF);
    file += r;
    file += static_cast<char>(payload[i] ^ key[i % key.size()] ^ r);
  }
  // The CRC covers header and pairs, and is appended high byte first. A payload of n bytes thus
  // gives 48 + 2n + 2 = 2n + 50 bytes.
  const unsigned short crc = CalcCrc16(file.data(), static_cast<unsigned>(file.size()), 0x1234, true, true, 0xEEEE);
  file += static_cast<char>(crc >> 8);
  file += static_cast<char>(crc & 0xFF);
  return file;
}

/// The text inside a container file, read by hand; fails the test on any layout mismatch.
String OpenContainer(const String& file, const String& key) {
  // The bytes are read back from at+3 down to at, so the byte at `at` ends up lowest, the reverse
  // of MakeContainer's le32.
  auto le32 = [&](std::size_t at) {
    Uint32 v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<Uint8>(file[at + i]);
    return v;
  };
  // 50 bytes are the header and the CRC alone. A file no longer than that holds no payload, and
  // returning early avoids reading past its end.
  EXPECT_GT(file.size(), 50u);
  if (file.size() <= 50) return "";
  const Uint32 n = le32(8);
  EXPECT_EQ(le32(0), 705u);
  EXPECT_EQ(le32(4), 256u);
  EXPECT_EQ(le32(12), 1u);   // compressed
  EXPECT_EQ(le32(16), 17u);  // length of "Velor NMS ID File", the id itself is not stored
  EXPECT_EQ(file.substr(20, 28), String(28, '\0'));
  // The size has to match the stored payload length exactly: for n = 1000, 2050 bytes.
  EXPECT_EQ(file.size(), 2 * static_cast<std::size_t>(n) + 50);
  // The CRC is computed over everything except its own last two bytes.
  const unsigned short crc = CalcCrc16(file.data(), static_cast<unsigned>(file.size() - 2), 0x1234, true, true, 0xEEEE);
  EXPECT_EQ(static_cast<Uint8>(file[file.size() - 2]), crc >> 8);
  EXPECT_EQ(static_cast<Uint8>(file[file.size() - 1]), crc & 0xFF);
  String payload;
  // XORing the two bytes of a pair cancels the random byte and leaves payload ^ key. XORing with
  // the same key byte again gives the payload byte.
  for (Uint32 i = 0; i < n; ++i)
    payload += static_cast<char>(file[48 + 2 * i] ^ file[49 + 2 * i] ^ key[i % key.size()]);
  EXPECT_EQ(static_cast<Uint8>(payload[0]), 0x78);  // a zlib stream
  // The buffer is 1 MiB. uncompress reports the real length in `size` and fails on a document that
  // does not fit.
  String text(1 << 20, '\0');
  uLongf size = static_cast<uLongf>(text.size());
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(text.data()), &size, reinterpret_cast<const Bytef*>(payload.data()),
                       static_cast<uLong>(payload.size())),
            Z_OK);
  text.resize(size);
  return text;
}

// Write puts the bytes into a file of that name in the temporary folder and returns its path,
// ready for bLoadFromFile.
class NmsBaseFile : public ::testing::Test {
protected:
  String Write(const String& name, const String& bytes) {
    const String file = dir.File(name);
    WriteFileBytes(file, bytes);
    return file;
  }
  TempDir dir;
  TVelorNmsBase base;
};

// The counts in FILE_INFO are kept as written. The lists themselves hold two errors and two
// definitions.
TEST_F(NmsBaseFile, LoadsDefinitionsErrorsAndFileInfo) {
  ASSERT_TRUE(base.bLoadFromFile(Write("plain.id", kDefinitionFile)));
  const TVelorNmsFileInfo* info = base.pGetFileInfo();
  EXPECT_EQ(info->strGetVersion(), "v1.4");
  EXPECT_EQ(info->strGetCreationDate(), "10:11:12");
  EXPECT_EQ(info->strGetModificationDate(), "13:14:15");
  EXPECT_EQ(info->strGetNmsIdCount(), "3");  // carried, not recounted
  EXPECT_EQ(info->strGetNmsErrorCount(), "7");

  ASSERT_EQ(base.pGetErrorList()->u32GetCount(), 2u);
  ASSERT_EQ(base.pGetValueList()->u32GetCount(), 2u);
  // Definitions are found by their id text exactly as the file writes it.
  const TVelorNmsValue* send_all = base.pGetValueList()->pFind("1.3091");
  ASSERT_NE(send_all, nullptr);
  EXPECT_FALSE(send_all->bGetReadable());
  EXPECT_TRUE(send_all->bGetWritable());
  // strGetValueType gives the NMS_TYPE text, while strGetChoiseType gives the VALUE_TYPE text.
  EXPECT_EQ(send_all->strGetValueType(), "UINT8");
  EXPECT_EQ(send_all->strGetDescription(), "Send all values");
  const TVelorNmsValue* channel = base.pGetValueList()->pFind("2.17");
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->strGetChoiseType(), "STATIC");
  ASSERT_EQ(channel->pGetStaticChoises()->u32GetCount(), 2u);
  // The static value text \01\FF is read as backslash-hex bytes, giving the two bytes 0x01 0xFF.
  EXPECT_EQ(channel->pGetStaticChoise(0)->vstrGetValue().strGetString(), Bytes({0x01, 0xFF}));
  EXPECT_EQ(channel->pGetStaticChoise(0)->strGetDescription(), "High");
  // The second choice, written \00\02, gives 2.
  EXPECT_EQ(channel->pGetStaticChoise(1)->u32GetValueType(), 2u);
}

TEST_F(NmsBaseFile, ReadsMoreThanItWrites) {
  // Lists one level down, a VALUE_DESCRIPTION, readable 2, uncommon leaf names, three
  // static values against two descriptions, and no COMMAND.
  const String text = CrLfLines({
      "<?xml version=\"1.0\"?>",
      "<ROOT>",
      "<FILE_INFO>",
      "</FILE_INFO>",
      "<NMS_ERROR_LIST>",
      "<E>",
      "<VALUE_DESCRIPTION>A</VALUE_DESCRIPTION>",
      "<DESCRIPTION>B</DESCRIPTION>",
      "<VALUE>9</VALUE>",
      "</E>",
      "</NMS_ERROR_LIST>",
      "<NMS_ID_LIST>",
      "<ANY>",
      "<NMS_ID>01.03091</NMS_ID>",
      "<NMS_READABLE>2</NMS_READABLE>",
      "<NMS_WRITABLE>0</NMS_WRITABLE>",
      "<NMS_TYPE>uint8</NMS_TYPE>",
      "<NMS_DESCRIPTION>D</NMS_DESCRIPTION>",
      "<VALUE_TYPE>static</VALUE_TYPE>",
      "<STATIC_CHOISES>",
      "<STATIC_VALUES>",
      "<X>\\01</X>",
      "<Y>\\02</Y>",
      "<Z>\\03</Z>",
      "</STATIC_VALUES>",
      "<STATIC_DESCRIPTIONS>",
      "<P>one</P>",
      "<Q>two</Q>",
      "</STATIC_DESCRIPTIONS>",
      "</STATIC_CHOISES>",
      "</ANY>",
      "</NMS_ID_LIST>",
      "</ROOT>",
  });
  // None of these departures makes the load fail.
  ASSERT_TRUE(base.bLoadFromFile(Write("loose.id", text)));
  // An empty FILE_INFO gives the defaults "v0.00" and "0".
  EXPECT_EQ(base.pGetFileInfo()->strGetVersion(), "v0.00");
  EXPECT_EQ(base.pGetFileInfo()->strGetNmsIdCount(), "0");
  // The id is kept as written, leading zeros included.
  const TVelorNmsValue* definition = base.pGetValueList()->pFind("01.03091");
  ASSERT_NE(definition, nullptr);
  EXPECT_TRUE(definition->bGetReadable());
  // READABLE 2 counts as readable and is kept as "1".
  EXPECT_EQ(definition->strGetReadable(), "1");
  // The lower-case type "uint8" is not taken as UINT8, and the lower-case "static" gives DYNAMIC,
  // not STATIC.
  EXPECT_EQ(definition->strGetValueType(), "NONE");
  EXPECT_EQ(definition->strGetChoiseType(), "DYNAMIC");
  // Three values against two descriptions give two choices; the surplus value is dropped.
  EXPECT_EQ(definition->pGetStaticChoises()->u32GetCount(), 2u);
  // The error text is the VALUE_DESCRIPTION followed by the DESCRIPTION, "A" then "B".
  EXPECT_EQ(base.strGetErrorText(9), "AB");

  // Saved and loaded again, the error keeps "AB" as its description.
  const String saved = dir.File("saved.id");
  ASSERT_TRUE(base.bSaveToFile(saved));
  // The merged text is written as a single description, so reloading gives "AB" again, not "ABB".
  EXPECT_EQ(ReadFileBytes(saved).find("VALUE_DESCRIPTION"), String::npos);
  TVelorNmsBase again;
  ASSERT_TRUE(again.bLoadFromFile(saved));
  EXPECT_EQ(again.strGetErrorText(9), "AB");
  EXPECT_EQ(again.pGetValueList()->pFind("01.03091")->strGetReadable(), "1");
}

// One malformed file, and what a base holding one earlier definition and one earlier error must
// contain after the load fails.
struct BrokenFile {
  const char* what;
  String text;
  bool definitions_kept;  // the definitions loaded before stay in the list
  Uint32 definitions;     // definitions in the list afterwards (when not kept)
  Uint32 errors;          // error definitions afterwards
};

TEST_F(NmsBaseFile, MissingElementsFailTheLoad) {
  // The match includes "<VALUE>" because only the second definition has static values. The first
  // definition's STATIC_CHOISES stays, so only the second definition breaks.
  const String no_choises = Replace(kDefinitionFile, "\t\t<STATIC_CHOISES>\r\n\t\t\t<STATIC_VALUES>\r\n\t\t\t\t<VALUE>",
                                    "\t\t<OTHER>\r\n\t\t\t<STATIC_VALUES>\r\n\t\t\t\t<VALUE>");
  // As the expected numbers trace: without FILE_INFO the earlier definition stays. Without
  // NMS_ID_LIST the definitions end up empty. Without NMS_ERROR_LIST both new definitions are in
  // and no errors are left. A fault in the second definition leaves only the first (1.3091). In
  // every case but the missing error list, the earlier error survives.
  const BrokenFile cases[] = {
      {"no FILE_INFO", Replace(Replace(kDefinitionFile, "<FILE_INFO>", "<INFO>"), "</FILE_INFO>", "</INFO>"), true, 0,
       1},
      {"no NMS_ID_LIST", Replace(kDefinitionFile, "<NMS_ID_LIST>", "<IDS>"), false, 0, 1},
      {"no NMS_ERROR_LIST", Replace(kDefinitionFile, "<NMS_ERROR_LIST>", "<ERRORS>"), false, 2, 0},
      {"second definition without STATIC_CHOISES", no_choises, false, 1, 1},
      {"no NMS_TYPE", Replace(kDefinitionFile, "<NMS_TYPE>UINT16</NMS_TYPE>", ""), false, 1, 1},
      {"no NMS_ID", Replace(kDefinitionFile, "<NMS_ID>2.17</NMS_ID>", ""), false, 1, 1},
      {"no NMS_DESCRIPTION", Replace(kDefinitionFile, "<NMS_DESCRIPTION>Channel</NMS_DESCRIPTION>", ""), false, 1, 1},
      {"no VALUE_TYPE", Replace(kDefinitionFile, "<VALUE_TYPE>STATIC</VALUE_TYPE>", ""), false, 1, 1},
      {"no NMS_WRITABLE",
       Replace(kDefinitionFile, "<NMS_WRITABLE>1</NMS_WRITABLE>\r\n\t\t<NMS_TYPE>UINT16", "<NMS_TYPE>UINT16"), false, 1,
       1},
      {"readable not a number",
       Replace(kDefinitionFile, "<NMS_READABLE>1</NMS_READABLE>", "<NMS_READABLE>yes</NMS_READABLE>"), false, 1, 1},
      {"no STATIC_DESCRIPTIONS",
       Replace(kDefinitionFile, "<STATIC_DESCRIPTIONS>\r\n\t\t\t\t<DESCRIPTION>High",
               "<SD>\r\n\t\t\t\t<DESCRIPTION>High"),
       false, 1, 1},
  };
  // Each case starts from its own base holding definition 9.9 and error 1. The counts afterwards
  // show which list the failed load replaced.
  for (const auto& c : cases) {
    TVelorNmsBase db;
    // Earlier content: one definition and one error.
    db.pGetErrorList()->strAdd(new TVelorNmsError("Earlier", "1"));
    db.pGetValueList()->strAdd(new TVelorNmsValue("9.9"), "9.9");

    // c.what names the case in every failure message of this loop.
    EXPECT_FALSE(db.bLoadFromFile(Write("broken.id", c.text))) << c.what;
    if (c.definitions_kept) {
      EXPECT_NE(db.pGetValueList()->pFind("9.9"), nullptr) << c.what;
    } else {
      EXPECT_EQ(db.pGetValueList()->u32GetCount(), c.definitions) << c.what;
      if (c.definitions > 0) {
        EXPECT_NE(db.pGetValueList()->pFind("1.3091"), nullptr) << c.what;
      }
    }
    EXPECT_EQ(db.pGetErrorList()->u32GetCount(), c.errors) << c.what;
    // When one error is expected, it has to be the earlier one, which shows the error list was
    // left alone.
    if (c.errors == 1) {
      EXPECT_EQ(db.strGetErrorText(1), "Earlier") << c.what;
    }
  }
}

// A missing file and a folder path both load as success and change nothing. Bytes that are no XML,
// and an empty file, fail.
TEST_F(NmsBaseFile, MissingFileChangesNothingAndGarbageFails) {
  base.pGetValueList()->strAdd(new TVelorNmsValue("1.1"), "1.1");
  EXPECT_TRUE(base.bLoadFromFile(dir.File("absent.id")));
  EXPECT_EQ(base.pGetValueList()->u32GetCount(), 1u);
  EXPECT_FALSE(base.bLoadFromFile(Write("garbage.id", Bytes({0x00, 0xFF, 0x10, '<', 'x'}))));
  EXPECT_FALSE(base.bLoadFromFile(Write("empty.id", "")));
  EXPECT_TRUE(base.bLoadFromFile(dir.Path().string()));  // a folder is no file of that name
  EXPECT_EQ(base.pGetValueList()->u32GetCount(), 1u);
}

// An id defined twice would make the second definition unreachable; a stream (a pipe, a
// FIFO, /dev/stdin) is read once, up to the limit of a file, and refused beyond it.
TEST_F(NmsBaseFile, DuplicateIdsAndStreamsAreBounded) {
  // Renaming the second definition's id to the first's fails the whole load.
  EXPECT_FALSE(base.bLoadFromFile(
      Write("twice.id", Replace(kDefinitionFile, "<NMS_ID>2.17</NMS_ID>", "<NMS_ID>01.03091</NMS_ID>"))));
  // The message names the list element by position and the duplicate id.
  EXPECT_EQ(base.strGetLastError(), "NMS_ID_LIST element 2 (NMS_ID 01.03091): NMS id 01.03091 is defined twice");

  // Opening a FIFO for writing blocks until a reader opens it, so the writer runs on its own
  // thread and is joined only after the load has read it.
  const String fifo = dir.File("definitions.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { WriteFileBytes(fifo, kDefinitionFile); });
  const bool loaded = base.bLoadFromFile(fifo);
  writer.join();
  EXPECT_TRUE(loaded) << base.strGetLastError();
  EXPECT_EQ(base.pGetValueList()->u32GetCount(), 2u);

  EXPECT_FALSE(base.bLoadFromFile("/dev/zero"));  // never ends
  // The error text states both size limits, 32 MiB for a protected file and 16 MiB for plain XML.
  EXPECT_EQ(base.strGetLastError(),
            "the file is larger than 32 MiB, more than a protected file may be (plain XML: 16 MiB)");
}

TEST(NmsFileInfo, VersionCounter) {
  const std::pair<const char*, const char*> steps[] = {
      {"v0.00", "v1."}, {"v1.", "v2."}, {"v9.", "v1.0"}, {"v1.0", "v1.1"}, {"v9.9", "v1.00"}, {"v1.00", "v1.01"},
  };
  for (const auto& [from, to] : steps) EXPECT_EQ(TVelorNmsFileInfo::strNextVersion(from), to) << from;
  // Two dots, an empty text, no number, or letters in place of digits all throw EConvertError.
  for (const char* bad : {"v1.2.3", "", "v", "va.b"})
    EXPECT_THROW(TVelorNmsFileInfo::strNextVersion(bad), EConvertError) << bad;
}

// A save moves the version one step and sets the modification date before writing.
TEST_F(NmsBaseFile, SaveAdvancesVersionAndBadVersionWritesNothing) {
  const String file = dir.File("db.id");
  base.pGetFileInfo()->vSetVersion("v9.");
  ASSERT_TRUE(base.bSaveToFile(file));
  EXPECT_EQ(base.pGetFileInfo()->strGetVersion(), "v1.0");
  EXPECT_FALSE(base.pGetFileInfo()->strGetModificationDate().empty());
  const String written = ReadFileBytes(file);
  EXPECT_NE(written.find("\t<VERSION>v1.0</VERSION>\r\n"), String::npos);

  // With a version that cannot be advanced, nothing is written. The old file stays byte for byte,
  // the version stays as set, and a new file is not created.
  base.pGetFileInfo()->vSetVersion("v1.2.3");
  EXPECT_FALSE(base.bSaveToFile(file));
  EXPECT_EQ(ReadFileBytes(file), written);
  EXPECT_EQ(base.pGetFileInfo()->strGetVersion(), "v1.2.3");
  EXPECT_FALSE(base.bSaveToFile(dir.File("new.id")));
  EXPECT_FALSE(FileExists(dir.File("new.id")));

  // A file that cannot be written: false, nothing left behind.
  base.pGetFileInfo()->vSetVersion("v1.");
  // With a valid version again, a path in a missing folder still fails.
  EXPECT_FALSE(base.bSaveToFile(dir.File("no/such/folder/db.id")));
}

// A loaded file saves back identical except for the version, v1.4 to v1.5, and the modification
// time.
TEST_F(NmsBaseFile, SavedLayoutIsTheLoadedLayout) {
  ASSERT_TRUE(base.bLoadFromFile(Write("plain.id", kDefinitionFile)));
  const String file = dir.File("saved.id");
  ASSERT_TRUE(base.bSaveToFile(file));
  // Only the version and the modification time move.
  const String expected =
      Replace(Replace(kDefinitionFile, "v1.4", "v1.5"), "13:14:15", base.pGetFileInfo()->strGetModificationDate());
  EXPECT_EQ(ReadFileBytes(file), expected);
  // The document text in memory is exactly what was written to disk.
  EXPECT_EQ(base.strGetDocumentText(), expected);
}

// An unknown code, and code 0, give "*Invalid Error Code*".
TEST_F(NmsBaseFile, ErrorTextsByCode) {
  EXPECT_EQ(base.strGetErrorText(5), "*Invalid Error Code*");
  // "05" does not answer for 5. Of the two entries with code 5, the first one added wins.
  base.pGetErrorList()->strAdd(new TVelorNmsError("leading zero", "05"));
  base.pGetErrorList()->strAdd(new TVelorNmsError("first", "5"));
  base.pGetErrorList()->strAdd(new TVelorNmsError("second", "5"));
  base.pGetErrorList()->strAdd(new TVelorNmsError("max", "65535"));
  EXPECT_EQ(base.strGetErrorText(5), "first");
  EXPECT_EQ(base.strGetErrorText(65535), "max");
  EXPECT_EQ(base.strGetErrorText(0), "*Invalid Error Code*");
  // The same lookup also works through the TNmsErrorTextSource base.
  const TNmsErrorTextSource& source = base;
  EXPECT_EQ(source.strGetErrorText(5), "first");
}

TEST_F(NmsBaseFile, ProtectedRoundTripIsTheContainerLayout) {
  ASSERT_TRUE(base.bLoadFromFile(Write("plain.id", kDefinitionFile)));
  // From here on, bSaveToFile writes the container instead of plain XML.
  base.vSetProtectedSave(true);
  const String file = dir.File("VelorNMS.ID");
  ASSERT_TRUE(base.bSaveToFile(file));
  // The container holds exactly the plain document, compressed and scrambled with the key.
  EXPECT_EQ(OpenContainer(ReadFileBytes(file), kNmsIdFileKey), base.strGetDocumentText());

  TVelorNmsBase loaded;
  ASSERT_TRUE(loaded.bLoadFromFile(file));
  // The save advanced the version from v1.4, and the container carries that.
  EXPECT_EQ(loaded.pGetFileInfo()->strGetVersion(), "v1.5");
  EXPECT_EQ(loaded.pGetFileInfo()->strGetCreationDate(), "10:11:12");
  EXPECT_EQ(loaded.pGetValueList()->u32GetCount(), 2u);
  // The static value keeps its escaped text through the round trip.
  EXPECT_EQ(loaded.pGetValueList()->pFind("2.17")->pGetStaticChoise(0)->strGetValueText(), "\\01\\FF");
  EXPECT_EQ(loaded.strGetErrorText(258), "Unknown id");
  EXPECT_EQ(loaded.strGetDocumentText(), base.strGetDocumentText());
}

// Containers written outside the storage classes load, both with and without compression.
TEST_F(NmsBaseFile, ContainersOfOtherToolsLoad) {
  for (bool compress : {true, false}) {
    TVelorNmsBase db;
    ASSERT_TRUE(db.bLoadFromFile(Write("other.id", MakeContainer(kDefinitionFile, kNmsIdFileKey, compress))))
        << compress;
    EXPECT_EQ(db.pGetValueList()->u32GetCount(), 2u);
    EXPECT_EQ(db.strGetErrorText(5), "Not writable");
  }
  // A container with another key is no valid container for this database, and its bytes
  // are no XML either.
  TVelorNmsBase db;
  // The same container under another key decodes to bytes that are no XML, so the load fails.
  EXPECT_FALSE(db.bLoadFromFile(Write("foreign.id", MakeContainer(kDefinitionFile, "OTHER_KEY", true))));
}

// bExportToFile writes the document as loaded, in the form its flag asks for. Unlike bSaveToFile,
// it leaves version and dates as they are.
TEST_F(NmsBaseFile, ConvertingBetweenFormsKeepsTheXml) {
  const String plain = Write("plain.id", kDefinitionFile);
  ASSERT_TRUE(base.bLoadFromFile(plain));
  const String packed = dir.File("packed.id");
  ASSERT_TRUE(base.bExportToFile(packed, true));
  // The packed form holds exactly the original text, v1.4 included.
  EXPECT_EQ(OpenContainer(ReadFileBytes(packed), kNmsIdFileKey), kDefinitionFile);

  TVelorNmsBase unpacker;
  ASSERT_TRUE(unpacker.bLoadFromFile(packed));
  const String unpacked = dir.File("unpacked.id");
  ASSERT_TRUE(unpacker.bExportToFile(unpacked, false));
  EXPECT_EQ(ReadFileBytes(unpacked), kDefinitionFile);
  EXPECT_EQ(unpacker.pGetFileInfo()->strGetVersion(), "v1.4");
  // A path in a missing folder makes the export fail.
  EXPECT_FALSE(unpacker.bExportToFile(dir.File("no/folder/x.id"), false));
}

}  // namespace
