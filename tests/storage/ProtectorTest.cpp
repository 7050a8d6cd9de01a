/*
 * Tests TProtector's container format and its TCompressor and TStreamString helpers against bytes
 * built or checked by hand. A container has a 48-byte header: five little-endian 32-bit fields,
 * then zero bytes. Each payload byte follows as a pair: a noise byte, then the payload byte XORed
 * with the key byte and that noise. A two-byte big-endian CRC over everything before it ends the
 * file. BuildContainer writes this layout independently, so loads can be fed chosen or damaged
 * headers, and U32At reads header fields back from saved files.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include "TempDir.h"
#include "base/VelorBase.h"
#include "storage/TCompressor.h"
#include "storage/TProtector.h"
#include "storage/TStreamString.h"

namespace {

using namespace std::string_literals;

// Reads four bytes at offset as a little-endian value: the loop starts at the highest byte and
// shifts each earlier one in below it, so bytes 01 02 00 00 give 0x0201 = 513.
Uint32 U32At(const String& bytes, std::size_t offset) {
  Uint32 v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<Uint8>(bytes[offset + i]);
  return v;
}

// A text of every byte value, longer than the key and than one compression chunk.
String SampleText(std::size_t size) {
  String text;
  // Adding i / 251 shifts the pattern every 251 bytes so it does not repeat with period 256; for
  // example i = 251 gives (1757 + 1) & 0xFF = 222.
  for (std::size_t i = 0; i < size; ++i) text += static_cast<char>((i * 7 + i / 251) & 0xFF);
  return text;
}

// Writes a container by hand, independently of TProtector, with chosen header values.
String BuildContainer(const String& payload, const String& key, Uint32 compressed, Uint32 idLength,
                      Uint32 magic = 705) {
  // Header fields go at byte offsets 0, 4, 8, 12 and 16, least significant byte first; bytes 20 to
  // 47 stay zero.
  String bytes(48, '\0');
  const Uint32 fields[] = {magic, 256, static_cast<Uint32>(payload.size()), compressed, idLength};
  for (int f = 0; f < 5; ++f)
    for (int b = 0; b < 4; ++b) bytes[f * 4 + b] = static_cast<char>((fields[f] >> (8 * b)) & 0xFF);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    // The noise byte is a fixed function of the position, so the same arguments always give the
    // same file; the loader removes it again by XORing both bytes of the pair.
    const char r = static_cast<char>(i * 31 + 5);
    bytes += r;
    bytes += static_cast<char>(payload[i] ^ key[i % key.size()] ^ r);
  }
  // The CRC covers the header and all payload pairs, so a file built here passes the size and CRC
  // checks and any refusal comes from the later steps.
  const Uint16 crc = TProtector::u16CalcContainerCrc(bytes.data(), bytes.size());
  bytes += static_cast<char>(crc >> 8);
  bytes += static_cast<char>(crc & 0xFF);
  return bytes;
}

class ProtectorTest : public ::testing::Test {
protected:
  TempDir dir;
  String path = dir.File("data.id");

  static void Configure(TProtector& p, const String& key, bool compress, bool useID,
                        const String& id = "Velor NMS ID File") {
    p.vSetKey(key);
    p.vSetCompressData(compress);
    p.vSetUseFileID(useID);
    p.vSetFileID(id);
  }
};

// Fixed inputs pin the CRC variant: the nine ASCII digits and the empty input each give one known
// value.
TEST(ContainerCrc, CheckValues) {
  EXPECT_EQ(TProtector::u16CalcContainerCrc("123456789", 9), 0xDB5C);
  EXPECT_EQ(TProtector::u16CalcContainerCrc("", 0), 0xC2A6);
}

TEST_F(ProtectorTest, PlainFileLayoutByteForByte) {
  TProtector p;
  Configure(p, "KQ7", false, false, "ID-17");
  const String text = "hello, world";
  p.SaveToFile(path, text);
  // Saving leaves the object's data empty and the valid flag false; a load is what fills them.
  EXPECT_TRUE(p.strGetData().empty());
  EXPECT_FALSE(p.bGetValidKeyFile());

  const String file = ReadFileBytes(path);
  // Two bytes per payload byte plus 48 header bytes and 2 CRC bytes: 12 characters give 74 bytes.
  ASSERT_EQ(file.size(), 2 * text.size() + 50);
  EXPECT_EQ(U32At(file, 0), 705u);
  EXPECT_EQ(U32At(file, 4), 256u);
  EXPECT_EQ(U32At(file, 8), text.size());
  EXPECT_EQ(U32At(file, 12), 0u);
  EXPECT_EQ(U32At(file, 16), 5u);  // length of FileID, stored although it is not used
  EXPECT_EQ(file.substr(20, 28), String(28, '\0'));
  for (std::size_t i = 0; i < text.size(); ++i)
    EXPECT_EQ(static_cast<char>(file[48 + 2 * i] ^ file[49 + 2 * i] ^ "KQ7"[i % 3]), text[i]) << i;
  const Uint16 crc = TProtector::u16CalcContainerCrc(file.data(), file.size() - 2);
  EXPECT_EQ(static_cast<Uint8>(file[file.size() - 2]), crc >> 8);
  EXPECT_EQ(static_cast<Uint8>(file[file.size() - 1]), crc & 0xFF);
  EXPECT_EQ(p.GetHeader().u32DataLength, text.size());
}

TEST_F(ProtectorTest, HandBuiltFileLoads) {
  // The magic values are written but not checked on load.
  WriteFileBytes(path, BuildContainer("payload", "key", 0, 0, /*magic=*/0));
  TProtector p;
  p.vSetKey("key");
  p.LoadFromFile(path);
  EXPECT_TRUE(p.bGetValidKeyFile()) << p.strGetLastError();
  EXPECT_EQ(p.strGetData(), "payload");
  EXPECT_EQ(p.strGetLastError(), "");
}

