// The port settings file: the serial port's own attributes for the line, a few more for the
// address and the NMS exchanges, written with the storage XML classes and replaced whole.
#include "gui/TPortSetupStore.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include <QCoreApplication>

#include "base/FileReplace.h"
#include "base/VelorBase.h"
#include "comm/PortConversions.h"
#include "storage/TXMLFile.h"
#include "storage/TXMLNode.h"

namespace {

/// A message in the interface's language (the source text where there is no translation),
/// its %1, %2... filled in one pass, so a path holding "%2" stays as it is. The texts are
/// marked at their call with QT_TRANSLATE_NOOP("TPortSetupStore", ...).
template <class... TArgs>
std::string strText(const char* source, const TArgs&... args) {
  const QString text = QCoreApplication::translate("TPortSetupStore", source);
  if constexpr (sizeof...(args) == 0)
    return text.toStdString();
  else
    return text.arg(QString::fromStdString(args)...).toStdString();
}

constexpr char kParityLetters[] = {'N', 'O', 'E', 'M', 'S'};  // by TdParityBits ordinal

TdParityBits tdParityFromLetter(char letter) {
  for (std::size_t i = 0; i < std::size(kParityLetters); ++i)
    if (kParityLetters[i] == letter) return static_cast<TdParityBits>(i);
  return pbNoParity;
}

/// The COM number a port text stands for, for readers that know only COM_PORT: the number
/// itself, or n+1 for /dev/ttyS<n>; 1 (the attribute's own default) for any other port,
/// which such a reader cannot open anyway.
int iComPortNumber(const std::string& port) {
  int number = 0;
  if (TryDecimalToInt(port, number) && number >= 1 && number <= 256) return number;
  const std::string uart = "/dev/ttyS";
  if (port.compare(0, uart.size(), uart) == 0 && TryDecimalToInt(port.substr(uart.size()), number) && number >= 0 &&
      number < 256)
    return number + 1;
  return 1;
}

/// Reads the integer attribute `name` into `value` when it is present: a number within
/// [low, high] is taken, anything else keeps `value` and adds a line to `error`.
void vReadNumber(const TXMLNode* node, const char* name, int low, int high, unsigned& value, std::string& error) {
  const String missing = "\x01";  // no attribute can hold it: the file format has no control bytes
  const String text = node->strGetAttributeValue(name, missing);
  if (text == missing) return;
  int number = 0;
  if (TryDecimalToInt(text, number) && number >= low && number <= high) {
    value = static_cast<unsigned>(number);
    return;
  }
  if (!error.empty()) error += "; ";
  error += strText(QT_TRANSLATE_NOOP("TPortSetupStore", "%1 \"%2\" is not a number from %3 to %4, %5 is used"),
                   String(name), text, IntToStr(low), IntToStr(high), IntToStr(static_cast<int>(value)));
}

std::string strHomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

}  // namespace

TPortSetupStore::TPortSetupStore(std::string filePath)
    : _path(filePath.empty() ? strDefaultPath() : std::move(filePath)) {}

std::string TPortSetupStore::strDefaultPath() {
  // A relative XDG_CONFIG_HOME is not a place of the user's own: it is ignored.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/velor-nms/studio.xml";
  // Without a home folder there is no place of the user's own: nothing goes to a shared one.
  const std::string home = strHomeFolder();
  return home.empty() ? std::string() : home + "/.config/velor-nms/studio.xml";
}

void TPortSetupStore::vWriteNode(const TdPortSetup& setup, TXMLNode* node) {
  if (!node) return;
  // The serial port's nine attributes, in its order and its encoding; the port's flow and
  // modem-line controls are not used by the exchanges and stay at their defaults.
  const TdParityBits parity = tdParityFromLetter(setup.cParity);
  node->AddAttribute("COM_PORT", IntToStr(iComPortNumber(setup.strPort)));
  node->AddAttribute("BAUDRATE", IntToStr(setup.u32BaudRate));
  node->AddAttribute("RTS_CONTROL", "0");
  node->AddAttribute("DTR_CONTROL", "0");
  node->AddAttribute("BYTE_SIZE", IntToStr(setup.u8DataBits));
  node->AddAttribute("STOP_BITS", IntToStr(setup.u8StopBits == 2 ? sbTwo : sbOne));
  node->AddAttribute("FLOW_CONTROL", "0");
  node->AddAttribute("PARITY", parity == pbNoParity ? "0" : "1");
  node->AddAttribute("PARITY_BITS", IntToStr(parity));
  node->AddAttribute("PORT", setup.strPort);
  node->AddAttribute("SOURCE_ADDRESS", IntToStr(setup.u16SourceAddress));
  node->AddAttribute("DESTINATION_ADDRESS", IntToStr(setup.u16DestinationAddress));
  node->AddAttribute("SUB_UNIT", IntToStr(setup.u8SubUnit));
  node->AddAttribute("TIMEOUT", IntToStr(setup.u8TimeoutSeconds));
  node->AddAttribute("RETRIES", IntToStr(setup.u32Retries));
}

