#pragma once
// Conversions between the port's enumerations and the plain numbers that users, command
// lines and settings files speak in. Every conversion from a number has a fallback, so
// no number is ever refused.
#include "comm/CommPortTypes.h"

/// Port number: ordinal + 1 (cpCOM01 gives 1).
Uint8 u8GetComPortNumber(TdComPort port);
/// Number − 1 kept to 8 bits: 1 gives cpCOM01; 0 gives ordinal 255, which is no enumerator.
TdComPort tdGetComPortFromNumber(int number);
/// "COM" followed by the port number in decimal without leading zeros ("COM1", "COM10").
String strGetComPortName(TdComPort port);

/// The rate in bit/s; brLAST and any other value give 9600.
Uint32 u32GetBaudRateValue(TdBaudRate rate);
/// A rate in bit/s or an enumerator ordinal (0-11); anything else gives br9600.
TdBaudRate tdGetBaudRateFromValue(int value);

/// Data bits, 4 to 8.
Uint8 u8GetByteSizeValue(TdByteSize size);
/// 4 to 7 give bs4 to bs7; any other number gives bs8.
TdByteSize tdGetByteSizeFromValue(int value);

/// Ordinal conversions: a number that is no ordinal of the enumeration gives its first value.
TdRTSControl tdGetRTSControlFromNumber(int number);
TdDTRControl tdGetDTRControlFromNumber(int number);
TdStopBits tdGetStopBitsFromNumber(int number);
TdFlowControl tdGetFlowControlFromNumber(int number);
TdParityBits tdGetParityBitsFromNumber(int number);

/// The driver mask of a set of events (ceRxChar 0x0001 ... ceRx80Full 0x0400); empty gives 0.
Uint16 u16GetCommEventMask(TdCommEvents events);

/// Whether `value` (a rate in bit/s, or a rate index 0 to 11) names a rate the port can
/// set. False with `error` naming the rates that can be set.
bool bCheckBaudRate(Uint32 value, String& error);
