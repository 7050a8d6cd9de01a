/*
 * Turns a TVelorNmsPacket into packet bytes and back. bSetPacket fills the header and the record
 * of the chosen command, then stores that command. bSetPacketStr does the same from received
 * bytes, storing the received command. vstrGetPacketStr, strGetPacketText and strGetNmsId all
 * switch on the stored command to pick their record. The free answer builders join a copied header
 * with a record's vstrBuild payload.
 */
#include "nms/packets/TVelorNmsPacket.h"

#include "base/VelorBase.h"

// ---------------------------------------------------------------------------------------
// Header

void TVelorNmsPacketFrameHeader::vSetDataStr(const TValueString& vstr_data) {
  // A string of the wrong length is not partly taken: the header is zeroed first, so no fields
  // from an earlier packet survive the refusal.
  if (vstr_data.u32GetLength() != _au8_data.size()) {
    _au8_data.fill(0);
    ShowErrorMessage("EXCEPTION ERROR >> TNmsPacketSetVal >> vSetDataStr >> 'Invalid data string!' >> [" +
                     vstr_data.strGetHexText() + "]");
    return;
  }
  // TValueString positions start at 1: header byte 0 comes from position 1, byte 7 from position
  // 8.
  for (std::size_t i = 0; i < _au8_data.size(); ++i) _au8_data[i] = *vstr_data.pu8GetByte(static_cast<Uint32>(i + 1));
}

TValueString TVelorNmsPacketFrameHeader::vstrGetDataStr() const {
  // Passing the size builds the string from all 8 bytes, zero bytes included, instead of stopping
  // at the first zero.
  return TValueString(String(reinterpret_cast<const char*>(_au8_data.data()), _au8_data.size()));
}

String TVelorNmsPacketFrameHeader::strGetText() const {
  return "[HEADER][FType=" + TValueString(u8GetFType()).strGetHexText() +
         "][ReqID=" + TValueString(u16GetReqID()).strGetHexText() +
         "][DestAddr=" + TValueString(u16GetDestAddr()).strGetHexText() +
         "][SrcAddr=" + TValueString(u16GetSrcAddr()).strGetHexText() +
         "][TTL=" + TValueString(u8GetTTL()).strGetHexText() + "]";
}

// ---------------------------------------------------------------------------------------
// Packet

bool TVelorNmsPacket::bSetPacket(Uint32 u32_command, Uint16 u16_nms_id, const TValueString& vstr_data) {
  // The packet carries the counter's current value and the counter advances only afterwards: the
  // first request goes out with ReqID 0, the next with 2, then 4, wrapping from 0xFFFE back to 0.
  Header.vSetReqID(_u16_request_id);
  // The no-answer mark follows the flag both ways, so a packet built again after the flag
  // was set back to true does not keep telling the device to stay silent.
  const Uint8 u8_ftype = static_cast<Uint8>(Header.u8GetFType() & ~kNmsFtypeNoAnswer);
  Header.vSetFType(_b_response_wanted ? u8_ftype : static_cast<Uint8>(u8_ftype | kNmsFtypeNoAnswer));
  _u16_request_id = static_cast<Uint16>(_u16_request_id + 2);
  _u32_command = u32_command;
  // Only the record of the chosen command is written; the others keep whatever an earlier call or
  // parse left in them.
  switch (u32_command) {
    case kNmsGetval:
      Data.GetVal.vSetNmsId(u16_nms_id);
      return true;
    case kNmsSetval:
      Data.SetVal.vSetNmsId(u16_nms_id);
      Data.SetVal.vSetValueData(vstr_data);
      return true;
    case kNmsError:
      Data.Error.vSetDataStr(vstr_data);
      return true;
    case kNmsMulti:
      Data.MultiBuild.vSetDataStr(vstr_data);
      return true;
    case kNmsValue:
      Data.Value.vSetDataStr(vstr_data);
      return true;
    case kNmsAck:
      return true;
    default:
      return false;
  }
}

void TVelorNmsPacket::vSetSubUnit(Uint8 u8_sub_unit) {
  // Example: sub unit 3 with DestAddr 0x0002 gives 0x3002; sub unit 0x13 gives the same, since
  // 0x13000 is cut to 16 bits.
  Header.vSetDestAddr(static_cast<Uint16>(u8_sub_unit << 12 | (Header.u16GetDestAddr() & 0x0FFF)));
}

