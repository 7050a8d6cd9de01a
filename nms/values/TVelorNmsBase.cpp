#include "nms/values/TVelorNmsBase.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "base/FileReplace.h"
#include "base/TValueString.h"
#include "base/VelorBase.h"
#include "storage/TProtector.h"
#include "storage/TXMLFile.h"
#include "storage/TXMLNode.h"

TVelorNmsBase::TVelorNmsBase()
    : _p_xml_file(std::make_unique<TXMLFile>()),
      _p_protector(std::make_unique<TProtector>()),
      _p_value_list(std::make_unique<TVelorNmsValueList>("TVelorNmsBase::ValueList")),
      _p_error_list(std::make_unique<TVelorNmsErrorList>("TVelorNmsBase::ErrorList")),
      _p_file_info(std::make_unique<TVelorNmsFileInfo>()) {
  _p_protector->vSetFileID(kNmsIdFileId);
  _p_protector->vSetKey(kNmsIdFileKey);
  _p_protector->vSetCompressData(true);
  // Definitions keep exactly their id text as name (an empty id stays empty). Errors are
  // never looked up by name: generated names would only cost time, and at 65536 errors
  // the four-digit names would run out and the list would search for a free one forever.
  _p_value_list->bUniqueNames = false;
  _p_error_list->bUniqueNames = false;
}

TVelorNmsBase::~TVelorNmsBase() {
  _p_xml_file->Clear();
  _p_value_list->vClear();
  _p_error_list->vClear();
  _p_protector->Clear();
}

bool TVelorNmsBase::bFail(const String& reason) {
  _str_last_error = reason;
  return false;
}

String TVelorNmsBase::strGetLastError() const {
  std::lock_guard lock(_mutex);
  return _str_last_error;
}

bool TVelorNmsBase::bLoadDocument(const String& fileName) {
  // A plain file is parsed like a container's text, where a NUL byte ends the document:
  // otherwise a plain file holding one would load whole but be cut short once saved into
  // a container. SetText keeps the previous text for an empty one; an empty payload is an
  // empty document, not the last one parsed.
  const auto parse = [this](const String& text) {
    _p_xml_file->Clear();
    if (!text.empty()) _p_xml_file->SetText(text);
  };
  // The file is read once, so that a stream (a pipe, /dev/stdin) is a definition file too:
  // at most as much as the larger of a container and a plain file may be.
  String bytes;
  try {
    std::error_code ec;
    const auto size = std::filesystem::file_size(fileName, ec);
    if ((!ec && size > TProtector::kMaxFileBytes) || !bReadFileBytesUpTo(fileName, TProtector::kMaxFileBytes, bytes))
      return bFail("the file is larger than " + IntToStr(TProtector::kMaxFileBytes >> 20) +
                   " MiB, more than a protected file may be (plain XML: " + IntToStr(kXmlMaxTextBytes >> 20) + " MiB)");
  } catch (const std::exception& e) {
    return bFail(String("the file cannot be read: ") + e.what());
  }
  _p_protector->LoadFromBytes(bytes);
  const String container_error = _p_protector->strGetLastError();
  try {
    if (_p_protector->bGetValidKeyFile()) {
      String().swap(bytes);
      const String text = _p_protector->strGetData();
      _p_protector->Clear();
      parse(text);
      return true;
    }
    _p_protector->Clear();
    // A container that is too large to be opened is not read as plain XML either.
    if (container_error == "Payload too large!")
      return bFail("the protected file inflates to more than " + IntToStr(TProtector::kMaxPayloadBytes >> 20) + " MiB");
    if (bytes.size() > kXmlMaxTextBytes)
      return bFail("the file is larger than " + IntToStr(kXmlMaxTextBytes >> 20) + " MiB");
    parse(bytes);
    return true;
  } catch (const EXMLLimitError& e) {
    _p_xml_file->Clear();
    return bFail(e.what());
  } catch (const std::exception& e) {
    _p_xml_file->Clear();
    return bFail(String("the file cannot be read: ") + e.what());
  }
}

