/*
 * Finds a block by name with a scan in line order, so the first of blocks that share a name is
 * returned; pFindBlock builds on iBlockIndex.
 */
#include "protocol/TPacketDefinition.h"

const TPacketBlock* TPacketDefinition::pFindBlock(const String& name) const {
  const int index = iBlockIndex(name);
  return index < 0 ? nullptr : &Blocks[static_cast<std::size_t>(index)];
}

int TPacketDefinition::iBlockIndex(const String& name) const {
  for (std::size_t i = 0; i < Blocks.size(); ++i)
    if (Blocks[i].strName == name) return static_cast<int>(i);
  return -1;
}
