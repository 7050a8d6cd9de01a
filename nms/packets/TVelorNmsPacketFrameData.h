#pragma once
// The payload records of an NMS packet, one per payload kind. Each record starts with its
// command code (DType); 16-bit fields travel high byte first. A record is set from received
// payload bytes with vSetDataStr, which never raises: bytes of the wrong size are reported
// through ShowErrorMessage and leave the record in the state named at each record.
#include "base/TValueString.h"
#include "base/VelorTypes.h"
#include "nms/packets/NmsCommands.h"

/// ACK: DType 0x22, AckCmd, AckType; exactly 3 bytes.
class TVelorNmsPacketAck {
public:
  Uint8 u8GetDType() const { return _u8_dtype; }
  Uint8 u8GetAckCmd() const { return _u8_ack_cmd; }
  Uint8 u8GetAckType() const { return _u8_ack_type; }

  /// Takes exactly 3 bytes; any other length zeroes the record and shows the error text.
  void vSetDataStr(const TValueString& vstr_data);
  /// The 3 payload bytes.
  TValueString vstrGetDataStr() const;
  /// [ACK][DType=\22][AckCmd=\45][AckType=\02]
  String strGetText() const;
  /// All three bytes 0 (the state a received packet starts from).
  void vClear();

  /// Payload bytes of an acknowledgement, as a device sends them.
  static TValueString vstrBuild(Uint8 u8_ack_cmd, Uint8 u8_ack_type);

private:
  Uint8 _u8_dtype = kNmsAck;
  Uint8 _u8_ack_cmd = 0;
  Uint8 _u8_ack_type = 0;
};

/// ERROR: DType 0x2B, ErrorCmd, ErrorCode (2); exactly 4 bytes.
class TVelorNmsPacketError {
public:
  Uint8 u8GetDType() const { return _u8_dtype; }
  Uint8 u8GetErrorCmd() const { return _u8_error_cmd; }
  Uint16 u16GetErrorCode() const { return _u16_error_code; }

  /// Takes exactly 4 bytes; any other length zeroes the record and shows the error text.
  void vSetDataStr(const TValueString& vstr_data);
  /// The 4 payload bytes.
  TValueString vstrGetDataStr() const;
  /// [ERROR][DType=\2B][ErrorCmd=\45][ErrorCode=\00\02]
  String strGetText() const;
  /// All four bytes 0.
  void vClear();

  /// Payload bytes of an error answer, as a device sends them.
  static TValueString vstrBuild(Uint8 u8_error_cmd, Uint16 u16_error_code);

private:
  Uint8 _u8_dtype = kNmsError;
  Uint8 _u8_error_cmd = 0;
  Uint16 _u16_error_code = 0;
};

/// GETVAL: DType 0x3A, NmsID (2); exactly 3 bytes. The packet also keeps a second record
/// of this layout for MULTI, which it fills when asked to build one and never reads.
class TVelorNmsPacketGetVal {
public:
  Uint8 u8GetDType() const { return _u8_dtype; }
  Uint16 u16GetNmsId() const { return _u16_nms_id; }
  void vSetNmsId(Uint16 u16_nms_id) { _u16_nms_id = u16_nms_id; }

  /// Takes exactly 3 bytes; any other length zeroes the record and shows the error text.
  void vSetDataStr(const TValueString& vstr_data);
  /// DType, NmsID high, NmsID low.
  TValueString vstrGetDataStr() const;
  /// [GETVAL][DType=\3A][NmsID=1.3100]
  String strGetText() const;
  /// All three bytes 0.
  void vClear();

private:
  Uint8 _u8_dtype = kNmsGetval;
  Uint16 _u16_nms_id = 0;
};

/// SETVAL: DType 0x45, DataLength, NmsID (2), value bytes. DataLength is not kept: it is
/// computed when the record is written out, (value length + 2) mod 256.
class TVelorNmsPacketSetVal {
public:
  Uint8 u8GetDType() const { return _u8_dtype; }
  Uint16 u16GetNmsId() const { return _u16_nms_id; }
  void vSetNmsId(Uint16 u16_nms_id) { _u16_nms_id = u16_nms_id; }
  const TValueString& vstrGetValueData() const { return _vstr_value_data; }
  void vSetValueData(const TValueString& vstr_value_data) { _vstr_value_data = vstr_value_data; }
  /// (value length + 2) mod 256: the NmsID and the value.
  Uint8 u8GetDataLength() const;

  /// Resets the record, then takes 5 bytes or more (the received DataLength is skipped).
  /// Fewer bytes leave the record reset and show the error text.
  void vSetDataStr(const TValueString& vstr_data);
  /// DType, computed DataLength, NmsID high and low, the value bytes.
  TValueString vstrGetDataStr() const;
  /// [SETVAL][DType=\45][DataLength=\04][NmsID=1.3101][ValueData=\41\42]
  String strGetText() const;
  /// DType 0x45, NmsID 0, empty value.
  void vReset();

private:
  Uint8 _u8_dtype = kNmsSetval;
  Uint16 _u16_nms_id = 0;
  TValueString _vstr_value_data;
};

/// VALUE: DType 0x4D, DataLength, NmsID (2), value bytes. DataLength is kept as received and
/// never compared with the value: the value is every byte after the NmsID.
class TVelorNmsPacketValue {
public:
  Uint8 u8GetDType() const { return _u8_dtype; }
  Uint8 u8GetDataLength() const { return _u8_data_length; }
  Uint16 u16GetNmsId() const { return _u16_nms_id; }
  const TValueString& vstrGetValueData() const { return _vstr_value_data; }

  /// Accepts any length, taking the fields from the front: a missing DType or DataLength
  /// byte leaves that field as it was, a short NmsID is read as 00 and the byte present
  /// (or 00 00), the rest is the value. Does not reset first; the packet's parse does.
  void vSetDataStr(const TValueString& vstr_data);
  /// DType, stored DataLength, NmsID high and low, the value bytes.
  TValueString vstrGetDataStr() const;
  /// [VALUE][DType=\4D][DataLength=\03][NmsID=1.3100][ValueData=\01\02\03]
  String strGetText() const;
  /// DType 0x4D, DataLength 0, NmsID 0, empty value.
  void vReset();

  /// Payload bytes of a value answer, as a device sends them; DataLength counts the NmsID
  /// and the value, (value length + 2) mod 256, as in a SETVAL.
  static TValueString vstrBuild(Uint16 u16_nms_id, const TValueString& vstr_value_data);

private:
  Uint8 _u8_dtype = kNmsValue;
  Uint8 _u8_data_length = 0;
  Uint16 _u16_nms_id = 0;
  TValueString _vstr_value_data;
};

/// One record per payload kind, as held by a packet.
class TVelorNmsPacketFrameData {
public:
  TVelorNmsPacketGetVal GetVal;
  TVelorNmsPacketGetVal MultiBuild;
  TVelorNmsPacketSetVal SetVal;
  TVelorNmsPacketValue Value;
  TVelorNmsPacketError Error;
  TVelorNmsPacketAck Ack;
};
