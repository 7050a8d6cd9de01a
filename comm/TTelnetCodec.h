#pragma once
// The Telnet side of a serial line reached through a COM port control server (RFC 2217):
// turns the port's bytes into a Telnet stream and back, answers option negotiation and
// remembers what the server said about its port. It only handles bytes; the device that
// owns the connection sends what this class produces and feeds it what arrives, so every
// rule here is tested without a socket.
//
// Decoding keeps its state between calls, so a command split anywhere across two reads
// (kIac in one, its verb in the next) is decoded as if it came in one piece. Everything it
// holds is bounded: subnegotiations longer than kMaxSubnegotiation are dropped whole, and
// negotiation replies beyond kMaxReplies are not queued.
#include <array>
#include <cstddef>
#include <string_view>

#include "base/VelorTypes.h"

class TTelnetCodec {
public:
  // Telnet commands (RFC 854) and the options this side knows.
  static constexpr Uint8 kIac = 255;
  static constexpr Uint8 kDont = 254;
  static constexpr Uint8 kDo = 253;
  static constexpr Uint8 kWont = 252;
  static constexpr Uint8 kWill = 251;
  static constexpr Uint8 kSb = 250;
  static constexpr Uint8 kSe = 240;
  static constexpr Uint8 kOptionBinary = 0;
  static constexpr Uint8 kOptionEcho = 1;
  static constexpr Uint8 kOptionSuppressGoAhead = 3;
  static constexpr Uint8 kOptionComPort = 44;

  // COM port control commands as the client sends them; the server answers with the same
  // command plus kServerOffset.
  static constexpr Uint8 kSetBaudRate = 1;
  static constexpr Uint8 kSetDataSize = 2;
  static constexpr Uint8 kSetParity = 3;
  static constexpr Uint8 kSetStopSize = 4;
  static constexpr Uint8 kSetControl = 5;
  static constexpr Uint8 kNotifyLineState = 6;
  static constexpr Uint8 kNotifyModemState = 7;
  static constexpr Uint8 kPurgeData = 12;
  static constexpr Uint8 kServerOffset = 100;
  static constexpr Uint8 kLastCommand = kPurgeData;

  static constexpr std::size_t kMaxSubnegotiation = 64;
  static constexpr std::size_t kMaxReplies = 256;

  /// Where one side (ours: local; the server's: remote) of an option stands.
  enum TdOptionState : Uint8 {
    osOff,      ///< Not in effect, nobody asked.
    osAsked,    ///< We asked for it and wait for the answer.
    osOn,       ///< In effect.
    osRefused,  ///< We asked and the other side said no.
  };

  /// The last answer of the server to one COM port command.
  struct TdAnswer {
    /// Answers received so far; a waiter compares it with the count it saw before asking.
    Uint32 u32Count = 0;
    /// The value bytes of the last answer (4 for the baud rate, 1 for the others).
    String strValue;
  };

  /// `data` with every 0xFF doubled, as Telnet carries a data byte 0xFF.
  static String strEscape(std::string_view data);
  /// The subnegotiation kIac SB COM-PORT-OPTION `command` `value` kIac SE, the value escaped.
  static String strComPortCommand(Uint8 command, std::string_view value);
  /// The value of SET-BAUDRATE: four bytes, most significant first.
  static String strBaudRateValue(Uint32 rate);
  /// Reads a four-byte value; 0 when `value` has another length.
  static Uint32 u32BaudRateFromValue(std::string_view value);

  /// What the client offers on connecting: binary transmission both ways, no go-aheads
  /// both ways, and the COM port control option on our side. Marks them asked.
  String strStartNegotiation();

  /// Decodes `size` received bytes in place: the data bytes they carry are moved to the
  /// front of `data` (they are never more than the bytes received) and their count is
  /// returned. Commands are acted on as they complete: negotiation replies are queued,
  /// COM port answers are recorded.
  std::size_t uDecode(char* data, std::size_t size);

  /// Takes the negotiation replies queued since the last call.
  String strTakeReplies();

  TdOptionState tdLocal(Uint8 option) const { return _local[option]; }
  TdOptionState tdRemote(Uint8 option) const { return _remote[option]; }
  /// The server's last answer to `command` (kSetBaudRate .. kPurgeData).
  const TdAnswer& GetAnswer(Uint8 command) const;
  /// Telnet commands (not counting a doubled 0xFF) decoded so far.
  Uint32 u32GetCommandCount() const { return _command_count; }
  /// Answers to COM port commands received so far, all commands together.
  Uint32 u32GetAnswerCount() const { return _answer_count; }
  /// Subnegotiations dropped for being longer than kMaxSubnegotiation.
  Uint32 u32GetDroppedSubnegotiations() const { return _dropped_subnegotiations; }

private:
  enum TdState : Uint8 { tsData, tsIac, tsOption, tsSb, tsSbIac };

  void vOption(Uint8 verb, Uint8 option);
  void vSubnegotiation();
  void vReply(Uint8 verb, Uint8 option);
  static bool bWeAccept(Uint8 option);
  static bool bWeAcceptFromServer(Uint8 option);

  TdState _state = tsData;
  Uint8 _verb = 0;
  String _sb;
  bool _sb_overflow = false;
  Uint32 _dropped_subnegotiations = 0;
  Uint32 _answer_count = 0;
  Uint32 _command_count = 0;
  String _replies;
  std::array<TdOptionState, 256> _local{};
  std::array<TdOptionState, 256> _remote{};
  std::array<TdAnswer, kLastCommand + 1> _answers{};
};
