// Definition files found by fuzz_nms_database and by field use: files that failed without a
// reason, saves that wrote files which did not load back, and containers that took memory
// without bound.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <utility>

#include "base/VelorBase.h"
#include "nms/values/TVelorNmsBase.h"
#include "storage/TCompressor.h"
#include "storage/TProtector.h"
#include "storage/TXMLFile.h"

namespace {

class TempFolder {
public:
  TempFolder() {
    String pattern = (std::filesystem::temp_directory_path() / "velor_regression_XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    _path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);
  }
  String File(const String& name) const { return _path + "/" + name; }

private:
  String _path;
};

String DefinitionText(const String& secondDescription, const String& tail) {
  String text =
      "<FILE_INFO>\r\n<VERSION>v1.4</VERSION>\r\n</FILE_INFO>\r\n<NMS_ERROR_LIST>\r\n</"
      "NMS_ERROR_LIST>\r\n<NMS_ID_LIST>\r\n";
  // Two definitions of two ids (a file that defines one id twice is refused).
  for (const auto& [id, description] :
       {std::pair{String("2.16"), String("Send all")}, std::pair{String("2.17"), secondDescription}}) {
    text += "<NMS_ID>\r\n<NMS_ID>" + id +
            "</NMS_ID>\r\n<NMS_READABLE>1</NMS_READABLE>\r\n<NMS_WRITABLE>1</NMS_WRITABLE>\r\n"
            "<NMS_TYPE>UINT16</NMS_TYPE>\r\n<NMS_DESCRIPTION>" +
            description +
            "</NMS_DESCRIPTION>\r\n<VALUE_TYPE>DYNAMIC</VALUE_TYPE>\r\n<STATIC_CHOISES>\r\n<STATIC_VALUES>\r\n"
            "</STATIC_VALUES>\r\n<STATIC_DESCRIPTIONS>\r\n</STATIC_DESCRIPTIONS>\r\n</STATIC_CHOISES>\r\n</NMS_ID>\r\n";
  }
  return text + "</NMS_ID_LIST>\r\n" + tail;
}

// A NUL byte in a plain definition file: the file loaded whole, but a copy of it in the
// protected container (and the database saved protected) was cut at the NUL, so a database
// that loaded was saved into a file that no longer loaded. Both forms now end the document
// at the NUL and load alike.
TEST(DefinitionFileRegression, ANulByteEndsThePlainDocumentAsItEndsTheProtectedOne) {
  struct Case {
    const char* name;
    String text;
    bool loads;
  };
  for (const Case& c : {
           Case{"NUL inside a definition", DefinitionText(String("Chan\0nel", 8), ""), false},
           Case{"NUL after the lists", DefinitionText("Channel", String("<!-- \0 -->\r\n", 12)), true},
       }) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    WriteFileBytes(folder.File("plain.id"), c.text);
    TProtector protector;
    protector.vSetFileID(kNmsIdFileId);
    protector.vSetUseFileID(true);
    protector.vSetKey(kNmsIdFileKey);
    protector.vSetCompressData(true);
    protector.SaveToFile(folder.File("protected.id"), c.text);

    TVelorNmsBase plain, packed;
    EXPECT_EQ(plain.bLoadFromFile(folder.File("plain.id")), c.loads);
    EXPECT_EQ(packed.bLoadFromFile(folder.File("protected.id")), c.loads);
    EXPECT_EQ(plain.pGetValueList()->u32GetCount(), packed.pGetValueList()->u32GetCount());
    EXPECT_EQ(plain.strGetDocumentText(), packed.strGetDocumentText());
    if (!c.loads) continue;

    // What loaded saves, in either form, to a file that loads with the same definitions.
    for (bool protect : {false, true}) {
      plain.vSetProtectedSave(protect);
      ASSERT_TRUE(plain.bSaveToFile(folder.File("saved.id")));
      TVelorNmsBase again;
      EXPECT_TRUE(again.bLoadFromFile(folder.File("saved.id")));
      EXPECT_EQ(again.pGetValueList()->u32GetCount(), 2u);
    }
  }
}

// A definition file that does not load says which element failed and why; one that an
// editor saved with a byte-order mark loads.
TEST(DefinitionFileRegression, AFailedLoadNamesTheElementAndTheReason) {
  const String good = DefinitionText("Channel", "");
  struct Case {
    const char* name;
    String text;
    const char* error;  // empty: loads
  } cases[] = {
      {"as written", good, ""},
      {"with a byte-order mark", "\xEF\xBB\xBF" + good, ""},
      {"no FILE_INFO", good.substr(good.find("<NMS_ERROR_LIST>")), "FILE_INFO is missing"},
      {"no NMS_ERROR_LIST", good.substr(0, good.find("<NMS_ERROR_LIST>")) + good.substr(good.find("<NMS_ID_LIST>")),
       "NMS_ERROR_LIST is missing"},
      {"a type missing", DefinitionText("Channel", "").replace(good.rfind("<NMS_TYPE>UINT16</NMS_TYPE>"), 27, ""),
       "NMS_ID_LIST element 2 (NMS_ID 2.17): NMS_TYPE is missing"},
      {"readable not a number",
       DefinitionText("Channel", "").replace(good.rfind("<NMS_READABLE>1"), 15, "<NMS_READABLE>yes"),
       "NMS_ID_LIST element 2 (NMS_ID 2.17): NMS_READABLE 'yes' is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    WriteFileBytes(folder.File("plain.id"), c.text);
    TVelorNmsBase base;
    EXPECT_EQ(base.bLoadFromFile(folder.File("plain.id")), !*c.error);
    EXPECT_EQ(base.strGetLastError(), c.error);
  }
}

// A description with an angle bracket or a line break was saved "successfully" into a file
// that no longer loaded. Such a save is refused and the file kept.
TEST(DefinitionFileRegression, ATextThatWouldNotLoadBackIsNotSaved) {
  for (const char* description : {"a <b> c", "two\r\nlines", "x > y"}) {
    SCOPED_TRACE(description);
    for (bool protect : {false, true}) {
      TempFolder folder;
      WriteFileBytes(folder.File("db.id"), "previous");
      TVelorNmsBase base;
      auto* definition = new TVelorNmsValue("2.1");
      definition->vSetDescription(description);
      base.pGetValueList()->strAdd(definition, "2.1");
      base.vSetProtectedSave(protect);
      EXPECT_FALSE(base.bSaveToFile(folder.File("db.id")));
      EXPECT_EQ(
          base.strGetLastError().rfind("the text would not load back: NMS_ID_LIST/NMS_ID[1]/NMS_DESCRIPTION holds ", 0),
          0u)
          << base.strGetLastError();
      EXPECT_EQ(ReadFileBytes(folder.File("db.id")), "previous");
    }
  }
}

// A 12 KB protected definition file made a load take 595 MB, a 48 KB one 2.3 GB: the
// inflated payload was capped, the parse was not. Loads are measured in a child process
// (its peak resident memory, from wait4), so that nothing else of the test counts.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELOR_MEMORY_MEASURED 0
#else
#define VELOR_MEMORY_MEASURED 1
#endif

/// A protected definition file of `payload` (compressed), written without the size checks
/// of TProtector::SaveToFile, as a hostile or broken producer would.
void vWriteContainer(const String& file, const String& payload) {
  TCompressor compressor;
  const String packed = compressor.Compress(payload);
  ASSERT_FALSE(packed.empty());
  TProtectorHeader header;
  header.u32Magic = TProtectorHeader::kMagic;
  header.u32Version = TProtectorHeader::kVersion;
  header.u32DataLength = static_cast<Uint32>(packed.size());
  header.u32Compressed = 1;
  String bytes = header.strToBytes();
  const String key = kNmsIdFileKey;
  for (std::size_t i = 0; i < packed.size(); ++i) {
    bytes += '\x5A';
    bytes += static_cast<char>(packed[i] ^ key[i % key.size()] ^ '\x5A');
  }
  const Uint16 crc = TProtector::u16CalcContainerCrc(bytes.data(), bytes.size());
  bytes += static_cast<char>(crc >> 8);
  bytes += static_cast<char>(crc & 0xFF);
  WriteFileBytes(file, bytes);
}

struct TLoadMeasure {
  bool loaded = false;
  String error;
  long peak_kib = 0;
};

/// Loads `file` into a definition database in a child process; its peak resident memory.
TLoadMeasure MeasureLoad(const String& file) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    TVelorNmsBase base;
    const bool loaded = base.bLoadFromFile(file);
    const String message = (loaded ? "1" : "0") + base.strGetLastError();
    if (write(fds[1], message.data(), message.size()) < 0) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  String message;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  rusage usage{};
  TLoadMeasure measure;
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || message.empty()) {
    measure.error = "the child failed";
    return measure;
  }
  measure.loaded = message[0] == '1';
  measure.error = message.substr(1);
  measure.peak_kib = usage.ru_maxrss;
  return measure;
}

