// Value files: the input parsed as XML and read by i32ReadValueFile against a small fixed
// definition database (the value list worker's load). The values read must write a value
// file that reads back as the same values.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "nms/values/NmsValueFile.h"
#include "nms/values/TVelorNmsBase.h"
#include "storage/TXMLFile.h"

namespace {

// One definition of each kind the value file meets: integers, a static choice, text, an
// array.
const char* const kDefinitions =
    "<FILE_INFO>\r\n<VERSION>v1.0</VERSION>\r\n</FILE_INFO>\r\n"
    "<NMS_ERROR_LIST>\r\n</NMS_ERROR_LIST>\r\n"
    "<NMS_ID_LIST>\r\n"
    "<NMS_ID>\r\n<NMS_ID>1.3091</NMS_ID>\r\n<NMS_READABLE>0</NMS_READABLE>\r\n<NMS_WRITABLE>1</NMS_WRITABLE>\r\n"
    "<NMS_TYPE>UINT8</NMS_TYPE>\r\n<NMS_DESCRIPTION>Send all</NMS_DESCRIPTION>\r\n<VALUE_TYPE>DYNAMIC</VALUE_TYPE>\r\n"
    "<STATIC_CHOISES>\r\n<STATIC_VALUES>\r\n</STATIC_VALUES>\r\n<STATIC_DESCRIPTIONS>\r\n</STATIC_DESCRIPTIONS>\r\n"
    "</STATIC_CHOISES>\r\n</NMS_ID>\r\n"
    "<NMS_ID>\r\n<NMS_ID>2.17</NMS_ID>\r\n<NMS_READABLE>1</NMS_READABLE>\r\n<NMS_WRITABLE>1</NMS_WRITABLE>\r\n"
    "<NMS_TYPE>UINT16</NMS_TYPE>\r\n<NMS_DESCRIPTION>Channel</NMS_DESCRIPTION>\r\n<VALUE_TYPE>STATIC</VALUE_TYPE>\r\n"
    "<STATIC_CHOISES>\r\n<STATIC_VALUES>\r\n<VALUE>\\01\\FF</VALUE>\r\n</STATIC_VALUES>\r\n<STATIC_DESCRIPTIONS>\r\n"
    "<DESCRIPTION>High</DESCRIPTION>\r\n</STATIC_DESCRIPTIONS>\r\n</STATIC_CHOISES>\r\n</NMS_ID>\r\n"
    "<NMS_ID>\r\n<NMS_ID>2.18</NMS_ID>\r\n<NMS_READABLE>1</NMS_READABLE>\r\n<NMS_WRITABLE>1</NMS_WRITABLE>\r\n"
    "<NMS_TYPE>STRING</NMS_TYPE>\r\n<NMS_DESCRIPTION>Name</NMS_DESCRIPTION>\r\n<VALUE_TYPE>DYNAMIC</VALUE_TYPE>\r\n"
    "<STATIC_CHOISES>\r\n<STATIC_VALUES>\r\n</STATIC_VALUES>\r\n<STATIC_DESCRIPTIONS>\r\n</STATIC_DESCRIPTIONS>\r\n"
    "</STATIC_CHOISES>\r\n</NMS_ID>\r\n"
    "<NMS_ID>\r\n<NMS_ID>3.5</NMS_ID>\r\n<NMS_READABLE>1</NMS_READABLE>\r\n<NMS_WRITABLE>1</NMS_WRITABLE>\r\n"
    "<NMS_TYPE>ARRAY</NMS_TYPE>\r\n<NMS_DESCRIPTION>Routes</NMS_DESCRIPTION>\r\n<VALUE_TYPE>DYNAMIC</VALUE_TYPE>\r\n"
    "<STATIC_CHOISES>\r\n<STATIC_VALUES>\r\n</STATIC_VALUES>\r\n<STATIC_DESCRIPTIONS>\r\n</STATIC_DESCRIPTIONS>\r\n"
    "</STATIC_CHOISES>\r\n</NMS_ID>\r\n"
    "</NMS_ID_LIST>\r\n";

// Builds the definition database once per process and keeps it until exit through the static
// pointer. The scratch folder, and the file written into it, is removed when the lambda returns,
// so it only has to exist while bLoadFromFile reads it. The count of 4 matches the four NMS_ID
// entries of kDefinitions; a load that keeps fewer aborts the first run.
const TVelorNmsBase& Definitions() {
  static const std::unique_ptr<TVelorNmsBase> base = [] {
    velor_fuzz::TScratchFolder folder;
    WriteFileBytes(folder.File("defs.id"), kDefinitions);
    auto b = std::make_unique<TVelorNmsBase>();
    velor_fuzz::vCheck(b->bLoadFromFile(folder.File("defs.id")) && b->pGetValueList()->u32GetCount() == 4,
                       "the fixed definitions do not load");
    return b;
  }();
  return *base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velor_fuzz::vSilenceMessages();
  // The definitions are shared by every run; only the value lists below are built per input.
  const TVelorNmsValueList* definitions = Definitions().pGetValueList();
  TXMLFile xml;
  // The input is taken with its size, so NUL bytes stay in the text.
  xml.SetText(String(reinterpret_cast<const char*>(data), size));
  TNmsValueList values("fuzz values");
  int percent = 0;
  // The callback keeps the last percent reported; a negative result means the file was refused,
  // and nothing is checked beyond the progress range.
  const int elements = i32ReadValueFile(xml, definitions, values, [&](int p) { percent = p; });
  velor_fuzz::vCheck(percent >= 0 && percent <= 100, "progress out of range");
  if (elements < 0) return 0;
  // An element can be skipped but never gives two values, so the count of values stays at or below
  // the count of elements.
  velor_fuzz::vCheck(values.u32GetCount() <= static_cast<Uint32>(elements), "more values than elements");

  TXMLFile written;
  // The values go through text and a fresh parse, so the round trip covers both writing and
  // reading.
  vBuildValueFile(written, values);
  TXMLFile reread;
  reread.SetText(written.GetText());
  TNmsValueList again("fuzz values again");
  // The second read has no progress callback. Its element count must equal the number of values,
  // so the written file holds exactly one element per value.
  velor_fuzz::vCheck(i32ReadValueFile(reread, definitions, again) == static_cast<int>(values.u32GetCount()),
                     "element count changed on the way");
  velor_fuzz::vCheck(again.u32GetCount() == values.u32GetCount(), "values lost on the way");
  // Values are compared by index, so reading must keep the order in which they were written.
  for (Uint32 i = 0; i < values.u32GetCount(); ++i) {
    velor_fuzz::vCheck(again.pGetData(i)->strGetNmsId() == values.pGetData(i)->strGetNmsId(), "id changed");
    velor_fuzz::vCheck(again.pGetData(i)->vstrGetValue() == values.pGetData(i)->vstrGetValue(), "value changed");
  }
  return 0;
}