TEST_F(ProtectorTest, RoundTripsInEveryMode) {
  // The appended "\0tail" puts a NUL byte inside the text, so the round trip must keep binary data
  // and not stop at the first zero.
  const String text = SampleText(20000) + "\0tail"s;
  const String id = "Velor NMS ID File";
  struct Case {
    bool compress;
    bool useID;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "compress=" << c.compress << " useID=" << c.useID);
    TProtector writer;
    Configure(writer, "KQ7_ZRAM_WELT_PX42_HV9", c.compress, c.useID, id);
    writer.SaveToFile(path, text);
    const String file = ReadFileBytes(path);
    // The header field at offset 12 records whether the payload was compressed.
    EXPECT_EQ(U32At(file, 12), c.compress ? 1u : 0u);
    if (!c.compress) {
      // Only uncompressed sizes are predictable: a used ID adds its length plus two bytes to the
      // payload, each doubled like the text, so the 20005-byte text with the 17-character ID gives
      // 2 * (20005 + 19) + 50 = 40098 bytes.
      EXPECT_EQ(file.size(), 2 * (text.size() + (c.useID ? id.size() + 2 : 0)) + 50);
    }

    TProtector reader;
    Configure(reader, "KQ7_ZRAM_WELT_PX42_HV9", c.compress, c.useID, id);
    reader.LoadFromFile(path);
    EXPECT_TRUE(reader.bGetValidKeyFile()) << reader.strGetLastError();
    EXPECT_EQ(reader.strGetData(), text);
  }
}