String RealDefinitions(int count) {
  // Like a real file: each definition with its leaves and a few static choices.
  String text =
      "<FILE_INFO>\r\n\t<VERSION>v4.2</VERSION>\r\n</FILE_INFO>\r\n<NMS_ERROR_LIST>\r\n</"
      "NMS_ERROR_LIST>\r\n<NMS_ID_LIST>\r\n";
  for (int i = 0; i < count; ++i) {
    text +=
        "\t<NMS_ID>\r\n\t\t<NMS_ID>" + IntToStr(2 + i / 4000) + "." + IntToStr(i % 4000) +
        "</NMS_ID>\r\n"
        "\t\t<NMS_READABLE>1</NMS_READABLE>\r\n\t\t<NMS_WRITABLE>1</NMS_WRITABLE>\r\n\t\t<NMS_TYPE>UINT8</NMS_TYPE>\r\n"
        "\t\t<NMS_DESCRIPTION>Configuration value number " +
        IntToStr(i) +
        " of the radio unit</NMS_DESCRIPTION>\r\n"
        "\t\t<VALUE_TYPE>STATIC</VALUE_TYPE>\r\n\t\t<COMMAND>\r\n\t\t\t<COMMAND_NAME></COMMAND_NAME>\r\n"
        "\t\t\t<COMMAND_PARAMETERS></COMMAND_PARAMETERS>\r\n\t\t</"
        "COMMAND>\r\n\t\t<STATIC_CHOISES>\r\n\t\t\t<STATIC_VALUES>\r\n";
    for (int k = 0; k < 6; ++k) text += "\t\t\t\t<VALUE>\\0" + IntToStr(k) + "</VALUE>\r\n";
    text += "\t\t\t</STATIC_VALUES>\r\n\t\t\t<STATIC_DESCRIPTIONS>\r\n";
    for (int k = 0; k < 6; ++k) text += "\t\t\t\t<DESCRIPTION>Setting " + IntToStr(k) + "</DESCRIPTION>\r\n";
    text += "\t\t\t</STATIC_DESCRIPTIONS>\r\n\t\t</STATIC_CHOISES>\r\n\t</NMS_ID>\r\n";
  }
  return text + "</NMS_ID_LIST>\r\n";
}

