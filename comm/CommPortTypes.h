#pragma once
// The serial port's settings as enumerations, and the small sets built from them.
// The enumerations are unscoped with a fixed underlying type: callers may write cpCOM01 or
// TdComPort::cpCOM01, and a value outside the enumerators (tdGetComPortFromNumber(0) gives
// ordinal 255) is still representable.
#include <initializer_list>

#include "base/VelorTypes.h"

enum TdComPort : Uint8 {
  cpCOM01,
  cpCOM02,
  cpCOM03,
  cpCOM04,
  cpCOM05,
  cpCOM06,
  cpCOM07,
  cpCOM08,
  cpCOM09,
  cpCOM10,
  cpCOM11,
  cpCOM12,
  cpCOM13,
  cpCOM14,
  cpCOM15,
  cpCOM16,
  cpCOM17,
  cpCOM18,
  cpCOM19,
  cpCOM20,
  cpCOM21,
  cpCOM22,
  cpCOM23,
  cpCOM24,
  cpCOM25,
  cpCOM26,
  cpCOM27,
  cpCOM28,
  cpCOM29,
  cpCOM30,
  cpCOM31,
  cpCOM32,
  cpCOM33,
  cpCOM34,
  cpCOM35,
  cpCOM36,
  cpCOM37,
  cpCOM38,
  cpCOM39,
  cpCOM40,
  cpCOM41,
  cpCOM42,
  cpCOM43,
  cpCOM44,
  cpCOM45,
  cpCOM46,
  cpCOM47,
  cpCOM48,
  cpCOM49,
  cpCOM50,
  cpCOM51,
  cpCOM52,
  cpCOM53,
  cpCOM54,
  cpCOM55,
  cpCOM56,
  cpCOM57,
  cpCOM58,
  cpCOM59,
  cpCOM60,
  cpCOM61,
  cpCOM62
};

enum TdBaudRate : Uint8 {
  br1200,
  br2400,
  br4800,
  br9600,
  br14400,
  br19200,
  br38400,
  br56000,
  br57600,
  br115200,
  br128000,
  br256000,
  brLAST
};

enum TdByteSize : Uint8 { bs4, bs5, bs6, bs7, bs8 };

enum TdParityBits : Uint8 { pbNoParity, pbOdd, pbEven, pbMark, pbSpace };

enum TdStopBits : Uint8 { sbOne, sbOnePointFive, sbTwo };

enum TdDTRControl : Uint8 { dtrDisable, dtrEnable, dtrHandshake };

enum TdRTSControl : Uint8 { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };

enum TdFlowControl : Uint8 { fcNone, fcHardware, fcSoftware };

/// Framing of packet mode: pmtVELOR_NMS cuts frames by start byte and length; the other
/// three cut them by start and end byte.
enum TdPacketModeType : Uint8 { pmtNORMAL, pmtLENGTH, pmtEND, pmtVELOR_NMS };

/// Device events; u16GetCommEventMask gives their driver mask bits.
enum TdCommEvent : Uint8 { ceRxChar, ceRxFlag, ceTxEmpty, ceRx80Full, ceCTS, ceDSR, ceRLSD, ceBreak, ceERR, ceRing };

/// Items of the set-up dialog; sdiALL stands for the six others.
enum TdSetupDialogItem : Uint8 {
  sdiCOMPORT,
  sdiBAUDRATE,
  sdiBYTESIZE,
  sdiSTOPBITS,
  sdiPARITYBITS,
  sdiFLOWCONTROL,
  sdiALL
};

/// A set of enumerators held as one bit per ordinal in `Bits`. Ordinals that do not fit
/// are never members: Include ignores them and Contains answers false.
template <typename E, typename Bits>
class TdSet {
public:
  constexpr TdSet() = default;
  constexpr TdSet(std::initializer_list<E> items) {
    for (E item : items) Include(item);
  }
  static constexpr TdSet FromBits(Bits bits) {
    TdSet set;
    set._bits = bits;
    return set;
  }

  constexpr bool Contains(E item) const { return bFits(item) && (_bits & Bit(item)) != 0; }
  constexpr TdSet& Include(E item) {
    if (bFits(item)) _bits = static_cast<Bits>(_bits | Bit(item));
    return *this;
  }
  constexpr TdSet& Exclude(E item) {
    if (bFits(item)) _bits = static_cast<Bits>(_bits & ~Bit(item));
    return *this;
  }
  constexpr bool Empty() const { return _bits == 0; }
  constexpr Bits GetBits() const { return _bits; }
  constexpr bool operator==(const TdSet&) const = default;

private:
  static constexpr bool bFits(E item) { return static_cast<unsigned>(item) < sizeof(Bits) * 8; }
  static constexpr Bits Bit(E item) { return static_cast<Bits>(1u << static_cast<unsigned>(item)); }
  Bits _bits = 0;
};

using TdCommEvents = TdSet<TdCommEvent, Uint16>;
using TdBaudRates = TdSet<TdBaudRate, Uint16>;
using TdSetupDialogItems = TdSet<TdSetupDialogItem, Uint8>;