bool TPortSetupStore::bReadNode(const TXMLNode* node, TdPortSetup& setup, std::string& error) {
  error.clear();
  setup = TdPortSetup();
  if (!node) return true;

  unsigned com_port = 1;
  vReadNumber(node, "COM_PORT", 1, 256, com_port, error);
  const String port = node->strGetAttributeValue("PORT", String());
  if (!port.empty()) {
    setup.strPort = port;
  } else if (!node->strGetAttributeValue("COM_PORT", String()).empty()) {
    setup.strPort = IntToStr(com_port);  // what comport= takes for COM<n>
  }

  // Rates as the tools read baudrate=: a rate they know or an index of one.
  unsigned rate = setup.u32BaudRate;
  vReadNumber(node, "BAUDRATE", 0, 4'000'000, rate, error);
  const Uint32 known = u32GetBaudRateValue(tdGetBaudRateFromValue(static_cast<int>(rate)));
  if (known != rate && rate >= brLAST) {
    if (!error.empty()) error += "; ";
    error += strText(QT_TRANSLATE_NOOP("TPortSetupStore", "BAUDRATE %1 is no rate the port offers, %2 is used"),
                     IntToStr(static_cast<int>(rate)), IntToStr(static_cast<int>(known)));
  }
  setup.u32BaudRate = known;

  vReadNumber(node, "BYTE_SIZE", 5, 8, setup.u8DataBits, error);
  unsigned stop_bits = sbOne;
  vReadNumber(node, "STOP_BITS", sbOne, sbTwo, stop_bits, error);
  // One and a half stop bits is what two give with five data bits on this system's ports.
  setup.u8StopBits = stop_bits == sbOne ? 1 : 2;
  unsigned parity = pbNoParity;
  vReadNumber(node, "PARITY_BITS", pbNoParity, pbSpace, parity, error);
  setup.cParity = kParityLetters[parity];

  // The target's ranges: a stored value outside them is named and the default kept, never
  // cut to another station's address.
  vReadNumber(node, "SOURCE_ADDRESS", 0, TdNmsTarget::kMaxSourceAddress, setup.u16SourceAddress, error);
  vReadNumber(node, "DESTINATION_ADDRESS", 0, TdNmsTarget::kMaxDestinationAddress, setup.u16DestinationAddress, error);
  vReadNumber(node, "SUB_UNIT", 0, TdNmsTarget::kMaxSubUnit, setup.u8SubUnit, error);
  vReadNumber(node, "TIMEOUT", 0, TdNmsTarget::kMaxTimeOut, setup.u8TimeoutSeconds, error);
  vReadNumber(node, "RETRIES", 0, TdNmsTarget::kMaxRetries, setup.u32Retries, error);
  return error.empty();
}

bool TPortSetupStore::bLoad(TdPortSetup& setup, std::string& error) const {
  setup = TdPortSetup();
  error.clear();
  if (_path.empty()) return true;  // no home folder: every start is the first
  std::error_code ec;
  if (!std::filesystem::exists(_path, ec) && !ec) return true;
  try {
    TXMLFile document;
    document.LoadFromFile(_path);
    TXMLNode* root = document.FindNode(kRootName, false);
    TXMLNode* node = root ? root->FindNode(kNodeName, false) : nullptr;
    if (!node) {
      error = strText(QT_TRANSLATE_NOOP("TPortSetupStore",
                                        "The port settings file \"%1\" holds no port settings; the defaults are used."),
                      _path);
      return false;
    }
    std::string faults;
    if (bReadNode(node, setup, faults)) return true;
    error =
        strText(QT_TRANSLATE_NOOP("TPortSetupStore", "The port settings file \"%1\" is damaged: %2."), _path, faults);
  } catch (const std::exception& e) {
    setup = TdPortSetup();
    error = strText(
        QT_TRANSLATE_NOOP("TPortSetupStore", "Cannot read the port settings file \"%1\": %2 The defaults are used."),
        _path, String(e.what()));
  }
  return false;
}

bool TPortSetupStore::bSave(const TdPortSetup& setup, std::string& error) const {
  error.clear();
  if (_path.empty()) {
    error = strText(QT_TRANSLATE_NOOP("TPortSetupStore",
                                      "The port settings are not saved: there is no home folder to keep them in."));
    return false;
  }
  try {
    TXMLFile document;
    // What else the file holds stays; a file that cannot be read is replaced.
    std::error_code ec;
    if (std::filesystem::exists(_path, ec)) {
      try {
        document.LoadFromFile(_path);
      } catch (const std::exception&) {
        document.Clear();
      }
    }
    TXMLNode* root = document.FindNode(kRootName, true);
    if (root->Name != kRootName) {  // the name was found as a child of another top node
      document.Clear();
      root = document.FindNode(kRootName, true);
    }
    TXMLNode* node = root->FindNode(kNodeName, true);
    node->AttributeList.vClear();
    node->NodeList.vClear();
    vWriteNode(setup, node);
    String reason;
    if (!document.bReadsBack(reason)) {
      error = strText(QT_TRANSLATE_NOOP("TPortSetupStore", "Cannot save the port settings: %1."), reason);
      return false;
    }
    const std::filesystem::path folder = std::filesystem::path(_path).parent_path();
    if (!folder.empty()) {
      std::filesystem::create_directories(folder, ec);
      if (ec) {
        error = strText(QT_TRANSLATE_NOOP("TPortSetupStore", "Cannot create the folder \"%1\": %2."), folder.string(),
                        ec.message());
        return false;
      }
    }
    vReplaceFile(_path, [&document](const String& tempName) { document.SaveToFile(tempName); });
    return true;
  } catch (const std::exception& e) {
    error = strText(QT_TRANSLATE_NOOP("TPortSetupStore", "Cannot save the port settings to \"%1\": %2"), _path,
                    String(e.what()));
    return false;
  }
}