/// A valid definition file with `bytes` of tiny elements made of `element` in front of it.
String TinyElements(std::size_t bytes, const char* element) {
  String text;
  text.reserve(bytes + 4096);
  text = "<PAD>\n";
  while (text.size() < bytes) text += element;
  return text + "</PAD>\n" + DefinitionText("Channel", "");
}

TEST(DefinitionFileRegression, MemoryIsBoundedForAnyProtectedFile) {
  if (!VELOR_MEMORY_MEASURED) GTEST_SKIP() << "peak memory is not measured under a sanitizer";
  constexpr long kBoundKiB = 256 * 1024;
  struct Case {
    const char* name;
    std::function<String()> payload;
    const char* error;  // empty: loads
  } cases[] = {
      {"1500 real definitions", [] { return RealDefinitions(1500); }, ""},
      {"4 MiB of tiny leaves", [] { return TinyElements(4u << 20, "<a>1</a>\n"); }, ""},
      {"4 MiB of tiny nested elements", [] { return TinyElements(4u << 20, "<a>\n"); },
       "Document has more than 1000000 lines"},
      {"4 MiB of tiny sibling elements", [] { return TinyElements(4u << 20, "<a>\n</a>\n"); },
       "Document has more than 100000 elements with children"},
      // The most a document may hold: just under the line and element limits.
      {"90000 elements of 9 leaves",
       [] {
         return TinyElements(90000 * 90,
                             "<a>\n<b>1</b>\n<b>1</b>\n<b>1</b>\n<b>1</b>\n"
                             "<b>1</b>\n<b>1</b>\n<b>1</b>\n<b>1</b>\n<b>1</b>\n</a>\n");
       },
       ""},
      {"64 MiB of tiny leaves", [] { return TinyElements(64u << 20, "<a>1</a>\n"); },
       "the protected file inflates to more than 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const String file = folder.File("defs.id");
    std::size_t payload_size = 0;
    {
      const String payload = c.payload();
      payload_size = payload.size();
      vWriteContainer(file, payload);
    }
    const TLoadMeasure measure = MeasureLoad(file);
    EXPECT_EQ(measure.loaded, !*c.error);
    EXPECT_EQ(measure.error, c.error);
    EXPECT_GT(measure.peak_kib, 0);
    EXPECT_LT(measure.peak_kib, kBoundKiB);
    std::cout << "[ MEMORY   ] " << c.name << ": payload " << payload_size << " bytes, file "
              << std::filesystem::file_size(file) << " bytes, peak " << measure.peak_kib / 1024 << " MiB ("
              << (measure.loaded ? "loaded" : "refused: " + measure.error) << ")\n";
  }
}

}  // namespace
