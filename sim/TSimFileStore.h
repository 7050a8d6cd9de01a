#pragma once
// The device's side of the file transfer: the values 1.3100 to 1.3108. The announcement
// (name, block size, size, CRC) and the blocks are kept in memory by block number; the
// finalising write checks the file and stores it under its announced name in the store
// folder. Used only on the simulator's serve thread.
#include <functional>
#include <map>
#include <vector>

#include "base/VelorTypes.h"
#include "nms/packets/NmsFileTransferIds.h"
#include "sim/TSimValueHandler.h"

/// The outcome of one finalising write.
struct TSimVerdict {
  bool bStored = false;
  /// The announced name, as announced.
  String strName;
  /// The file written (when stored).
  String strPath;
  /// Bytes received and their CRC-16/MCRF4XX.
  Uint32 u32Size = 0;
  Uint16 u16Crc = 0;
  /// Why the file was not stored (empty when stored).
  String strReason;
  /// The one-line verdict: "STORED <path> <size> bytes CRC <hex>" or
  /// "REJECTED <name>: <reason>".
  String strLine;
};

class TSimFileStore : public TSimValueHandler {
public:
  /// A missing-block answer lists at most this many numbers, so that its value (2 bytes
  /// each) and the NMS id still fit the one-byte DataLength of a VALUE.
  static constexpr std::size_t kMaxMissingPerAnswer = 120;

  /// `str_store_dir` receives the finalised files; `u32_max_block_size` is the answer to
  /// MAX_BLOCK_SIZE (2 bytes, or 4 when it does not fit 2).
  TSimFileStore(String str_store_dir, Uint32 u32_max_block_size);

  bool bHandle(const TSimRequest& request, TSimReply& reply) override;

  /// Called with every verdict, right after the file was checked (and written).
  void vSetVerdictSink(std::function<void(const TSimVerdict&)> sink) { _verdict_sink = std::move(sink); }

  /// Numbers of the announced file's blocks not received yet, in ascending order (all of
  /// them, not capped); empty while size or block size are not announced.
  std::vector<Uint16> vGetMissingBlocks() const;
  /// Forgets the announcement and every block.
  void vReset();

  /// Splits a block value: file CRC (2 bytes), block number (2 bytes), data. False when the
  /// value is shorter than 4 bytes.
  static bool bSplitBlockValue(const TValueString& vstr_value, Uint16& u16_crc, Uint16& u16_block, String& str_data);

private:
  TSimReply Read(Uint16 u16_id) const;
  TSimReply Write(Uint16 u16_id, const TValueString& vstr_value);
  TSimReply WriteBlock(const TValueString& vstr_value);
  TSimVerdict Finalize();
  /// Blocks of the announced file; false when size or block size are missing.
  bool bBlockCount(Uint32& u32_count) const;

  String _str_store_dir;
  Uint32 _u32_max_block_size;
  std::function<void(const TSimVerdict&)> _verdict_sink;

  bool _b_name_set = false;
  String _str_name;
  bool _b_block_size_set = false;
  Uint16 _u16_block_size = 0;
  bool _b_size_set = false;
  Uint32 _u32_size = 0;
  bool _b_crc_set = false;
  Uint16 _u16_crc = 0;
  std::map<Uint16, String> _blocks;
};

/// The name in a form fit for one output line: printable ASCII kept, other bytes as \XX.
String SimPrintableName(const String& str_name);
