/*
 * Reads, writes and dumps the payload records of an NMS packet. Each record's vSetDataStr checks
 * the length it needs and reports a refusal through ShowErrorMessage. It then reads fixed 1-based
 * positions through u8ByteAt and u16WordAt. vstrGetDataStr writes the fields back in the same
 * order, and strGetText prints them as hex or as an NMS ID. The static vstrBuild functions produce
 * the payload an answering device sends, starting with the record's command code.
 */
#include "nms/packets/TVelorNmsPacketFrameData.h"

#include "base/VelorBase.h"

namespace {

// The common head of every record's rejection text. The class names are fixed texts that
// people search logs for, so the ACK record keeps reporting as TNmsPacketSetVal.
String strInvalidDataText(const char* class_name) {
  return String("EXCEPTION ERROR >> ") + class_name + " >> vSetDataStr >> 'Invalid data string!' >> [";
}

// A TValueString made from a number holds its bytes high first; strGetHexText shows each in
// backslash-hex, such as \22 for a byte or \00\02 for a word.
String strHexByte(Uint8 u8_value) { return TValueString(u8_value).strGetHexText(); }
String strHexWord(Uint16 u16_value) { return TValueString(u16_value).strGetHexText(); }

Uint8 u8ByteAt(const TValueString& vstr_data, Uint32 u32_position) {
  // Positions start at 1; a null pointer for a position is read as 0.
  const Uint8* p = vstr_data.pu8GetByte(u32_position);
  return p ? *p : 0;
}

Uint16 u16WordAt(const TValueString& vstr_data, Uint32 u32_position) {
  // High byte first: bytes 0C 1C at the position give 0x0C1C.
  return static_cast<Uint16>(u8ByteAt(vstr_data, u32_position) << 8 | u8ByteAt(vstr_data, u32_position + 1));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// ACK

void TVelorNmsPacketAck::vSetDataStr(const TValueString& vstr_data) {
  // On a wrong length the record is zeroed before the message, DType included, so a refused ACK
  // then reports DType 0 rather than its command code.
  if (vstr_data.u32GetLength() != 3) {
    vClear();
    ShowErrorMessage(strInvalidDataText("TNmsPacketSetVal") + vstr_data.strGetHexText() + "]");
    return;
  }
  _u8_dtype = u8ByteAt(vstr_data, 1);
  _u8_ack_cmd = u8ByteAt(vstr_data, 2);
  _u8_ack_type = u8ByteAt(vstr_data, 3);
}

TValueString TVelorNmsPacketAck::vstrGetDataStr() const {
  TValueString vstr_data(_u8_dtype);
  vstr_data += TValueString(_u8_ack_cmd);
  vstr_data += TValueString(_u8_ack_type);
  return vstr_data;
}

String TVelorNmsPacketAck::strGetText() const {
  return "[ACK][DType=" + strHexByte(_u8_dtype) + "][AckCmd=" + strHexByte(_u8_ack_cmd) +
         "][AckType=" + strHexByte(_u8_ack_type) + "]";
}

void TVelorNmsPacketAck::vClear() {
  _u8_dtype = 0;
  _u8_ack_cmd = 0;
  _u8_ack_type = 0;
}

TValueString TVelorNmsPacketAck::vstrBuild(Uint8 u8_ack_cmd, Uint8 u8_ack_type) {
  // The ACK command code leads as the DType, followed by the acknowledged command and the ack
  // type.
  TValueString vstr_data(kNmsAck);
  vstr_data += TValueString(u8_ack_cmd);
  vstr_data += TValueString(u8_ack_type);
  return vstr_data;
}

// ---------------------------------------------------------------------------------------
// ERROR

void TVelorNmsPacketError::vSetDataStr(const TValueString& vstr_data) {
  if (vstr_data.u32GetLength() != 4) {
    vClear();
    // Unlike the ACK and SETVAL messages, the refused bytes are shown as they are, not in hex
    // form.
    ShowErrorMessage(strInvalidDataText("TVelorNmsPacketError") + vstr_data.strGetString() + "]");
    return;
  }
  _u8_dtype = u8ByteAt(vstr_data, 1);
  _u8_error_cmd = u8ByteAt(vstr_data, 2);
  // ErrorCode occupies positions 3 and 4, high byte first.
  _u16_error_code = u16WordAt(vstr_data, 3);
}

TValueString TVelorNmsPacketError::vstrGetDataStr() const {
  TValueString vstr_data(_u8_dtype);
  vstr_data += TValueString(_u8_error_cmd);
  vstr_data += TValueString(_u16_error_code);
  return vstr_data;
}

String TVelorNmsPacketError::strGetText() const {
  return "[ERROR][DType=" + strHexByte(_u8_dtype) + "][ErrorCmd=" + strHexByte(_u8_error_cmd) +
         "][ErrorCode=" + strHexWord(_u16_error_code) + "]";
}

void TVelorNmsPacketError::vClear() {
  _u8_dtype = 0;
  _u8_error_cmd = 0;
  _u16_error_code = 0;
}

TValueString TVelorNmsPacketError::vstrBuild(Uint8 u8_error_cmd, Uint16 u16_error_code) {
  TValueString vstr_data(kNmsError);
  vstr_data += TValueString(u8_error_cmd);
  vstr_data += TValueString(u16_error_code);
  return vstr_data;
}

// ---------------------------------------------------------------------------------------
// GETVAL (and the MULTI-build record)

void TVelorNmsPacketGetVal::vSetDataStr(const TValueString& vstr_data) {
  if (vstr_data.u32GetLength() != 3) {
    vClear();
    ShowErrorMessage(strInvalidDataText("TVelorNmsPacketGetVal") + vstr_data.strGetString() + "]");
    return;
  }
  // Layout: position 1 DType, positions 2 and 3 the NmsID.
  _u8_dtype = u8ByteAt(vstr_data, 1);
  _u16_nms_id = u16WordAt(vstr_data, 2);
}

TValueString TVelorNmsPacketGetVal::vstrGetDataStr() const {
  TValueString vstr_data(_u8_dtype);
  vstr_data += TValueString(_u16_nms_id);
  return vstr_data;
}

String TVelorNmsPacketGetVal::strGetText() const {
  return "[GETVAL][DType=" + strHexByte(_u8_dtype) + "][NmsID=" + NmsIdToString(_u16_nms_id) + "]";
}

void TVelorNmsPacketGetVal::vClear() {
  _u8_dtype = 0;
  _u16_nms_id = 0;
}

// ---------------------------------------------------------------------------------------
// SETVAL

Uint8 TVelorNmsPacketSetVal::u8GetDataLength() const { return static_cast<Uint8>(_vstr_value_data.u32GetLength() + 2); }

void TVelorNmsPacketSetVal::vSetDataStr(const TValueString& vstr_data) {
  // Resetting first means a refused string leaves DType 0x45, NmsID 0 and no value, never the
  // fields of an earlier packet.
  vReset();
  if (vstr_data.u32GetLength() < 5) {
    ShowErrorMessage(strInvalidDataText("TVelorNmsPacketSetVal") + vstr_data.strGetHexText() + "]");
    return;
  }
  _u8_dtype = u8ByteAt(vstr_data, 1);
  // Position 2 holds the received DataLength, which is skipped; the NmsID is at positions 3 and 4.
  _u16_nms_id = u16WordAt(vstr_data, 3);
  // Example: 45 04 0C 1D 41 42 is 6 bytes, so the value is the 2 bytes from position 5, 41 42.
  _vstr_value_data = vstr_data.vstrCopy(5, vstr_data.u32GetLength() - 4);
}

TValueString TVelorNmsPacketSetVal::vstrGetDataStr() const {
  TValueString vstr_data(_u8_dtype);
  // Computed on each call: a 2-byte value gives 04, a 254-byte value gives 256, which wraps to 00.
  vstr_data += TValueString(u8GetDataLength());
  vstr_data += TValueString(_u16_nms_id);
  vstr_data += _vstr_value_data;
  return vstr_data;
}

String TVelorNmsPacketSetVal::strGetText() const {
  return "[SETVAL][DType=" + strHexByte(_u8_dtype) + "][DataLength=" + strHexByte(u8GetDataLength()) +
         "][NmsID=" + NmsIdToString(_u16_nms_id) + "][ValueData=" + _vstr_value_data.strGetHexText() + "]";
}

void TVelorNmsPacketSetVal::vReset() {
  _u8_dtype = kNmsSetval;
  _u16_nms_id = 0;
  _vstr_value_data.vClear();
}

// ---------------------------------------------------------------------------------------
// VALUE

void TVelorNmsPacketValue::vSetDataStr(const TValueString& vstr_data) {
  // Works on a copy, because each vstrCut below takes bytes off its front and the caller's string
  // must stay as it was.
  TValueString vstr_rest = vstr_data;
  v8_data v8;
  // v8 is loaded with the current field first, so when the cut yields no byte the DType keeps its
  // earlier value; DataLength below works the same way.
  v8.b[0] = _u8_dtype;
  StringToV8(vstr_rest.vstrCut(1, 1).strGetString(), v8);
  _u8_dtype = v8.b[0];
  v8.b[0] = _u8_data_length;
  StringToV8(vstr_rest.vstrCut(1, 1).strGetString(), v8);
  _u8_data_length = v8.b[0];
  v16_data v16;
  StringToV16(vstr_rest.vstrCut(1, 2).strGetString(), v16);
  _u16_nms_id = static_cast<Uint16>(v16.b[0] << 8 | v16.b[1]);
  // Whatever is left after the 4 fixed bytes is the value, whatever DataLength says: 4D 04 0C 1C
  // 41 42 gives value 41 42.
  _vstr_value_data = vstr_rest;
}

TValueString TVelorNmsPacketValue::vstrGetDataStr() const {
  TValueString vstr_data(_u8_dtype);
  // The received DataLength is written back unchanged, even when it disagrees with the value's
  // length.
  vstr_data += TValueString(_u8_data_length);
  vstr_data += TValueString(_u16_nms_id);
  vstr_data += _vstr_value_data;
  return vstr_data;
}

String TVelorNmsPacketValue::strGetText() const {
  return "[VALUE][DType=" + strHexByte(_u8_dtype) + "][DataLength=" + strHexByte(_u8_data_length) +
         "][NmsID=" + NmsIdToString(_u16_nms_id) + "][ValueData=" + _vstr_value_data.strGetHexText() + "]";
}

void TVelorNmsPacketValue::vReset() {
  // Reset keeps the VALUE command code as DType, where vClear on the ACK, ERROR and GETVAL records
  // sets it to zero.
  _u8_dtype = kNmsValue;
  _u8_data_length = 0;
  _u16_nms_id = 0;
  _vstr_value_data.vClear();
}

TValueString TVelorNmsPacketValue::vstrBuild(Uint16 u16_nms_id, const TValueString& vstr_value_data) {
  TValueString vstr_data(kNmsValue);
  // Example: a 3-byte value gives DataLength 05; the cast keeps only the low 8 bits.
  vstr_data += TValueString(static_cast<Uint8>(vstr_value_data.u32GetLength() + 2));
  vstr_data += TValueString(u16_nms_id);
  vstr_data += vstr_value_data;
  return vstr_data;
}