TEST_F(ProtectorTest, PassiveFileIDIsTakenFromTheFile) {
  TProtector writer;
  Configure(writer, "key", true, true, "Stored ID");
  writer.SaveToFile(path, "text");

  TProtector passive;
  // This reader has compression off although the file was compressed, so the load follows the
  // header's flag; passive mode also replaces its empty ID with the one stored in the file.
  Configure(passive, "key", false, true, "");
  passive.vSetPassiveFileID(true);
  passive.LoadFromFile(path);
  EXPECT_TRUE(passive.bGetValidKeyFile()) << passive.strGetLastError();
  EXPECT_EQ(passive.strGetFileID(), "Stored ID");
  EXPECT_EQ(passive.strGetData(), "text");

  TProtector other;
  Configure(other, "key", false, true, "Other ID!");
  other.LoadFromFile(path);
  EXPECT_FALSE(other.bGetValidKeyFile());
  EXPECT_EQ(other.strGetLastError(), "Invalid file id!");
  EXPECT_EQ(other.strGetData(), "text");  // the payload without the identification

  // A payload too short to hold the identification the header announces.
  WriteFileBytes(path, BuildContainer("abc", "key", 0, 10));
  // Unlike the mismatched ID above, where the payload was still returned, no data is kept here.
  passive.LoadFromFile(path);
  EXPECT_FALSE(passive.bGetValidKeyFile());
  EXPECT_EQ(passive.strGetLastError(), "Invalid file id!");
  EXPECT_EQ(passive.strGetData(), "");
}

TEST_F(ProtectorTest, TwoSavesDifferAndLoadAlike) {
  TProtector p;
  Configure(p, "key", false, false);
  p.SaveToFile(path, "same text");
  const String first = ReadFileBytes(path);
  p.SaveToFile(path, "same text");
  const String second = ReadFileBytes(path);
  // Saving the same text twice must give different bytes, while both files still load to that
  // text.
  EXPECT_NE(first, second);
  for (const String& file : {first, second}) {
    WriteFileBytes(path, file);
    p.LoadFromFile(path);
    EXPECT_TRUE(p.bGetValidKeyFile());
    EXPECT_EQ(p.strGetData(), "same text");
  }
}

TEST_F(ProtectorTest, AnyChangedByteIsRefused) {
  TProtector p;
  Configure(p, "key", true, true);
  p.SaveToFile(path, "<A>\r\n\t<B>1</B>\r\n</A>\r\n");
  const String good = ReadFileBytes(path);
  // Every byte, header and CRC included, is flipped with three masks; either the size or the CRC
  // error is accepted, depending on which check the damaged byte trips, and nothing is decoded in
  // either case.
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (int flip : {0x01, 0x80, 0xFF}) {
      String bad = good;
      bad[i] = static_cast<char>(bad[i] ^ flip);
      WriteFileBytes(path, bad);
      p.LoadFromFile(path);
      EXPECT_FALSE(p.bGetValidKeyFile()) << "byte " << i << " flip " << flip;
      EXPECT_TRUE(p.strGetLastError() == "Invalid CRC!" || p.strGetLastError() == "Invalid file size!")
          << p.strGetLastError();
      EXPECT_EQ(p.strGetData(), "");
    }
  }
  // Removing the last byte or appending one changes the total length, so the size check refuses it
  // whatever the CRC bytes then hold.
  for (const String& bad : {good.substr(0, good.size() - 1), good + "x"}) {
    WriteFileBytes(path, bad);
    p.LoadFromFile(path);
    EXPECT_EQ(p.strGetLastError(), "Invalid file size!");
  }
}

