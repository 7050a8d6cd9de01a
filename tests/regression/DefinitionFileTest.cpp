// Definition files found by fuzz_nms_database.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "base/VelorBase.h"
#include "nms/values/TVelorNmsBase.h"
#include "storage/TProtector.h"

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
      "<FILE_INFO>\r\n<VERSION>v1.4</VERSION>\r\n</FILE_INFO>\r\n<NMS_ERROR_LIST>\r\n</NMS_ERROR_LIST>\r\n<NMS_ID_LIST>\r\n";
  for (const String& description : {String("Send all"), secondDescription}) {
    text += "<NMS_ID>\r\n<NMS_ID>2.17</NMS_ID>\r\n<NMS_READABLE>1</NMS_READABLE>\r\n<NMS_WRITABLE>1</NMS_WRITABLE>\r\n"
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
    protector.vSetFileID(NMS_ID_FILE_ID);
    protector.vSetUseFileID(true);
    protector.vSetKey(NMS_ID_FILE_KEY);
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

}  // namespace
