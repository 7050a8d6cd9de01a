/*
 * Runs whole strings through zlib deflate or inflate, with both directions fed through the one
 * chunk pump, then reports the outcome through the result code and the optional callbacks. Each
 * operation resets the stream, source and destination members and ends the zlib stream before
 * returning. One object can therefore serve calls one after another, but not two at once.
 */
#include "storage/TCompressor.h"

#include <algorithm>
#include <cstring>

String TCompressor::strGetResultText(int code) {
  switch (code) {
    case Z_OK:
    case Z_STREAM_END:
      return "Ok!";
    case Z_NEED_DICT:
      return "Preset dictionary is needed!";
    case Z_ERRNO:
      return "Num error!";
    case Z_STREAM_ERROR:
      return "Stream error!";
    case Z_DATA_ERROR:
      return "Data error!";
    case Z_MEM_ERROR:
      return "Memory error!";
    case Z_BUF_ERROR:
      return "Buffer error!";
    case Z_VERSION_ERROR:
      return "Version error!";
    case -7:
      return "User abort!";
    default:
      return "Unkown...";
  }
}

void TCompressor::vSetResult(int code) {
  // Stream end is stored as 0, so i32GetResultCode reads 0 on every success.
  if (code == Z_STREAM_END) code = Z_OK;
  _i32_result = code;
  if (OnResult) OnResult(strGetResultText(code), code);
}

void TCompressor::vReportProgress(std::size_t done, std::size_t total) {
  // The product is taken in 64 bits so that large inputs do not overflow. Example: 8191 of 16382
  // bytes gives 50, and an empty input reports 100.
  if (OnProgress) OnProgress(total == 0 ? 100u : static_cast<Uint32>(static_cast<std::uint64_t>(done) * 100u / total));
}

int TCompressor::i32Pump(int (*step)(z_streamp, int), bool inflating) {
  int code = Z_OK;
  _b_limit_hit = false;
  const auto run = [&](int flush) {
    // Each step gets the whole output chunk afresh, and whatever it produced is appended. Passing
    // the limit turns the code into Z_MEM_ERROR, which ends both loops.
    _stream.next_out = reinterpret_cast<Bytef*>(_out_chunk);
    _stream.avail_out = kChunkSize;
    code = step(&_stream, flush);
    _destination.append(_out_chunk, kChunkSize - _stream.avail_out);
    // A small hostile container must not inflate into all the memory there is.
    if (_destination.size() > _output_limit) {
      _b_limit_hit = true;
      code = Z_MEM_ERROR;
    }
  };
  std::size_t position = 0;
  // Feed the input chunk by chunk without flushing; the stream keeps what it cannot emit yet.
  while (code == Z_OK && position < _source.size()) {
    const std::size_t length = std::min(kChunkSize, _source.size() - position);
    std::memcpy(_in_chunk, _source.data() + position, length);
    position += length;
    _stream.next_in = reinterpret_cast<Bytef*>(_in_chunk);
    _stream.avail_in = static_cast<uInt>(length);
    // Repeat while input is left in the chunk or the output chunk came back full, since a full
    // chunk can leave output pending.
    do {
      run(Z_NO_FLUSH);
    } while (code == Z_OK && (_stream.avail_in > 0 || _stream.avail_out == 0));
    if (code == Z_BUF_ERROR) code = Z_OK;  // no progress possible: wants more input
    vReportProgress(position, _source.size());
  }
  // Input exhausted: finish while output still comes. An inflate stream that has not ended
  // by now is incomplete and ends with Z_BUF_ERROR.
  while (code == Z_OK) {
    run(Z_FINISH);
    // A full output chunk means inflate still has output to give, not that the stream is cut
    // short. With room left over, Z_BUF_ERROR stays and fails the operation.
    if (inflating && code == Z_BUF_ERROR && _stream.avail_out == 0) code = Z_OK;  // output chunk was full
  }
  return code;
}

String TCompressor::Compress(const String& text) {
  _source = text;
  _destination.clear();
  _stream = z_stream{};
  int code = deflateInit2(&_stream, kCompressionLevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  if (code != Z_OK) {
    vSetResult(code);
    return String();
  }
  code = i32Pump(deflate, false);
  deflateEnd(&_stream);
  _source.clear();
  // Success needs Z_STREAM_END; any other code throws away the partial output.
  if (code != Z_STREAM_END) {
    vSetResult(code);
    _destination.clear();
    return String();
  }
  vSetResult(Z_OK);
  String result = std::move(_destination);
  _destination.clear();
  return result;
}

void TCompressor::Decompress(TStreamString& buffer) {
  _source = buffer.strGetString();
  _destination.clear();
  // The buffer is emptied before inflating, so every failure path leaves it empty.
  buffer.vClear();
  _stream = z_stream{};
  int code = inflateInit2(&_stream, 15);
  if (code != Z_OK) {
    vSetResult(code);
    return;
  }
  code = i32Pump(inflate, true);
  inflateEnd(&_stream);
  _source.clear();
  if (code != Z_STREAM_END) {
    _destination.clear();
    vSetResult(code);
    return;
  }
  buffer.vSetString(std::move(_destination));
  _destination.clear();
  vSetResult(Z_OK);
}