TEST_F(ProtectorTest, WrongKeyPassesTheChecksAndThenFails) {
  const String text = "<FILE_INFO>\r\n\t<NMS_VALUE_COUNT>3</NMS_VALUE_COUNT>\r\n</FILE_INFO>\r\n";
  // Without compression or an ID nothing checks the decoded bytes, so a wrong key still loads as
  // valid with no error; inflating or comparing the ID is what exposes it.
  struct Case {
    bool compress;
    bool useID;
    bool valid;
    const char* reason;
  } cases[] = {
      {false, false, true, ""},  // size and CRC pass; the bytes are wrong
      {true, false, false, "Invalid compression data!"},
      {false, true, false, "Invalid file id!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    TProtector writer;
    Configure(writer, "right key", c.compress, c.useID);
    writer.SaveToFile(path, text);
    TProtector reader;
    Configure(reader, "wrong key", c.compress, c.useID);
    reader.LoadFromFile(path);
    EXPECT_EQ(reader.bGetValidKeyFile(), c.valid);
    EXPECT_EQ(reader.strGetLastError(), c.reason);
    // In every case the decoded data differs from the text written with the right key.
    EXPECT_NE(reader.strGetData(), text);
  }
}

TEST_F(ProtectorTest, TruncatedCompressedPayloadIsRefused) {
  TCompressor compressor;
  const String stream = compressor.Compress(SampleText(3000));
  // Six bytes are cut from the end of a valid zlib stream and the container is built around it
  // with the compression flag set, so size and CRC fit and only decompression can refuse it.
  WriteFileBytes(path, BuildContainer(stream.substr(0, stream.size() - 6), "key", 1, 0));
  TProtector p;
  p.vSetKey("key");
  p.LoadFromFile(path);
  EXPECT_FALSE(p.bGetValidKeyFile());
  EXPECT_EQ(p.strGetLastError(), "Invalid compression data!");
  EXPECT_EQ(p.strGetData(), "");
}

TEST_F(ProtectorTest, EmptyPayloadAndEmptyKey) {
  TProtector p;
  Configure(p, "key", false, false);
  p.SaveToFile(path, "");
  // An empty text still gives a 50-byte file of header and CRC, yet loading refuses it with the
  // size error.
  EXPECT_EQ(ReadFileBytes(path).size(), 50u);
  p.LoadFromFile(path);
  EXPECT_FALSE(p.bGetValidKeyFile());
  EXPECT_EQ(p.strGetLastError(), "Invalid file size!");

  p.SaveToFile(path, "data");
  TProtector noKey;
  // A protector never given a key reports the empty key rather than a size or CRC error.
  noKey.LoadFromFile(path);
  EXPECT_FALSE(noKey.bGetValidKeyFile());
  EXPECT_EQ(noKey.strGetLastError(), "Empty key!");

  // Saving needs a key: nothing is written and the old file stays.
  for (bool compress : {false, true}) {
    noKey.vSetCompressData(compress);
    // Both the plain and the compressing save path throw.
    EXPECT_THROW(noKey.SaveToFile(path, "data"), Exception);
  }
  p.LoadFromFile(path);
  EXPECT_TRUE(p.bGetValidKeyFile());
}

TEST_F(ProtectorTest, FileErrors) {
  TProtector p;
  Configure(p, "key", false, false);
  p.LoadFromFile(dir.File("missing.id"));
  EXPECT_FALSE(p.bGetValidKeyFile());
  // The error text names the missing file.
  EXPECT_NE(p.strGetLastError().find("missing.id"), String::npos);
  EXPECT_THROW(p.SaveToFile(dir.File("no/such/dir.id"), "x"), EFileError);
  p.LoadFromFile("/dev/zero");  // a stream that never ends: read up to the largest container
  EXPECT_EQ(p.strGetLastError(), "File too large!");

  p.SaveToFile(path, "abc");
  p.LoadFromFile(path);
  ASSERT_TRUE(p.bGetValidKeyFile());
  // Clear also resets the header, so the data length read from the file goes back to zero.
  p.Clear();
  EXPECT_FALSE(p.bGetValidKeyFile());
  EXPECT_EQ(p.strGetData(), "");
  EXPECT_EQ(p.GetHeader().u32DataLength, 0u);
}

TEST(Compressor, ProducesTheStandardStream) {
  const String text = SampleText(50000);
  TCompressor compressor;
  const String stream = compressor.Compress(text);
  // A result code of 0 means success, as in the text table tested below.
  EXPECT_EQ(compressor.i32GetResultCode(), 0);
  // Same bytes as a one-call zlib stream with level 8, window 15, memory level 8.
  uLongf size = compressBound(text.size());
  // compressBound gives the largest possible output; compress2 then lowers size to the bytes it
  // wrote, and the string is cut to that length.
  String expected(size, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(expected.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                      text.size(), 8),
            Z_OK);
  expected.resize(size);
  EXPECT_EQ(stream, expected);

  // Highly compressible input fills many output chunks when inflated.
  for (const String& input : {String(), String(200000, '\0'), text}) {
    // Decompress works in place: the buffer's compressed content is replaced by the decoded bytes.
    TStreamString buffer(compressor.Compress(input));
    compressor.Decompress(buffer);
    EXPECT_EQ(compressor.i32GetResultCode(), 0);
    EXPECT_EQ(buffer.strGetString(), input);
  }
}

TEST(Compressor, BadStreamsLeaveTheBufferEmpty) {
  TCompressor compressor;
  String lastText;
  // Starts at 99, a value no case expects, so a missing OnResult call shows as a mismatch.
  int lastCode = 99;
  compressor.OnResult = [&](const String& text, int code) {
    lastText = text;
    lastCode = code;
  };
  const String stream = compressor.Compress(String(100000, 'x'));
  struct Case {
    String input;
    int code;
    const char* text;
  } cases[] = {
      {stream.substr(0, stream.size() - 1), Z_BUF_ERROR, "Buffer error!"},
      {stream.substr(0, 2), Z_BUF_ERROR, "Buffer error!"},
      {String(), Z_BUF_ERROR, "Buffer error!"},
      {"not a zlib stream", Z_DATA_ERROR, "Data error!"},
  };
  // Every bad stream, whether cut short, empty or not zlib at all, leaves the buffer empty and
  // reports the same code through both i32GetResultCode and the OnResult callback.
  for (const auto& c : cases) {
    TStreamString buffer(c.input);
    compressor.Decompress(buffer);
    EXPECT_EQ(compressor.i32GetResultCode(), c.code);
    EXPECT_EQ(buffer.u32GetSize(), 0u);
    EXPECT_EQ(lastCode, c.code);
    EXPECT_EQ(lastText, c.text);
  }
}

TEST(Compressor, ResultTexts) {
  // Codes 0 and 1 share the success text; -8 and 3, beyond the listed codes on either side, give
  // the fallback text.
  const std::pair<int, const char*> table[] = {
      {0, "Ok!"},
      {1, "Ok!"},
      {2, "Preset dictionary is needed!"},
      {-1, "Num error!"},
      {-2, "Stream error!"},
      {-3, "Data error!"},
      {-4, "Memory error!"},
      {-5, "Buffer error!"},
      {-6, "Version error!"},
      {-7, "User abort!"},
      {-8, "Unkown..."},
      {3, "Unkown..."},
  };
  for (const auto& [code, text] : table) EXPECT_EQ(TCompressor::strGetResultText(code), text) << code;
}

TEST(StreamString, AppendReadAndFiles) {
  TempDir dir;
  TStreamString s;
  // The explicit length keeps the embedded NUL, so four bytes are appended, not two.
  s.vAppend("ab\0c", 4);
  s.vAppendByte(0xFF);
  s.vAppend(String("de"));
  EXPECT_EQ(s.u32GetSize(), 7u);
  EXPECT_EQ(s.u8GetByte(2), 0);
  EXPECT_EQ(s.u8GetByte(4), 0xFF);
  // Index 7 is one past the last of the seven bytes, so the read throws.
  EXPECT_THROW(s.u8GetByte(7), Exception);
  s.vSaveToFile(dir.File("s.bin"));
  TStreamString t;
  t.vLoadFromFile(dir.File("s.bin"));
  EXPECT_EQ(t.strGetString(),
            "ab\0c\xFF"
            "de"s);
  // A failed load throws and leaves the earlier seven bytes in place.
  EXPECT_THROW(t.vLoadFromFile(dir.File("none")), EFileError);
  EXPECT_EQ(t.u32GetSize(), 7u);
  t.vClear();
  EXPECT_EQ(t.u32GetSize(), 0u);
}

}  // namespace
