#pragma once
// A set of packet definitions, kept in an XML file of the storage dialect:
//
//   <PACKET_DEFINITIONS>
//     <DEFINITION>
//       <NAME>NmsFrame</NAME>
//       <DESCRIPTION>...</DESCRIPTION>
//       <BLOCK>
//         <NAME>Length</NAME> <TYPE>length</TYPE> <WIDTH>2</WIDTH> <TARGET>Packet</TARGET>
//       </BLOCK>
//       ...
//     </DEFINITION>
//   </PACKET_DEFINITIONS>
//
// docs/packet-definitions.md lists every element. A set that is loaded is checked whole
// (every element known, every number a number, every definition valid and every reference
// found); a file that fails is refused with the element and the reason and the set in
// memory stays as it was. Saving replaces the file atomically.
#include <vector>

#include "base/VelorTypes.h"
#include "protocol/TPacketDefinition.h"

/// The most definitions a set may hold.
inline constexpr std::size_t kPacketMaxDefinitions = 1000;

class TPacketDefinitionSet {
public:
  const std::vector<TPacketDefinition>& Definitions() const { return _definitions; }
  /// The definition named `name`, or null.
  const TPacketDefinition* pFind(const String& name) const;
  /// Adds `definition`, replacing one of the same name (in its place).
  void vPut(const TPacketDefinition& definition);
  /// Removes the definition named `name`; false when there is none.
  bool bRemove(const String& name);
  void vClear() { _definitions.clear(); }

  /// Reads a file: true, or false with `error` naming the file, the element and the reason
  /// (the set is then unchanged). Never raises.
  bool bLoadFromFile(const String& fileName, String& error);
  /// As bLoadFromFile, from the text of a file.
  bool bLoadFromText(const String& text, String& error);
  /// Writes the set and replaces the file; false with `error` (the file and the reason)
  /// when it cannot, or when the set is not valid (the file is then untouched). Never raises.
  bool bSaveToFile(const String& fileName, String& error) const;
  /// The text bSaveToFile writes.
  String strGetText() const;

  /// The definitions shipped with the library: the NMS frame ("NmsFrame"), its packet
  /// ("NmsPacket", the payload picked by the command code) and the payloads of GETVAL,
  /// SETVAL, ACK, VALUE and ERROR. Parsed once from the text built into the library.
  static const TPacketDefinitionSet& Shipped();
  /// The text of the shipped definitions file.
  static const char* pShippedText();

private:
  std::vector<TPacketDefinition> _definitions;
};
