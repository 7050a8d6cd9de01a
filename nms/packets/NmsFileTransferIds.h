#pragma once
// The NMS values through which a file is copied into a device, and the limits that the
// frame layout puts on a transfer.
#include "base/VelorTypes.h"

inline constexpr Uint16 FT_FILE_NAME = 0x1C1C;       // 1.3100
inline constexpr Uint16 FT_FILE_SIZE = 0x1C1D;       // 1.3101
inline constexpr Uint16 FT_FILE_CRC = 0x1C1E;        // 1.3102
inline constexpr Uint16 FT_FILE_BLOCK = 0x1C1F;      // 1.3103
inline constexpr Uint16 FT_MISSING_BLOCKS = 0x1C20;  // 1.3104
inline constexpr Uint16 FT_FINALIZE = 0x1C21;        // 1.3105
inline constexpr Uint16 FT_BLOCK_SIZE = 0x1C22;      // 1.3106
inline constexpr Uint16 MAX_BLOCK_SIZE = 0x1C24;     // 1.3108

/// The name of a file-transfer value ("FT_FILE_NAME"), as the exchange log and the messages
/// call it; "NMS ID" for any other id.
inline const char* pszGetFileTransferIdName(Uint16 id) {
  switch (id) {
    case FT_FILE_NAME:
      return "FT_FILE_NAME";
    case FT_FILE_SIZE:
      return "FT_FILE_SIZE";
    case FT_FILE_CRC:
      return "FT_FILE_CRC";
    case FT_FILE_BLOCK:
      return "FT_FILE_BLOCK";
    case FT_MISSING_BLOCKS:
      return "FT_MISSING_BLOCKS";
    case FT_FINALIZE:
      return "FT_FINALIZE";
    case FT_BLOCK_SIZE:
      return "FT_BLOCK_SIZE";
    case MAX_BLOCK_SIZE:
      return "MAX_BLOCK_SIZE";
    default:
      return "NMS ID";
  }
}

/// A block value is the CRC, the block number and the data, and its length travels in one
/// byte together with the NMS ID: 255 - 2 - 4 leaves 249 bytes of data.
inline constexpr Uint16 kMaxBlockData = 249;
/// Block numbers travel in 16 bits.
inline constexpr Uint32 kMaxBlockCount = 65536;
