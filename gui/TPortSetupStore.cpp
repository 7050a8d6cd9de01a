// The port settings file: the line settings' own XML (the serial port's attributes and the
// address as typed), a few more for the NMS target, written with the storage XML classes and replaced whole.
#include "gui/TPortSetupStore.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <QCoreApplication>

#include "base/FileReplace.h"
#include "base/VelorBase.h"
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

/// Reads the integer attribute `name` into `value` when it is present: a number within
/// [low, high] is taken, anything else keeps `value` and adds a line to `error`.
template <typename T>
void vReadNumber(const TXMLNode* node, const char* name, int low, int high, T& value, std::string& error) {
  const String missing = "\x01";  // no attribute can hold it: the file format has no control bytes
  const String text = node->strGetAttributeValue(name, missing);
  if (text == missing) return;
  int number = 0;
  if (TryDecimalToInt(text, number) && number >= low && number <= high) {
    value = static_cast<T>(number);
    return;
  }
  if (!error.empty()) error += "; ";
  error += strText(QT_TRANSLATE_NOOP("TPortSetupStore", "%1 \"%2\" is not a number from %3 to %4, %5 is used"),
                   String(name), text, IntToStr(low), IntToStr(high), IntToStr(static_cast<int>(value)));
}

/// A line setting the file holds that could not be taken, in the interface's language.
std::string strDescribe(const TdLineSettingFault& fault) {
  using TdKind = TdLineSettingFault::TdKind;
  switch (fault.tdKind) {
    case TdKind::lfOUT_OF_RANGE:
      return strText(QT_TRANSLATE_NOOP("TPortSetupStore", "%1 \"%2\" is not a number from %3 to %4, %5 is used"),
                     fault.strName, fault.strText, std::to_string(fault.i64Low), std::to_string(fault.i64High),
                     fault.strUsed);
    case TdKind::lfNOT_A_RATE:
      return strText(QT_TRANSLATE_NOOP("TPortSetupStore", "BAUDRATE %1 is no rate the port offers, %2 is used"),
                     fault.strText, fault.strUsed);
    case TdKind::lfNOT_A_PORT:
      return strText(QT_TRANSLATE_NOOP("TPortSetupStore", "%1 \"%2\" is no port (%3), %4 is used"), fault.strName,
                     fault.strText, fault.strReason, fault.strUsed);
  }
  return fault.strDescribe();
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
  // The line's own form (the serial port's nine attributes, then PORT), then the target.
  setup.tdLine.vWriteXml(node);
  node->AddAttribute("SOURCE_ADDRESS", IntToStr(setup.tdTarget.u16SourceAddress));
  node->AddAttribute("DESTINATION_ADDRESS", IntToStr(setup.tdTarget.u16DestinationAddress));
  node->AddAttribute("SUB_UNIT", IntToStr(setup.tdTarget.u8SubUnit));
  node->AddAttribute("TIMEOUT", IntToStr(setup.tdTarget.u8TimeOut));
  node->AddAttribute("RETRIES", IntToStr(static_cast<int>(setup.tdTarget.u32Retries)));
}

bool TPortSetupStore::bReadNode(const TXMLNode* node, TdPortSetup& setup, std::string& error) {
  error.clear();
  setup = TdPortSetup();
  if (!node) return true;

  std::vector<TdLineSettingFault> faults;
  setup.tdLine.bReadXml(node, faults);
  for (const TdLineSettingFault& fault : faults) {
    if (!error.empty()) error += "; ";
    error += strDescribe(fault);
  }

  // The target's ranges: a stored value outside them is named and the default kept, never
  // cut to another station's address.
  TdNmsTarget& target = setup.tdTarget;
  vReadNumber(node, "SOURCE_ADDRESS", 0, TdNmsTarget::kMaxSourceAddress, target.u16SourceAddress, error);
  vReadNumber(node, "DESTINATION_ADDRESS", 0, TdNmsTarget::kMaxDestinationAddress, target.u16DestinationAddress, error);
  vReadNumber(node, "SUB_UNIT", 0, TdNmsTarget::kMaxSubUnit, target.u8SubUnit, error);
  vReadNumber(node, "TIMEOUT", 0, TdNmsTarget::kMaxTimeOut, target.u8TimeOut, error);
  vReadNumber(node, "RETRIES", 0, TdNmsTarget::kMaxRetries, target.u32Retries, error);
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