String TVelorNmsBase::strLoadDefinition(TXMLNode* p_node) {
  const char* const required[] = {"NMS_ID",       "NMS_TYPE",     "NMS_DESCRIPTION",
                                  "NMS_READABLE", "NMS_WRITABLE", "VALUE_TYPE"};
  for (const char* leaf : required)
    if (!p_node->FindAttribute(leaf, false)) return String(leaf) + " is missing";
  const TXMLAttribute* p_id = p_node->FindAttribute("NMS_ID", false);
  const TXMLAttribute* p_readable = p_node->FindAttribute("NMS_READABLE", false);
  const TXMLAttribute* p_writable = p_node->FindAttribute("NMS_WRITABLE", false);
  int i32_readable = 0;
  int i32_writable = 0;
  if (!TryStrToInt(p_readable->Value, i32_readable)) return "NMS_READABLE '" + p_readable->Value + "' is not a number";
  if (!TryStrToInt(p_writable->Value, i32_writable)) return "NMS_WRITABLE '" + p_writable->Value + "' is not a number";

  TXMLNode* p_choises = p_node->FindNode("STATIC_CHOISES", false);
  if (!p_choises) return "STATIC_CHOISES is missing";
  TXMLNode* p_descriptions = p_choises->FindNode("STATIC_DESCRIPTIONS", false);
  TXMLNode* p_values = p_choises->FindNode("STATIC_VALUES", false);
  if (!p_descriptions) return "STATIC_DESCRIPTIONS is missing";
  if (!p_values) return "STATIC_VALUES is missing";

  auto p_definition = std::make_unique<TVelorNmsValue>(p_id->Value);
  p_definition->vSetValueType(p_node->FindAttribute("NMS_TYPE", false)->Value);
  p_definition->vSetDescription(p_node->FindAttribute("NMS_DESCRIPTION", false)->Value);
  p_definition->vSetReadable(i32_readable != 0);
  p_definition->vSetWritable(i32_writable != 0);
  p_definition->vSetChoiseType(p_node->FindAttribute("VALUE_TYPE", false)->Value);
  p_definition->pGetStaticChoises()->vClear();
  // Leaves are paired by position; their names are not compared, extra ones are ignored.
  const Uint32 u32_count = std::min(p_descriptions->u32GetAttributeCount(), p_values->u32GetAttributeCount());
  for (Uint32 i = 0; i < u32_count; ++i)
    p_definition->vAddStaticChoise(p_values->AttributeList.pGetData(i)->Value,
                                   p_descriptions->AttributeList.pGetData(i)->Value);
  const String str_name = p_definition->strGetNmsId();
  _p_value_list->strAdd(p_definition.release(), str_name);
  return String();
}

bool TVelorNmsBase::bLoadFromFile(const String& fileName) {
  std::lock_guard lock(_mutex);
  _str_last_error.clear();
  try {
    return bLoad(fileName);
  } catch (const std::exception& e) {
    return bFail(e.what());
  } catch (...) {
    return bFail("unknown error");
  }
}

bool TVelorNmsBase::bLoad(const String& fileName) {
  if (!InputExists(fileName)) return true;
  if (!bLoadDocument(fileName)) return false;

  TXMLNode* p_info = _p_xml_file->FindNode("FILE_INFO", false);
  if (!p_info) return bFail("FILE_INFO is missing");
  _p_file_info->vLoadFromNode(p_info);

  TXMLNode* p_ids = _p_xml_file->FindNode("NMS_ID_LIST", false);
  _p_value_list->vClear();
  if (!p_ids) return bFail("NMS_ID_LIST is missing");
  // Two definitions of one id would make the second unreachable (lookups take the first):
  // such a file is refused with the id named.
  std::set<String> ids;
  for (Uint32 i = 0; i < p_ids->NodeList.u32GetCount(); ++i) {
    TXMLNode* p_node = p_ids->NodeList.pGetData(i);
    const String id = p_node->strGetAttributeValue("NMS_ID", "");
    String reason = strLoadDefinition(p_node);
    if (reason.empty() && !ids.insert(strNmsIdKey(id)).second) reason = "NMS id " + id + " is defined twice";
    if (!reason.empty()) {
      return bFail("NMS_ID_LIST element " + IntToStr(i + 1) + " (" + p_node->Name + (id.empty() ? "" : " " + id) +
                   "): " + reason);
    }
  }

  TXMLNode* p_errors = _p_xml_file->FindNode("NMS_ERROR_LIST", false);
  _p_error_list->vClear();
  if (!p_errors) return bFail("NMS_ERROR_LIST is missing");
  for (Uint32 i = 0; i < p_errors->NodeList.u32GetCount(); ++i) {
    const TXMLNode* p_error = p_errors->NodeList.pGetData(i);
    _p_error_list->strAdd(new TVelorNmsError(
        p_error->strGetAttributeValue("VALUE_DESCRIPTION", "") + p_error->strGetAttributeValue("DESCRIPTION", ""),
        p_error->strGetAttributeValue("VALUE", "")));
  }
  return true;
}

