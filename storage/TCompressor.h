#pragma once
// The zlib wrapper of the protected container: standard zlib streams (2-byte header, deflate
// data, Adler-32), made with level 8, a 15-bit window, memory level 8 and the default
// strategy. Data is fed through chunks of 8191 bytes in and out. No header or length of
// our own is added.
#include <functional>

#include <zlib.h>

#include "base/VelorTypes.h"
#include "storage/TStreamString.h"

class TCompressor {
public:
  static constexpr std::size_t kChunkSize = 8191;
  static constexpr int kCompressionLevel = 8;

  TCompressor() = default;
  TCompressor(const TCompressor&) = delete;
  TCompressor& operator=(const TCompressor&) = delete;

  /// The zlib stream of `text`; an empty string on failure (see i32GetResultCode).
  String Compress(const String& text);
  /// Replaces the content of `buffer` with its inflated data. Succeeds only when the stream
  /// is complete (a truncated one ends with -5 "Buffer error!"); on failure `buffer` is
  /// left empty. The result code tells which.
  void Decompress(TStreamString& buffer);

  /// Result of the last operation: 0 success, else the zlib code (Z_NEED_DICT 2, or < 0).
  int i32GetResultCode() const { return _i32_result; }
  /// Text of a result code: "Ok!", "Preset dictionary is needed!", "Num error!", "Stream
  /// error!", "Data error!", "Memory error!", "Buffer error!", "Version error!", "User abort!"
  /// or "Unkown...".
  static String strGetResultText(int code);

  /// Optional: progress of the running operation in percent of the input consumed.
  std::function<void(Uint32 percent)> OnProgress;
  /// Optional: the result text and code at the end of every operation.
  std::function<void(const String& text, int code)> OnResult;

  /// Inflated data larger than this fails with "Memory error!" unless a limit of its own
  /// is set.
  static constexpr std::size_t kMaxOutputSize = std::size_t{256} << 20;
  /// Output larger than `limit` bytes ends the operation with "Memory error!" (a small
  /// hostile stream must not inflate into all the memory there is).
  void vSetOutputLimit(std::size_t limit) { _output_limit = limit; }
  /// Whether the last operation ended because its output passed the limit.
  bool bGetOutputLimitHit() const { return _b_limit_hit; }

private:
  /// Feeds the source through deflate or inflate in chunks into the destination; returns
  /// the last result code (Z_STREAM_END on success).
  int i32Pump(int (*step)(z_streamp, int), bool inflating);
  void vSetResult(int code);
  void vReportProgress(std::size_t done, std::size_t total);

  z_stream _stream{};
  String _source;
  String _destination;
  char _in_chunk[kChunkSize] = {};
  char _out_chunk[kChunkSize] = {};
  int _i32_result = 0;
  std::size_t _output_limit = kMaxOutputSize;
  bool _b_limit_hit = false;
};
