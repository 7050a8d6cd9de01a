#pragma once
// A packet definition: a named list of typed data blocks in line order. It is plain data;
// TPacketValidator says what is wrong with one, TPacketEncoder and TPacketDecoder use it.
#include <vector>

#include "base/VelorTypes.h"
#include "protocol/TPacketBlock.h"

/// The most blocks a definition may have.
inline constexpr std::size_t kPacketMaxBlocks = 256;

class TPacketDefinition {
public:
  String strName;
  /// A line for people (shown by the editor, kept in the file); no meaning on the line.
  String strDescription;
  std::vector<TPacketBlock> Blocks;

  bool operator==(const TPacketDefinition&) const = default;

  /// The first block named `name`, or null.
  const TPacketBlock* pFindBlock(const String& name) const;
  /// Index of the first block named `name`, or -1.
  int iBlockIndex(const String& name) const;
};
