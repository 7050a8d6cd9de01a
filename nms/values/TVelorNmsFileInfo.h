#pragma once
// The information block of the definition database ("FILE_INFO"): a version counter that
// every save advances, the creation and modification times, and two counts that are carried
// through load and save as they stand (they are never recomputed from the lists).
#include "base/VelorTypes.h"

class TXMLNode;

class TVelorNmsFileInfo {
public:
  /// Version "v0.00", creation time now, no modification time, counts "0".
  TVelorNmsFileInfo();

  /// Takes each member from its leaf of `p_node`, or its default when the leaf is missing.
  void vLoadFromNode(const TXMLNode* p_node);
  /// Advances the version and sets the modification time to now, then adds the five leaves.
  /// Raises EConvertError when the version text does not convert; the members and
  /// `p_node` are then unchanged.
  void vSaveToNode(TXMLNode* p_node);

  /// The version that follows `str_version`: v0.00, v1., v2., ... v9., v1.0, v1.1, ... v9.9,
  /// v1.00, ... Raises EConvertError when the digits do not convert (v1.2.3).
  static String strNextVersion(const String& str_version);

  const String& strGetVersion() const { return _str_version; }
  void vSetVersion(const String& str_version) { _str_version = str_version; }
  const String& strGetCreationDate() const { return _str_creation_date; }
  const String& strGetModificationDate() const { return _str_modification_date; }
  const String& strGetNmsIdCount() const { return _str_nms_id_count; }
  void vSetNmsIdCount(const String& str_count) { _str_nms_id_count = str_count; }
  const String& strGetNmsErrorCount() const { return _str_nms_error_count; }
  void vSetNmsErrorCount(const String& str_count) { _str_nms_error_count = str_count; }

private:
  String _str_version;
  String _str_creation_date;
  String _str_modification_date;
  String _str_nms_id_count;
  String _str_nms_error_count;
};
