/*
 * Reads and writes the FILE_INFO values of the definition database. Loading takes each value from
 * the node or falls back to a default, and leaves the counts as the file gives them. Saving
 * advances the version and stamps the modification time, then writes all five values.
 */
#include "nms/values/TVelorNmsFileInfo.h"

#include "base/VelorBase.h"
#include "storage/TXMLNode.h"

namespace {
constexpr const char* kInitialVersion = "v0.00";
}

TVelorNmsFileInfo::TVelorNmsFileInfo()
    : _str_version(kInitialVersion),
      _str_creation_date(GetLongTimeText()),
      _str_nms_id_count("0"),
      _str_nms_error_count("0") {}

void TVelorNmsFileInfo::vLoadFromNode(const TXMLNode* p_node) {
  if (!p_node) return;
  _str_version = p_node->strGetAttributeValue("VERSION", kInitialVersion);
  // A file without a creation date is treated as created at load time.
  _str_creation_date = p_node->strGetAttributeValue("CREATION_DATE", GetLongTimeText());
  _str_modification_date = p_node->strGetAttributeValue("MODIFICATION_DATE", "");
  _str_nms_id_count = p_node->strGetAttributeValue("NMS_ID_COUNT", "0");
  _str_nms_error_count = p_node->strGetAttributeValue("NMS_ERROR_COUNT", "0");
}

String TVelorNmsFileInfo::strNextVersion(const String& str_version) {
  // "v1.2" -> "12": the "v" and the point go, the digits count on as one number, and the
  // point is put back after the first digit of the result.
  String digits = str_version;
  // Example: "v0.00" becomes "000", which converts to 0, so the next version is "v1." with nothing
  // after the point.
  if (!digits.empty()) digits.erase(0, 1);
  // A text of one digit after the "v" keeps that digit, since there is no point to remove.
  if (digits.size() >= 2) digits.erase(1, 1);
  const long long sum = static_cast<long long>(StrToInt(digits)) + 1;
  const String text = IntToStr(sum);
  return "v" + text.substr(0, 1) + "." + text.substr(1);
}

void TVelorNmsFileInfo::vSaveToNode(TXMLNode* p_node) {
  // The new version is computed before anything is assigned, so a conversion failure raises while
  // the members and the node are still unchanged. A null node still advances the version and the
  // time.
  _str_version = strNextVersion(_str_version);
  _str_modification_date = GetLongTimeText();
  if (!p_node) return;
  p_node->AddAttribute("VERSION", _str_version);
  p_node->AddAttribute("CREATION_DATE", _str_creation_date);
  p_node->AddAttribute("MODIFICATION_DATE", _str_modification_date);
  p_node->AddAttribute("NMS_ID_COUNT", _str_nms_id_count);
  p_node->AddAttribute("NMS_ERROR_COUNT", _str_nms_error_count);
}
