/*
 * Builds packet blocks and definitions for tests by setting only the fields each kind of block
 * uses. Every block builder starts from Number, so name, type and byte order are always set, and
 * all other fields keep their defaults.
 */
#pragma once
// Short builders for the blocks of test definitions.
#include <initializer_list>
#include <utility>

#include "protocol/TPacketBlock.h"
#include "protocol/TPacketDefinition.h"

namespace packet_test {

inline TPacketBlock Number(const String& name, TdBlockType type, TdByteOrder order = TdByteOrder::BIG) {
  TPacketBlock b;
  b.strName = name;
  b.tdType = type;
  b.tdOrder = order;
  return b;
}

inline TPacketBlock Choice(const String& name, Uint32 width, std::vector<TPacketChoice> choices,
                           TdByteOrder order = TdByteOrder::BIG) {
  // The width is stored in u32Length, the same field that ByteRun uses for a run's length and
  // Length uses for its own width.
  TPacketBlock b = Number(name, TdBlockType::CHOICE, order);
  b.u32Length = width;
  b.Choices = std::move(choices);
  return b;
}

inline TPacketBlock ByteRun(const String& name, TdRunSize size, Uint32 length = 1,
                            TdBlockType type = TdBlockType::BYTES, TdByteOrder order = TdByteOrder::BIG) {
  TPacketBlock b = Number(name, type, order);
  b.tdSize = size;
  b.u32Length = length;
  return b;
}

inline TPacketBlock Length(const String& name, const String& target, Uint32 width = 1,
                           TdByteOrder order = TdByteOrder::BIG) {
  TPacketBlock b = Number(name, TdBlockType::LENGTH, order);
  b.u32Length = width;
  b.strTarget = target;
  return b;
}

inline TPacketBlock Crc(const String& name, const String& first, const String& last,
                        TPacketCrcParameters parameters = {}, TdByteOrder order = TdByteOrder::BIG) {
  // The type is always CRC16, whatever the parameters. The first and last blocks are stored by
  // name only.
  TPacketBlock b = Number(name, TdBlockType::CRC16, order);
  b.strCrcFirst = first;
  b.strCrcLast = last;
  b.Crc = parameters;
  return b;
}

inline TPacketBlock Selected(const String& name, const String& selector, std::vector<TPacketChoice> cases) {
  // This is a REST-sized BYTES run with length 1 and big-endian order. The selector and cases are
  // stored unchanged.
  TPacketBlock b = ByteRun(name, TdRunSize::REST);
  b.strSelectBy = selector;
  b.Cases = std::move(cases);
  return b;
}

inline TPacketDefinition Definition(const String& name, std::vector<TPacketBlock> blocks) {
  TPacketDefinition d;
  d.strName = name;
  // The blocks are taken by value and moved in, so a braced list passed by the caller is not
  // copied a second time.
  d.Blocks = std::move(blocks);
  return d;
}

}  // namespace packet_test
