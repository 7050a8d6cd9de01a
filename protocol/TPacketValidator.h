#pragma once
// Says what is wrong with a packet definition, or with a set of them, in words a person who
// edits the definition can act on. The encoder and decoder only work on definitions that
// pass, so what they may meet is exactly what is checked here.
#include <vector>

#include "base/VelorTypes.h"
#include "protocol/TPacketDefinition.h"

class TPacketDefinitionSet;

/// One thing wrong: the definition, the block (empty when the fault is the definition's
/// own) and the reason.
struct TPacketProblem {
  String strDefinition;
  String strBlock;
  String strReason;
  /// definition "D", block "B": reason
  String strGetText() const;
};

class TPacketValidator {
public:
  /// Every fault of the definition on its own (names, sizes, length fields, CRC ranges,
  /// choices, content selection), in block order; empty when it is valid. References to
  /// other definitions are checked by CheckSet.
  static std::vector<TPacketProblem> Check(const TPacketDefinition& definition);
  /// The faults of every definition, then those between them: duplicate names, a run whose
  /// content names a definition the set does not hold, definitions that contain themselves.
  static std::vector<TPacketProblem> CheckSet(const TPacketDefinitionSet& set);
  /// Whether `name` can name a definition, block or choice: not empty, no control byte, no
  /// "<" or ">" (the file could not hold it), no "." (paths of nested fields use it) and no
  /// blank at either end.
  static bool bIsValidName(const String& name, String& reason);
};
