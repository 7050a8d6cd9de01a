// What an RFC 2217 server sends, as the Telnet decoder gets it: any bytes, cut into reads
// anywhere, after our own offers or without them. The decoder must give the same data, the
// same replies and end in the same negotiation state however the stream is cut; hold its
// replies to their bound and make only replies it may make (one of the four verbs for an
// option, agreement only to the options this side takes); never give more data than came in;
// keep every recorded answer within the subnegotiation bound; and give escaped data back
// as it was.
//
// Input: byte 0 chooses whether we offered first and the read sizes, the rest is the stream.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "comm/TTelnetCodec.h"

namespace {

using Codec = TTelnetCodec;
using velor_fuzz::vCheck;

struct TOutcome {
  String strData;
  String strReplies;
  bool bRepliesCut = false;
};

/// Decodes `stream` in reads of `read_size` bytes (the size grows by `growth` each read).
TOutcome Decode(Codec& codec, const String& stream, std::size_t read_size, std::size_t growth) {
  TOutcome outcome;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t count = std::min(read_size, stream.size() - at);
    String read = stream.substr(at, count);
    const std::size_t data = codec.uDecode(read.data(), read.size());
    vCheck(data <= count, "more data than bytes received");
    outcome.strData.append(read.data(), data);
    const String replies = codec.strTakeReplies();
    vCheck(replies.size() <= Codec::kMaxReplies, "replies beyond their bound");
    // A reply dropped for the bound shows as a full queue.
    outcome.bRepliesCut = outcome.bRepliesCut || replies.size() + 3 > Codec::kMaxReplies;
    outcome.strReplies += replies;
    at += count;
    read_size = std::max<std::size_t>(1, read_size + growth);
  }
  return outcome;
}

void vCheckReplies(const String& replies) {
  vCheck(replies.size() % 3 == 0, "a reply is not three bytes");
  for (std::size_t i = 0; i < replies.size(); i += 3) {
    const Uint8 iac = static_cast<Uint8>(replies[i]);
    const Uint8 verb = static_cast<Uint8>(replies[i + 1]);
    const Uint8 option = static_cast<Uint8>(replies[i + 2]);
    vCheck(iac == Codec::kIac && verb >= Codec::kWill && verb <= Codec::kDont, "a reply is no option verb");
    if (verb == Codec::kWill)
      vCheck(
          option == Codec::kOptionBinary || option == Codec::kOptionSuppressGoAhead || option == Codec::kOptionComPort,
          "agreed to do an option this side does not take");
    if (verb == Codec::kDo)
      vCheck(option == Codec::kOptionBinary || option == Codec::kOptionSuppressGoAhead,
             "asked the server to do an option this side refuses");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velor_fuzz::vSilenceMessages();
  if (size == 0) return 0;
  const std::uint8_t shape = data[0];
  const bool offered = (shape & 1) != 0;
  const std::size_t read_size = 1 + ((shape >> 1) & 15);
  const std::size_t growth = shape >> 5;
  const String stream(reinterpret_cast<const char*>(data) + 1, size - 1);

  Codec whole, cut, bytewise;
  if (offered) {
    const String offers = whole.strStartNegotiation();
    vCheck(cut.strStartNegotiation() == offers && bytewise.strStartNegotiation() == offers, "offers differ");
  }
  const TOutcome a = Decode(whole, stream, std::max<std::size_t>(stream.size(), 1), 0);
  const TOutcome b = Decode(cut, stream, read_size, growth);
  const TOutcome c = Decode(bytewise, stream, 1, 0);
  for (const TOutcome* o : {&a, &b, &c}) vCheckReplies(o->strReplies);

  vCheck(b.strData == a.strData && c.strData == a.strData, "the data depends on where the stream was cut");
  // Replies are the same unless one of the decodings met the bound of its queue.
  if (!a.bRepliesCut && !b.bRepliesCut && !c.bRepliesCut)
    vCheck(b.strReplies == a.strReplies && c.strReplies == a.strReplies, "the replies depend on the cuts");
  for (int option = 0; option < 256; ++option) {
    const auto o = static_cast<Uint8>(option);
    vCheck(cut.tdLocal(o) == whole.tdLocal(o) && bytewise.tdLocal(o) == whole.tdLocal(o) &&
               cut.tdRemote(o) == whole.tdRemote(o) && bytewise.tdRemote(o) == whole.tdRemote(o),
           "the negotiation state depends on the cuts");
    // Only an option we asked for can be refused.
    if (!offered)
      vCheck(whole.tdLocal(o) != Codec::osRefused && whole.tdRemote(o) != Codec::osRefused,
             "an option refused that was never asked for");
  }
  for (Uint8 command = Codec::kSetBaudRate; command <= Codec::kLastCommand; ++command) {
    const Codec::TdAnswer& answer = whole.GetAnswer(command);
    vCheck(answer.strValue.size() + 2 <= Codec::kMaxSubnegotiation, "an answer beyond the subnegotiation bound");
    vCheck(answer.u32Count == cut.GetAnswer(command).u32Count && answer.strValue == cut.GetAnswer(command).strValue &&
               answer.u32Count == bytewise.GetAnswer(command).u32Count,
           "the answers depend on the cuts");
  }
  vCheck(whole.u32GetAnswerCount() == cut.u32GetAnswerCount() &&
             whole.u32GetCommandCount() == bytewise.u32GetCommandCount() &&
             whole.u32GetDroppedSubnegotiations() == cut.u32GetDroppedSubnegotiations(),
         "the counts depend on the cuts");

  // Escaped, any bytes come back as they were, with nothing to reply.
  Codec fresh;
  String escaped = Codec::strEscape(stream);
  escaped.resize(fresh.uDecode(escaped.data(), escaped.size()));
  vCheck(escaped == stream && fresh.strTakeReplies().empty(), "escaped data does not decode to itself");
  return 0;
}