TValueString TVelorNmsPacket::vstrGetPacketStr() const {
  TValueString vstr_packet = Header.vstrGetDataStr();
  switch (_u32_command) {
    case kNmsGetval:
      vstr_packet += Data.GetVal.vstrGetDataStr();
      return vstr_packet;
    case kNmsSetval:
      vstr_packet += Data.SetVal.vstrGetDataStr();
      return vstr_packet;
    case kNmsAck:
    case kNmsError:
    case kNmsMulti:
    case kNmsValue:
      return vstr_packet;
    default:
      return TValueString();
  }
}

bool TVelorNmsPacket::bSetPacketStr(const TValueString& vstr_data) {
  // Fewer bytes cannot hold the header, a command code with at least one field byte and
  // the CRC; such a packet is refused before anything is touched.
  if (vstr_data.u32GetLength() < 12) return false;

  // Each record read after the parse is first put back to its starting state, so fields from an
  // earlier packet cannot show through when the new payload is refused or of another kind. ACK,
  // ERROR and GETVAL go to zero; SETVAL and VALUE go to their own DType.
  Data.GetVal.vClear();
  Data.Error.vClear();
  Data.Ack.vClear();
  Data.SetVal.vReset();
  Data.Value.vReset();

  // Example: 14 received bytes give a 12-byte copy from position 1, without the two trailing CRC
  // bytes.
  TValueString vstr_rest = vstr_data.vstrCopy(1, vstr_data.u32GetLength() - 2);
  // The first 8 bytes go to the header, so the rest begins with the payload.
  Header.vSetDataStr(vstr_rest.vstrCut(1, 8));
  // The command code is the payload's first byte; it stays in the string handed to the record,
  // which reads it as its DType.
  _u32_command = *vstr_rest.pu8GetByte(1);

  switch (_u32_command) {
    case kNmsAck:
      Data.Ack.vSetDataStr(vstr_rest);
      return true;
    case kNmsError:
      Data.Error.vSetDataStr(vstr_rest);
      return true;
    case kNmsGetval:
      Data.GetVal.vSetDataStr(vstr_rest);
      return true;
    case kNmsSetval:
      Data.SetVal.vSetDataStr(vstr_rest);
      return true;
    case kNmsValue:
      Data.Value.vSetDataStr(vstr_rest);
      return true;
    case kNmsMulti:
      return true;
    default:
      return false;
  }
}

String TVelorNmsPacket::strGetPacketText() const {
  String str_payload;
  switch (_u32_command) {
    case kNmsAck:
      str_payload = Data.Ack.strGetText();
      break;
    case kNmsError:
      str_payload = Data.Error.strGetText();
      break;
    case kNmsMulti:
      str_payload = "[MULTI]";
      break;
    case kNmsGetval:
      str_payload = Data.GetVal.strGetText();
      break;
    case kNmsSetval:
      str_payload = Data.SetVal.strGetText();
      break;
    case kNmsValue:
      str_payload = Data.Value.strGetText();
      break;
    default:
      return "[???]";
  }
  return Header.strGetText() + "\r\n" + str_payload;
}

String TVelorNmsPacket::strGetNmsId() const {
  // Only these three records carry an NmsID, and the choice goes by the stored command alone.
  switch (_u32_command) {
    case kNmsGetval:
      return NmsIdToString(Data.GetVal.u16GetNmsId());
    case kNmsSetval:
      return NmsIdToString(Data.SetVal.u16GetNmsId());
    case kNmsValue:
      return NmsIdToString(Data.Value.u16GetNmsId());
    default:
      return "";
  }
}

// ---------------------------------------------------------------------------------------
// Answers built by device stand-ins

TValueString vstrBuildAnswerAck(const TVelorNmsPacketFrameHeader& header, Uint8 u8_ack_cmd, Uint8 u8_ack_type) {
  // The header goes out as given; the payload from vstrBuild begins with the answer's command
  // code, which is where bSetPacketStr looks for it after the header.
  TValueString vstr_packet = header.vstrGetDataStr();
  vstr_packet += TVelorNmsPacketAck::vstrBuild(u8_ack_cmd, u8_ack_type);
  return vstr_packet;
}

TValueString vstrBuildAnswerError(const TVelorNmsPacketFrameHeader& header, Uint8 u8_error_cmd, Uint16 u16_error_code) {
  TValueString vstr_packet = header.vstrGetDataStr();
  vstr_packet += TVelorNmsPacketError::vstrBuild(u8_error_cmd, u16_error_code);
  return vstr_packet;
}

TValueString vstrBuildAnswerValue(const TVelorNmsPacketFrameHeader& header, Uint16 u16_nms_id,
                                  const TValueString& vstr_value_data) {
  TValueString vstr_packet = header.vstrGetDataStr();
  vstr_packet += TVelorNmsPacketValue::vstrBuild(u16_nms_id, vstr_value_data);
  return vstr_packet;
}
