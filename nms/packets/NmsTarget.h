#pragma once
// The NMS target: where a request goes and how it is waited for (source address,
// destination address, sub-unit, time-out, retries), and the block size a transfer is
// given. The frame's DestAddr holds a 12-bit address with the sub-unit in its top 4 bits,
// so a larger destination or sub-unit does not fail: it reaches another station. These are
// the only limits: the tools' arguments, the studio's command line, the port set-up dialog
// and the network drawing's stations all take them from here.
#include "base/VelorTypes.h"

/// A number of the target (or the block size) as a person types it.
enum class TdNmsTargetField {
  tfSOURCE_ADDRESS,
  tfDESTINATION_ADDRESS,
  tfSUB_UNIT,
  tfTIME_OUT,
  tfRETRIES,
  tfBLOCK_SIZE,
};

struct TdNmsTarget {
  Uint16 u16SourceAddress = 0;
  /// The station's address; it may carry the sub-unit in its top 4 bits.
  Uint16 u16DestinationAddress = 0;
  Uint8 u8SubUnit = 0;
  /// Seconds each answer is waited for.
  Uint8 u8TimeOut = 5;
  /// Extra attempts of an exchange that got no usable answer.
  Uint32 u32Retries = 0;

  /// Empty when every field lies within what the frame carries; otherwise the first one
  /// that does not, worded as bCheckTyped words it (the fields named as the tools' arguments).
  String strCheck() const;

  bool operator==(const TdNmsTarget&) const = default;

  static constexpr Uint16 kMaxSourceAddress = 0xFFFF;
  /// The address bits of DestAddr.
  static constexpr Uint16 kMaxDestinationAddress = 0x0FFF;
  static constexpr Uint8 kMaxSubUnit = 15;
  /// Where the sub-unit lies in DestAddr.
  static constexpr unsigned kSubUnitShift = 12;
  /// Seconds; the time-out travels to the communicator in 8 bits.
  static constexpr Uint8 kMaxTimeOut = 255;
  /// Extra attempts of an exchange that got no usable answer.
  static constexpr Uint8 kMaxRetries = 10;
  /// 0 asks the device for its largest.
  static constexpr Uint16 kMaxBlockSize = 0xFFFF;

  /// The largest number `field` takes as typed. A destination may be typed as the whole
  /// DestAddr (up to 65535) when its top 4 bits are the sub-unit: bCheckDestination.
  static Uint32 u32GetMax(TdNmsTargetField field);

  /// Reads `typed`, the text given for `field` as argument `name` (decimal, "$1C200",
  /// "0x1c200"), checking the number as typed before it is cut to the field: true with
  /// `value` when it lies within 0 and u32GetMax; otherwise false with `reason`, one line
  /// naming the argument, the text as typed and the range, such as
  /// "subunit=17 is out of range: a sub-unit is 0 to 15".
  static bool bCheckTyped(TdNmsTargetField field, const String& name, const String& typed, Uint32& value,
                          String& reason);

  /// Whether `destination` (read by bCheckTyped from `typed`) reaches the station it names
  /// with `subUnit`: its top 4 bits are 0 or the sub-unit. False with `reason` as
  /// bCheckTyped's otherwise.
  static bool bCheckDestination(const String& name, const String& typed, Uint32 destination, Uint32 subUnit,
                                String& reason);
};
