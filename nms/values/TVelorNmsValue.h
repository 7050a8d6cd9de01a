#pragma once
// The definition of one NMS id: its id text, value type, choice kind, texts, access flags and
// static choices. Definitions come from the NMS ID definition file; device values
// (TNmsValue) are made from them.
#include <memory>

#include "base/TDynamicList.h"
#include "base/VelorTypes.h"
#include "nms/values/TVelorNmsStaticChoises.h"

class TVelorNmsValue {
public:
  /// Id 0.0, type NONE, DYNAMIC, empty texts, not readable, not writable, no choices.
  TVelorNmsValue();
  /// As above with the id text kept as given (it is normalised only when a device value is
  /// made from the definition).
  explicit TVelorNmsValue(const String& str_nms_id);
  TVelorNmsValue(const TVelorNmsValue&) = delete;
  TVelorNmsValue& operator=(const TVelorNmsValue&) = delete;
  virtual ~TVelorNmsValue();

  const String& strGetNmsId() const { return _str_nms_id; }
  void vSetNmsId(const String& str_nms_id) { _str_nms_id = str_nms_id; }
  /// Stores the text form of `u16_nms_id` (1.3091).
  void vSetNmsId(Uint16 u16_nms_id);
  /// The id of the id text, computed each time; 0 for a text without the group.item form.
  /// Raises EConvertError when the group or item is not a decimal number.
  Uint16 u16GetNmsId() const;

  const String& strGetDescription() const { return _str_description; }
  void vSetDescription(const String& str_description) { _str_description = str_description; }

  Uint32 u32GetValueType() const { return _u32_value_type; }
  String strGetValueType() const;
  /// Sets the type of the value and of its choice list (and so of every choice).
  void vSetValueType(Uint32 u32_value_type);
  /// As vSetValueType(u32GetValueTypeCode(name)): an unknown name gives NONE.
  void vSetValueType(const String& str_name);

  Uint32 u32GetChoiseType() const { return _u32_choise_type; }
  String strGetChoiseType() const;
  /// An unknown name gives DYNAMIC.
  void vSetChoiseType(const String& str_name);
  void vSetChoiseType(Uint32 u32_choise_type) { _u32_choise_type = u32_choise_type; }

  const String& strGetCommandName() const { return _str_command_name; }
  void vSetCommandName(const String& str_name) { _str_command_name = str_name; }
  const String& strGetCommandParameters() const { return _str_command_parameters; }
  void vSetCommandParameters(const String& str_parameters) { _str_command_parameters = str_parameters; }

  bool bGetReadable() const { return _b_readable; }
  void vSetReadable(bool b_readable) { _b_readable = b_readable; }
  bool bGetWritable() const { return _b_writable; }
  void vSetWritable(bool b_writable) { _b_writable = b_writable; }
  /// "1" or "0".
  String strGetReadable() const { return _b_readable ? "1" : "0"; }
  String strGetWritable() const { return _b_writable ? "1" : "0"; }

  /// Appends a choice whose value is UnescapeString(`str_value_text`) and whose description
  /// is the bytes of `str_description`.
  void vAddStaticChoise(const String& str_value_text, const String& str_description);
  TVelorNmsStaticChoises* pGetStaticChoises() const { return _p_static_choises.get(); }
  /// The choice at that position, or null.
  TVelorNmsStaticChoise* pGetStaticChoise(Uint32 u32_index) const {
    return _p_static_choises->pGetStaticChoise(u32_index);
  }

private:
  std::unique_ptr<TVelorNmsStaticChoises> _p_static_choises;
  Uint32 _u32_value_type = 0;
  Uint32 _u32_choise_type = 0;
  String _str_nms_id;
  String _str_description;
  String _str_command_name;
  String _str_command_parameters;
  bool _b_readable = false;
  bool _b_writable = false;
};

/// The definitions of the database, each named by its id text. Two definitions may carry the
/// same id; lookups find the first.
using TVelorNmsValueList = TDynamicList<TVelorNmsValue>;
