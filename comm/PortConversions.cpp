/*
 * Converts between the port's enumerations and plain numbers or text, and every conversion from a
 * number falls back to a fixed value instead of refusing. The baud-rate table is sized by brLAST
 * and indexed by TdBaudRate ordinal, and three functions read it: the rate lookup, the reverse
 * lookup and the check. So an enumerator added before brLAST needs a table entry at the same
 * position. The event mask is built from a second table indexed by TdCommEvent ordinal.
 */
#include "comm/PortConversions.h"

#include <array>
#include <string>

namespace {

constexpr std::array<Uint32, brLAST> kBaudRates = {1200,  2400,  4800,  9600,   14400,  19200,
                                                   38400, 56000, 57600, 115200, 128000, 256000};

template <typename E>
E tdFromOrdinal(int number, E last) {
  // Example: tdFromOrdinal(3, sbTwo) gives sbOne, because 3 exceeds sbTwo's ordinal 2; -1 also
  // gives sbOne.
  if (number < 0 || number > static_cast<int>(last)) return static_cast<E>(0);
  return static_cast<E>(number);
}

}  // namespace

Uint8 u8GetComPortNumber(TdComPort port) { return static_cast<Uint8>(static_cast<unsigned>(port) + 1); }

TdComPort tdGetComPortFromNumber(int number) {
  // The unsigned subtraction wraps, so 0 becomes 0xFFFFFFFF, which is cut to 8 bits as 255; 63
  // gives ordinal 62, also past cpCOM62.
  return static_cast<TdComPort>(static_cast<Uint8>(static_cast<unsigned>(number) - 1u));
}

String strGetComPortName(TdComPort port) { return "COM" + std::to_string(static_cast<unsigned>(port) + 1); }

Uint32 u32GetBaudRateValue(TdBaudRate rate) {
  const auto ordinal = static_cast<unsigned>(rate);
  return ordinal < kBaudRates.size() ? kBaudRates[ordinal] : 9600;
}

TdBaudRate tdGetBaudRateFromValue(int value) {
  for (unsigned i = 0; i < kBaudRates.size(); ++i)
    if (value == static_cast<int>(i) || value == static_cast<int>(kBaudRates[i])) return static_cast<TdBaudRate>(i);
  return br9600;
}

Uint8 u8GetByteSizeValue(TdByteSize size) {
  // bs8 (ordinal 4) gives 8; any value past bs8 also gives 8.
  return size <= bs8 ? static_cast<Uint8>(static_cast<unsigned>(size) + 4) : 8;
}

TdByteSize tdGetByteSizeFromValue(int value) {
  return value >= 4 && value <= 7 ? static_cast<TdByteSize>(value - 4) : bs8;
}

TdRTSControl tdGetRTSControlFromNumber(int number) { return tdFromOrdinal(number, rtsToggle); }
TdDTRControl tdGetDTRControlFromNumber(int number) { return tdFromOrdinal(number, dtrHandshake); }
TdStopBits tdGetStopBitsFromNumber(int number) { return tdFromOrdinal(number, sbTwo); }
TdFlowControl tdGetFlowControlFromNumber(int number) { return tdFromOrdinal(number, fcSoftware); }
TdParityBits tdGetParityBitsFromNumber(int number) { return tdFromOrdinal(number, pbSpace); }

Uint16 u16GetCommEventMask(TdCommEvents events) {
  static constexpr std::array<Uint16, 10> kMaskBits = {0x0001, 0x0002, 0x0004, 0x0400, 0x0008,
                                                       0x0010, 0x0020, 0x0040, 0x0080, 0x0100};
  Uint16 mask = 0;
  for (unsigned i = 0; i < kMaskBits.size(); ++i)
    if (events.Contains(static_cast<TdCommEvent>(i))) mask = static_cast<Uint16>(mask | kMaskBits[i]);
  return mask;
}

bool bCheckBaudRate(Uint32 value, String& error) {
  String list;
  for (int i = 0; i < brLAST; ++i) {
    const Uint32 rate = u32GetBaudRateValue(static_cast<TdBaudRate>(i));
    // Indexes are accepted as tdGetBaudRateFromValue accepts them; the rate list is only complete,
    // and only used, when nothing matched.
    if (value == rate || value == static_cast<Uint32>(i)) return true;
    list += (i == 0 ? "" : ", ") + std::to_string(rate);
  }
  error = "Baud rate " + std::to_string(value) + " cannot be set; the rates are " + list +
          " bit/s (or their index 0 to " + std::to_string(brLAST - 1) + ")";
  return false;
}
