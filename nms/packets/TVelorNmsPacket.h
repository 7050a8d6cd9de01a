#pragma once
// One NMS packet in decoded form: the 8-byte header and the payload records. On the line a
// packet travels inside a frame (start byte 0x02, 16-bit big-endian length, packet bytes,
// CRC-16/MCRF4XX high byte first); the port adds and removes that framing, so this class
// sees only the packet bytes (and, on receipt, the two CRC bytes after them).
//
// A packet lives for one request or one answer, on the stack of the operation that needs
// it; it is not shared between threads.
#include <array>

#include "base/TValueString.h"
#include "base/VelorTypes.h"
#include "nms/packets/NmsCommands.h"
#include "nms/packets/TVelorNmsPacketFrameData.h"

/// The 8 header bytes: FType (1), ReqID (2), DestAddr (2: sub unit in bits 15-12, device
/// address in bits 11-0), SrcAddr (2), TTL (1). The accessors read and write the bytes in
/// place, 16-bit fields high byte first. A new header is all zero.
class TVelorNmsPacketFrameHeader {
public:
  Uint8 u8GetFType() const { return _au8_data[0]; }
  void vSetFType(Uint8 u8_ftype) { _au8_data[0] = u8_ftype; }
  Uint16 u16GetReqID() const { return u16GetWord(1); }
  void vSetReqID(Uint16 u16_req_id) { vSetWord(1, u16_req_id); }
  Uint16 u16GetDestAddr() const { return u16GetWord(3); }
  void vSetDestAddr(Uint16 u16_dest_addr) { vSetWord(3, u16_dest_addr); }
  Uint16 u16GetSrcAddr() const { return u16GetWord(5); }
  void vSetSrcAddr(Uint16 u16_src_addr) { vSetWord(5, u16_src_addr); }
  Uint8 u8GetTTL() const { return _au8_data[7]; }
  void vSetTTL(Uint8 u8_ttl) { _au8_data[7] = u8_ttl; }

  /// Takes exactly 8 bytes. Any other length sets the header to all zero and shows
  /// "EXCEPTION ERROR >> TNmsPacketSetVal >> vSetDataStr >> 'Invalid data string!' >> [" +
  /// the bytes in backslash-hex form + "]"; nothing is raised.
  void vSetDataStr(const TValueString& vstr_data);
  /// The 8 header bytes in line order.
  TValueString vstrGetDataStr() const;
  /// [HEADER][FType=\00][ReqID=\00\00][DestAddr=\00\02][SrcAddr=\00\01][TTL=\00]
  String strGetText() const;

private:
  Uint16 u16GetWord(std::size_t index) const {
    return static_cast<Uint16>(_au8_data[index] << 8 | _au8_data[index + 1]);
  }
  void vSetWord(std::size_t index, Uint16 u16_value) {
    _au8_data[index] = static_cast<Uint8>(u16_value >> 8);
    _au8_data[index + 1] = static_cast<Uint8>(u16_value);
  }

  std::array<Uint8, 8> _au8_data{};
};

class TVelorNmsPacket {
public:
  /// False marks a request whose final answer is not awaited (FType bit 0x20). The owner
  /// sets it before bSetPacket.
  bool _b_response_wanted = true;
  TVelorNmsPacketFrameHeader Header;
  TVelorNmsPacketFrameData Data;

  /// Command code of the payload (the first payload byte); 0 for a new packet.
  Uint32 u32GetCommand() const { return _u32_command; }

  /// Fills the packet for sending: ReqID from the packet's request counter (which then
  /// advances by 2), FType bit 0x20 from _b_response_wanted, then by command: GETVAL takes
  /// `u16_nms_id`; SETVAL takes `u16_nms_id` and `vstr_data` as its value; ERROR, VALUE and
  /// MULTI give `vstr_data` to their record's vSetDataStr; ACK takes nothing. Returns false
  /// for any other code, which stays stored (the packet then serialises to nothing).
  bool bSetPacket(Uint32 u32_command, Uint16 u16_nms_id, const TValueString& vstr_data);

  void vSetSrcAddr(Uint16 u16_src_addr) { Header.vSetSrcAddr(u16_src_addr); }
  void vSetDestAddr(Uint16 u16_dest_addr) { Header.vSetDestAddr(u16_dest_addr); }
  Uint16 u16GetDestAddr() const { return Header.u16GetDestAddr(); }
  /// DestAddr becomes (sub unit << 12) OR (DestAddr AND 0x0FFF); only the low 4 bits of
  /// the sub unit fit.
  void vSetSubUnit(Uint8 u8_sub_unit);

  /// The packet bytes to send, without start byte, length and CRC: the 8 header bytes and,
  /// for GETVAL and SETVAL, their payload. ACK, ERROR, MULTI and VALUE payloads are never
  /// written out (so a received answer gives back only its header). Empty for an unknown
  /// command code.
  TValueString vstrGetPacketStr() const;

  /// Parses received packet bytes followed by the 2 CRC bytes. Fewer than 12 bytes: false,
  /// nothing changed. Otherwise the records are reset, the CRC bytes are dropped unread
  /// (the port has already refused frames whose CRC does not match), the header and the
  /// command are taken and the payload, DType included, goes to the record of its code
  /// (MULTI is not decoded). True for the six known codes, false for any other. A record
  /// that refuses its bytes reports that itself and does not change the result.
  bool bSetPacketStr(const TValueString& vstr_data);

  /// Two lines: the header dump, CR LF, the payload dump ("[MULTI]" for MULTI). Just
  /// "[???]" for an unknown command code.
  String strGetPacketText() const;

  /// The payload's NMS ID as group.item text for GETVAL, SETVAL and VALUE; empty otherwise.
  String strGetNmsId() const;

private:
  Uint32 _u32_command = 0;
  Uint16 _u16_request_id = 0;
};

/// Answer packets as a device sends them (header, then payload; no start byte, length or
/// CRC), for device stand-ins. `header` is copied as it is: the caller chooses addresses,
/// ReqID, FType and TTL.
TValueString vstrBuildAnswerAck(const TVelorNmsPacketFrameHeader& header, Uint8 u8_ack_cmd, Uint8 u8_ack_type);
TValueString vstrBuildAnswerError(const TVelorNmsPacketFrameHeader& header, Uint8 u8_error_cmd, Uint16 u16_error_code);
TValueString vstrBuildAnswerValue(const TVelorNmsPacketFrameHeader& header, Uint16 u16_nms_id,
                                  const TValueString& vstr_value_data);
