// Definition files: the input loaded by TVelorNmsBase::bLoadFromFile, as plain XML or (when
// the first byte is odd) wrapped into the protected container the database expects, so the
// fuzzer reaches the XML through the unpacking path as well. A database that loaded must save
// and load again with the same definitions and errors.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "nms/values/TVelorNmsBase.h"
#include "storage/TProtector.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velor_fuzz::vSilenceMessages();
  if (size == 0) return 0;
  static velor_fuzz::TScratchFolder folder;
  const String input = folder.File("input.id");
  const String saved = folder.File("saved.id");
  const String text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    TProtector protector;
    protector.vSetFileID(kNmsIdFileId);
    protector.vSetUseFileID(true);
    protector.vSetKey(kNmsIdFileKey);
    protector.vSetCompressData(true);
    protector.SaveToFile(input, text);
  } else {
    WriteFileBytes(input, text);
  }

  TVelorNmsBase base;
  const bool loaded = base.bLoadFromFile(input);
  velor_fuzz::vCheck(base.u32GetProgress() <= 100, "progress above 100");
  for (Uint16 code : {0, 1, 2, 5, 258, 65535}) (void)base.strGetErrorText(code);
  (void)base.strGetDocumentText();
  const Uint32 definitions = base.pGetValueList()->u32GetCount();
  const Uint32 errors = base.pGetErrorList()->u32GetCount();
  for (Uint32 i = 0; i < definitions; ++i) {
    const TVelorNmsValue* definition = base.pGetValueList()->pGetData(i);
    (void)definition->strGetValueType();
    (void)definition->strGetChoiseType();
    try {
      (void)definition->u16GetNmsId();
    } catch (const EConvertError&) {
      // An id text that is not group.item in numbers: documented to raise.
    }
  }
  if (!loaded) return 0;

  base.vSetProtectedSave(data[0] & 2);
  if (!base.bSaveToFile(saved)) return 0;  // a version that does not convert is refused
  TVelorNmsBase again;
  velor_fuzz::vCheck(again.bLoadFromFile(saved), "a saved database does not load");
  velor_fuzz::vCheck(again.pGetValueList()->u32GetCount() == definitions, "definitions lost on the way");
  velor_fuzz::vCheck(again.pGetErrorList()->u32GetCount() == errors, "errors lost on the way");
  return 0;
}
