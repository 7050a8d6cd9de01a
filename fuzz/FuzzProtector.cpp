// Container files: the input, as a file, loaded by TProtector::LoadFromFile with the
// options chosen by the first byte. Half of the runs repair the size field and the CRC
// first, so that the fuzzer gets past them into the key stream, zlib and the file id.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "storage/TProtector.h"

namespace {

// An in-memory file, named through /proc/self/fd, rewritten for every input: the loader
// reads a real file, and nothing touches the disk.
class TMemoryFile {
public:
  TMemoryFile() : _fd(memfd_create("velor-fuzz-container", MFD_CLOEXEC)) {
    velor_fuzz::vCheck(_fd >= 0, "memfd_create failed");
  }
  ~TMemoryFile() { close(_fd); }
  String strWrite(const String& bytes) {
    velor_fuzz::vCheck(ftruncate(_fd, 0) == 0, "ftruncate failed");
    velor_fuzz::vCheck(pwrite(_fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
                       "pwrite failed");
    return "/proc/self/fd/" + std::to_string(_fd);
  }

private:
  int _fd;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velor_fuzz::vSilenceMessages();
  if (size < 2) return 0;
  static TMemoryFile file;
  const Uint8 options = data[0];
  String bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  if ((options & 0x10) && bytes.size() >= TProtectorHeader::kSize) {
    // A well-formed frame around the fuzzed pairs: even payload area, matching length
    // field, correct CRC.
    std::size_t n = (bytes.size() - TProtectorHeader::kSize) / 2;
    bytes.resize(TProtectorHeader::kSize + 2 * n);
    TProtectorHeader header = TProtectorHeader::FromBytes(bytes);
    header.u32DataLength = static_cast<Uint32>(n);
    header.u32Compressed = (options & 0x20) ? 1 : header.u32Compressed;
    bytes.replace(0, TProtectorHeader::kSize, header.strToBytes());
    const Uint16 crc = TProtector::u16CalcContainerCrc(bytes.data(), bytes.size());
    bytes += static_cast<char>(crc >> 8);
    bytes += static_cast<char>(crc & 0xFF);
  }

  TProtector protector;
  protector.vSetKey((options & 0x01) ? String() : String("fuzz-key"));
  protector.vSetUseFileID(options & 0x02);
  protector.vSetPassiveFileID(options & 0x04);
  protector.vSetFileID((options & 0x08) ? String("VelorNMS") : String());
  protector.LoadFromFile(file.strWrite(bytes));
  if (protector.bGetValidKeyFile()) {
    velor_fuzz::vCheck(protector.strGetLastError().empty(), "valid file with an error text");
  } else {
    velor_fuzz::vCheck(!protector.strGetLastError().empty(), "failed load without a reason");
  }

  // A payload that loaded must save and load again to the same text (an empty one cannot:
  // a container of 50 bytes, or an empty inflated payload, is refused by design).
  if (protector.bGetValidKeyFile() && !protector.strGetData().empty()) {
    const String payload = protector.strGetData();
    TProtector writer;
    writer.vSetKey(protector.strGetKey());
    writer.vSetCompressData(options & 0x40);
    const String path = file.strWrite(String());
    writer.SaveToFile(path, payload);
    TProtector reader;
    reader.vSetKey(protector.strGetKey());
    reader.LoadFromFile(path);
    velor_fuzz::vCheck(reader.bGetValidKeyFile() && reader.strGetData() == payload, "saved payload does not load back");
  }
  return 0;
}
