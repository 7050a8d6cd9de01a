#include "sim/TSimDevice.h"

#include "nms/packets/NmsCommands.h"
#include "nms/packets/TVelorNmsPacket.h"

TSimDevice::TSimDevice(const TSimOptions& options)
    : _faults(options.Faults), _file_store(options.strStoreDir, options.u32MaxBlockSize) {}

void TSimDevice::vAddValueHandler(std::unique_ptr<TSimValueHandler> handler) {
  if (handler) _handlers.push_back(std::move(handler));
}

TSimAnswer TSimDevice::Answer(const String& packet) {
  TSimAnswer answer = Read(packet);
  if (answer.tdFate == sfANSWERED) vAnswer(answer);
  return answer;
}

TSimAnswer TSimDevice::Read(const String& p) const {
  TSimAnswer answer;
  // The packet bytes are followed by the CRC. A request is the 8 header bytes, then either
  // GETVAL with its NMS id (3 bytes) or SETVAL with DataLength, NMS id and the value.
  const std::size_t packet_len = p.size() >= 2 ? p.size() - 2 : 0;
  const Uint8 u8_command = packet_len > 8 ? static_cast<Uint8>(p[8]) : 0;
  const std::size_t payload_len = packet_len > 8 ? packet_len - 8 : 0;
  auto word = [&p](std::size_t i) {
    return static_cast<Uint16>(static_cast<Uint8>(p[i]) << 8 | static_cast<Uint8>(p[i + 1]));
  };
  TSimRequest& request = answer.Request;
  request.u8Command = u8_command;
  if (u8_command == kNmsGetval && payload_len == 3) {
    request.u16NmsId = word(9);
  } else if (u8_command == kNmsSetval && payload_len >= 4) {
    request.u16NmsId = word(10);
    request.vstrValue = p.substr(12, packet_len - 12);
  } else {
    answer.tdFate = sfMALFORMED;
    return answer;
  }
  TVelorNmsPacketFrameHeader header;
  header.vSetDataStr(TValueString(p.substr(0, 8)));
  request.u16DestAddr = header.u16GetDestAddr();
  request.u16SrcAddr = header.u16GetSrcAddr();
  answer.u16ReqId = header.u16GetReqID();
  request.bRemote = request.u16DestAddr != 0;
  request.bFinalAnswerWanted = !(u8_command == kNmsSetval && (header.u8GetFType() & kNmsFtypeNoAnswer));

  if (_faults.bSilent(request.u16NmsId)) {
    answer.tdFate = sfSILENCED;
    return answer;
  }
  answer.tdFate = sfANSWERED;
  answer.bBlock = u8_command == kNmsSetval && request.u16NmsId == FT_FILE_BLOCK;
  if (answer.bBlock) {
    Uint16 u16_crc = 0;
    String data;
    answer.bBlockNumbered = TSimFileStore::bSplitBlockValue(request.vstrValue, u16_crc, answer.u16Block, data);
  }
  return answer;
}

void TSimDevice::vAnswer(TSimAnswer& answer) {
  const TSimRequest& request = answer.Request;
  const Uint8 u8_command = request.u8Command;
  // Looked at before the request is handled: the request that finalises a file is answered,
  // and the restart its storing begins silences only what comes after it.
  const bool b_restarting = std::chrono::steady_clock::now() < _restart_until;
  // Counted for every request that reaches this point, answered or not, so that "every
  // Nth" stays the Nth request the client sent (silenced ones aside).
  answer.ExtraDelay = _faults.ExtraDelayForNextRequest(request.u16NmsId);
  answer.bCorrupt = _faults.bCorruptId(request.u16NmsId);
  bool b_lost = false;
  bool b_drop_ack = false;
  if (answer.bBlockNumbered) {
    b_drop_ack = _faults.bDropAck(answer.u16Block);
    if (!b_drop_ack) b_lost = _faults.bLoseBlock(answer.u16Block);
  }
  if (u8_command == kNmsSetval && request.u16NmsId == FT_FILE_NAME) _faults.vNewTransfer();
  answer.u32RequestOfId = _faults.u32CountRequest(request.u16NmsId);
  // The request is handled as any other; only its answers are lost on the way back.
  const bool b_answer_lost = _faults.bSilentRequest(request.u16NmsId, answer.u32RequestOfId);

  TSimReply reply;
  Uint16 u16_error = 0;
  if (_faults.bErrorFor(request.u16NmsId, u16_error)) {
    reply = TSimReply::Error(u16_error);
  } else if (b_lost) {
    // A lost block is acknowledged like any other; only the missing-block list shows it.
    answer.bBlockLost = true;
    reply = TSimReply::Value(request.vstrValue);
  } else {
    reply = Dispatch(request);
  }
  if (b_drop_ack || b_answer_lost) {
    answer.tdFate = sfACK_DROPPED;
    return;
  }

  // Answer headers echo the ReqID and swap the addresses; FType and TTL stay 0.
  TVelorNmsPacketFrameHeader answer_header;
  answer_header.vSetReqID(answer.u16ReqId);
  answer_header.vSetDestAddr(request.u16SrcAddr);
  answer_header.vSetSrcAddr(request.u16DestAddr);
  std::vector<TValueString>& answers = answer.Answers;
  auto ack = [&](Uint8 u8_type) { answers.push_back(vstrBuildAnswerAck(answer_header, u8_command, u8_type)); };
  auto error = [&] { answers.push_back(vstrBuildAnswerError(answer_header, u8_command, reply.u16ErrorCode)); };
  auto final_answer = [&] {
    if (reply.tdKind == srkERROR)
      error();
    else
      answers.push_back(vstrBuildAnswerValue(answer_header, request.u16NmsId, reply.vstrValue));
  };
  // A station that is not there: the local modem sends the request on, and that is all.
  const bool b_absent = request.bRemote && (_faults.bAbsent(request.u16DestAddr) || b_restarting);
  if (u8_command == kNmsGetval) {
    // A remote read: the local modem's acknowledgement says it sent the request on.
    ack(request.bRemote ? kNmsAckSent : kSimAckReceived);
    if (!b_absent) final_answer();
  } else if (!request.bFinalAnswerWanted && reply.tdKind == srkERROR) {
    // No VALUE is awaited, so the error takes the place of the acknowledgement.
    error();
  } else {
    ack(kSimAckReceived);
    if (request.bRemote) ack(kNmsAckSent);
    if (request.bFinalAnswerWanted && !b_absent) final_answer();
  }
  for (const auto& [u16_id, vstr_value] : reply.vUnsolicited)
    answers.push_back(vstrBuildAnswerValue(answer_header, u16_id, vstr_value));
}

TSimReply TSimDevice::Dispatch(const TSimRequest& request) {
  TSimReply reply;
  if (_file_store.bHandle(request, reply)) return reply;
  for (auto& handler : _handlers)
    if (handler->bHandle(request, reply)) return reply;
  return TSimReply::Error(kSimErrorUnknownId);
}
