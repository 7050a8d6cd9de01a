#include "comm/TTelnetCodec.h"

namespace {

char Byte(Uint8 value) { return static_cast<char>(value); }

}  // namespace

String TTelnetCodec::strEscape(std::string_view data) {
  String escaped;
  escaped.reserve(data.size() + data.size() / 16);
  for (char c : data) {
    escaped += c;
    if (static_cast<Uint8>(c) == kIac) escaped += c;
  }
  return escaped;
}

String TTelnetCodec::strComPortCommand(Uint8 command, std::string_view value) {
  String bytes{Byte(kIac), Byte(kSb), Byte(kOptionComPort), Byte(command)};
  bytes += strEscape(value);
  bytes += Byte(kIac);
  bytes += Byte(kSe);
  return bytes;
}

String TTelnetCodec::strBaudRateValue(Uint32 rate) {
  return String{Byte(static_cast<Uint8>(rate >> 24)), Byte(static_cast<Uint8>(rate >> 16)),
                Byte(static_cast<Uint8>(rate >> 8)), Byte(static_cast<Uint8>(rate))};
}

Uint32 TTelnetCodec::u32BaudRateFromValue(std::string_view value) {
  if (value.size() != 4) return 0;
  Uint32 rate = 0;
  for (char c : value) rate = (rate << 8) | static_cast<Uint8>(c);
  return rate;
}

String TTelnetCodec::strStartNegotiation() {
  String offers;
  auto offer = [&](Uint8 verb, Uint8 option, TdOptionState& state) {
    if (state == osOn) return;
    state = osAsked;
    offers += {Byte(kIac), Byte(verb), Byte(option)};
  };
  offer(kWill, kOptionBinary, _local[kOptionBinary]);
  offer(kDo, kOptionBinary, _remote[kOptionBinary]);
  offer(kWill, kOptionSuppressGoAhead, _local[kOptionSuppressGoAhead]);
  offer(kDo, kOptionSuppressGoAhead, _remote[kOptionSuppressGoAhead]);
  offer(kWill, kOptionComPort, _local[kOptionComPort]);
  return offers;
}

String TTelnetCodec::strTakeReplies() {
  String replies;
  replies.swap(_replies);
  return replies;
}

const TTelnetCodec::TdAnswer& TTelnetCodec::GetAnswer(Uint8 command) const {
  static const TdAnswer none;
  return command <= kLastCommand ? _answers[command] : none;
}

bool TTelnetCodec::bWeAccept(Uint8 option) {
  return option == kOptionBinary || option == kOptionSuppressGoAhead || option == kOptionComPort;
}

// The server's echo is refused: the data of a serial line must come back only from the
// device behind it.
bool TTelnetCodec::bWeAcceptFromServer(Uint8 option) {
  return option == kOptionBinary || option == kOptionSuppressGoAhead;
}

void TTelnetCodec::vReply(Uint8 verb, Uint8 option) {
  // A server that keeps negotiating while nobody sends is not worth more memory: the
  // replies are courtesy, the line works without them.
  if (_replies.size() + 3 > kMaxReplies) return;
  _replies += {Byte(kIac), Byte(verb), Byte(option)};
}

// Option negotiation in the manner of RFC 1143: a request that changes nothing is not
// answered, and the answer to our own request is not answered again, so two parties can
// never keep each other negotiating.
void TTelnetCodec::vOption(Uint8 verb, Uint8 option) {
  TdOptionState& local = _local[option];
  TdOptionState& remote = _remote[option];
  switch (verb) {
    case kWill:
      if (!bWeAcceptFromServer(option)) {
        vReply(kDont, option);
      } else if (remote != osOn) {
        if (remote != osAsked) vReply(kDo, option);
        remote = osOn;
      }
      break;
    case kWont:
      if (remote == osOn) vReply(kDont, option);
      if (remote == osAsked)
        remote = osRefused;
      else if (remote == osOn)
        remote = osOff;
      break;
    case kDo:
      if (!bWeAccept(option)) {
        vReply(kWont, option);
      } else if (local != osOn) {
        if (local != osAsked) vReply(kWill, option);
        local = osOn;
      }
      break;
    case kDont:
      if (local == osOn) vReply(kWont, option);
      if (local == osAsked)
        local = osRefused;
      else if (local == osOn)
        local = osOff;
      break;
    default:
      break;
  }
}

void TTelnetCodec::vSubnegotiation() {
  if (_sb_overflow) {
    ++_dropped_subnegotiations;
    return;
  }
  if (_sb.size() < 2 || static_cast<Uint8>(_sb[0]) != kOptionComPort) return;
  const Uint8 command = static_cast<Uint8>(_sb[1]);
  // Only the server's answers matter here; its own requests (the signature, flow control
  // suspension) are left unanswered, which the option allows.
  if (command <= kServerOffset || command > kServerOffset + kLastCommand) return;
  TdAnswer& answer = _answers[command - kServerOffset];
  ++answer.u32Count;
  ++_answer_count;
  answer.strValue = _sb.substr(2);
}

std::size_t TTelnetCodec::uDecode(char* data, std::size_t size) {
  std::size_t out = 0;
  auto sb_append = [this](char c) {
    if (_sb.size() < kMaxSubnegotiation)
      _sb += c;
    else
      _sb_overflow = true;
  };
  std::size_t in = 0;
  while (in < size) {
    const char c = data[in];
    const Uint8 byte = static_cast<Uint8>(c);
    switch (_state) {
      case tsData:
        if (byte == kIac)
          _state = tsIac;
        else
          data[out++] = c;
        break;
      case tsIac:
        if (byte == kIac) {
          data[out++] = c;
          _state = tsData;
        } else if (byte >= kWill && byte <= kDont) {
          ++_command_count;
          _verb = byte;
          _state = tsOption;
        } else if (byte == kSb) {
          ++_command_count;
          _sb.clear();
          _sb_overflow = false;
          _state = tsSb;
        } else {
          // kNop, data mark, break, go-ahead and the like carry nothing for a serial line.
          ++_command_count;
          _state = tsData;
        }
        break;
      case tsOption:
        vOption(_verb, byte);
        _state = tsData;
        break;
      case tsSb:
        if (byte == kIac)
          _state = tsSbIac;
        else
          sb_append(c);
        break;
      case tsSbIac:
        if (byte == kIac) {
          sb_append(c);
          _state = tsSb;
        } else if (byte == kSe) {
          vSubnegotiation();
          _state = tsData;
        } else {
          // A command inside a subnegotiation ends it unfinished: the subnegotiation is
          // dropped and the byte is read again as the command it is.
          ++_dropped_subnegotiations;
          _state = tsIac;
          continue;
        }
        break;
    }
    ++in;
  }
  return out;
}
