/*
 * Checks target numbers against the limits the frame can carry and, when one does not fit, words a
 * one-line reason. bCheckTyped parses and range-checks one field against u32GetMax, and strRange
 * supplies the range part of its message. bCheckDestination adds the rule that a destination's top
 * 4 bits are 0 or the sub-unit. strCheck applies these checks to a target already held in memory.
 */
#include "nms/packets/NmsTarget.h"

#include <string>

#include "base/VelorBase.h"

namespace {

/// What a field is and the range it takes, as the reason says it.
String strRange(TdNmsTargetField field) {
  // The limit is taken from u32GetMax, the same source the check uses, so the message always
  // agrees with it. For the destination the text adds the 4095 plain-address limit beside 65535.
  const String max = std::to_string(TdNmsTarget::u32GetMax(field));
  switch (field) {
    case TdNmsTargetField::tfSOURCE_ADDRESS:
      return "a source address is 0 to " + max;
    case TdNmsTargetField::tfDESTINATION_ADDRESS:
      return "a destination address is 0 to " + std::to_string(TdNmsTarget::kMaxDestinationAddress) + ", or up to " +
             max + " with the sub-unit in its top 4 bits";
    case TdNmsTargetField::tfSUB_UNIT:
      return "a sub-unit is 0 to " + max;
    case TdNmsTargetField::tfTIME_OUT:
      return "a time-out is 0 to " + max + " seconds";
    case TdNmsTargetField::tfRETRIES:
      return "the retries are 0 to " + max;
    case TdNmsTargetField::tfBLOCK_SIZE:
      return "a block size is 0 to " + max;
  }
  return "";
}

}  // namespace

Uint32 TdNmsTarget::u32GetMax(TdNmsTargetField field) {
  switch (field) {
    case TdNmsTargetField::tfSOURCE_ADDRESS:
      return kMaxSourceAddress;
    case TdNmsTargetField::tfDESTINATION_ADDRESS:
      // The whole DestAddr; its top bits are checked against the sub-unit afterwards.
      return 0xFFFF;
    case TdNmsTargetField::tfSUB_UNIT:
      return kMaxSubUnit;
    case TdNmsTargetField::tfTIME_OUT:
      return kMaxTimeOut;
    case TdNmsTargetField::tfRETRIES:
      return kMaxRetries;
    case TdNmsTargetField::tfBLOCK_SIZE:
      return kMaxBlockSize;
  }
  return 0;
}

bool TdNmsTarget::bCheckTyped(TdNmsTargetField field, const String& name, const String& typed, Uint32& value,
                              String& reason) {
  long long number = 0;
  if (!TryStrToTypedInt(typed, number)) {
    reason = name + "=" + typed + " is no number: " + strRange(field);
    return false;
  }
  // The text is read into a long long, so a negative or oversized number is caught before it is
  // cut to 32 bits. For example, "subunit=17" fails because 17 is above 15, and "-1" fails rather
  // than wrapping.
  if (number < 0 || number > static_cast<long long>(u32GetMax(field))) {
    reason = name + "=" + typed + " is out of range: " + strRange(field);
    return false;
  }
  value = static_cast<Uint32>(number);
  return true;
}

bool TdNmsTarget::bCheckDestination(const String& name, const String& typed, Uint32 destination, Uint32 subUnit,
                                    String& reason) {
  // For example, destination 0x3005 with sub-unit 3 has top 3 and passes, but with sub-unit 2 it
  // fails. An address up to 0x0FFF has top 0 and always passes.
  const Uint32 top = destination >> kSubUnitShift;
  if (top == 0 || top == subUnit) return true;
  reason = name + "=" + typed + " is out of range: a destination address is 0 to " +
           std::to_string(kMaxDestinationAddress) + "; its top 4 bits (" + std::to_string(top) +
           ") are not the sub-unit (" + std::to_string(subUnit) + ")";
  return false;
}

String TdNmsTarget::strCheck() const {
  String reason;
  Uint32 value = 0;
  // Each stored number is turned back into decimal text, so the typed parser and its wording apply
  // unchanged. The value it produces is only scratch.
  const auto fits = [&](TdNmsTargetField field, const char* name, Uint32 number) {
    return bCheckTyped(field, name, std::to_string(number), value, reason);
  };
  // Source address and time-out fill their whole types, so only these three can fail. The checks
  // stop at the first failure, so the reason names just that one. The fallback text is used only
  // if a failing check left the reason empty.
  if (!fits(TdNmsTargetField::tfSUB_UNIT, "subunit", u8SubUnit) ||
      !fits(TdNmsTargetField::tfRETRIES, "retries", u32Retries) ||
      !bCheckDestination("daddr", std::to_string(u16DestinationAddress), u16DestinationAddress, u8SubUnit, reason))
    return reason.empty() ? String("the target is out of range") : reason;
  return "";
}