void TVelorNmsBase::vBuildDocument() {
  _p_xml_file->Clear();
  _p_file_info->vSaveToNode(_p_xml_file->AddNode("FILE_INFO"));

  TXMLNode* p_errors = _p_xml_file->AddNode("NMS_ERROR_LIST");
  for (Uint32 i = 0; i < _p_error_list->u32GetCount(); ++i) {
    const TVelorNmsError* p_error = _p_error_list->pGetData(i);
    TXMLNode* p_node = p_errors->AddNode("NMS_ERROR");
    p_node->AddAttribute("DESCRIPTION", p_error->strGetDescription());
    p_node->AddAttribute("VALUE", p_error->strGetValue());
  }

  TXMLNode* p_ids = _p_xml_file->AddNode("NMS_ID_LIST");
  for (Uint32 i = 0; i < _p_value_list->u32GetCount(); ++i) {
    const TVelorNmsValue* p_definition = _p_value_list->pGetData(i);
    TXMLNode* p_node = p_ids->AddNode("NMS_ID");
    p_node->AddAttribute("NMS_ID", p_definition->strGetNmsId());
    p_node->AddAttribute("NMS_READABLE", p_definition->strGetReadable());
    p_node->AddAttribute("NMS_WRITABLE", p_definition->strGetWritable());
    p_node->AddAttribute("NMS_TYPE", p_definition->strGetValueType());
    p_node->AddAttribute("NMS_DESCRIPTION", p_definition->strGetDescription());
    p_node->AddAttribute("VALUE_TYPE", p_definition->strGetChoiseType());
    TXMLNode* p_command = p_node->AddNode("COMMAND");
    p_command->AddAttribute("COMMAND_NAME", p_definition->strGetCommandName());
    p_command->AddAttribute("COMMAND_PARAMETERS", p_definition->strGetCommandParameters());
    TXMLNode* p_choises = p_node->AddNode("STATIC_CHOISES");
    TXMLNode* p_values = p_choises->AddNode("STATIC_VALUES");
    TXMLNode* p_descriptions = p_choises->AddNode("STATIC_DESCRIPTIONS");
    const TVelorNmsStaticChoises* p_list = p_definition->pGetStaticChoises();
    for (Uint32 k = 0; k < p_list->u32GetCount(); ++k) {
      p_values->AddAttribute("VALUE", p_list->pGetStaticChoise(k)->strGetValueText());
      p_descriptions->AddAttribute("DESCRIPTION", p_list->pGetStaticChoise(k)->strGetDescription());
    }
  }
}

bool TVelorNmsBase::bSaveToFile(const String& fileName) {
  std::lock_guard lock(_mutex);
  _str_last_error.clear();
  try {
    vBuildDocument();
  } catch (const std::exception& e) {
    return bFail(String("the document cannot be built: ") + e.what());
  }
  return bWriteDocument(fileName, _b_protected_save);
}

bool TVelorNmsBase::bWriteDocument(const String& fileName, bool b_protected) {
  // A text that would not load back (a line break or an angle bracket in a description)
  // would make a file that reads as something else, or not at all: nothing is written.
  String reason;
  if (!_p_xml_file->bReadsBack(reason)) return bFail("the text would not load back: " + reason);
  try {
    if (b_protected) {
      const String text = _p_xml_file->GetText();
      vReplaceFile(fileName, [&](const String& tempName) { _p_protector->SaveToFile(tempName, text); });
      _p_protector->Clear();
    } else {
      vReplaceFile(fileName, [&](const String& tempName) { _p_xml_file->SaveToFile(tempName); });
    }
  } catch (const std::exception& e) {
    return bFail(e.what());
  }
  return true;
}

bool TVelorNmsBase::bExportToFile(const String& fileName, bool b_protected) {
  std::lock_guard lock(_mutex);
  _str_last_error.clear();
  return bWriteDocument(fileName, b_protected);
}

String TVelorNmsBase::strGetErrorText(Uint16 code) const {
  std::lock_guard lock(_mutex);
  const String str_code = IntToStr(code);
  for (Uint32 i = 0; i < _p_error_list->u32GetCount(); ++i) {
    const TVelorNmsError* p_error = _p_error_list->pGetData(i);
    if (p_error->strGetValue() == str_code) return p_error->strGetDescription();
  }
  return kNmsInvalidErrorCodeText;
}

Uint32 TVelorNmsBase::u32GetProgress() const { return _p_xml_file->u32GetProgress(); }

String TVelorNmsBase::strGetDocumentText() const {
  std::lock_guard lock(_mutex);
  return _p_xml_file->GetText();
}
