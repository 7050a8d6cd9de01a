#pragma once
// Port settings kept between runs in an XML file of the storage dialect. The line settings
// are written in their own XML form (TdLineSettings: the attributes the serial port itself
// saves, COM_PORT, BAUDRATE, RTS_CONTROL, DTR_CONTROL, BYTE_SIZE, STOP_BITS, FLOW_CONTROL,
// PARITY, PARITY_BITS, so a port's SetSaveData reads the node as well, then PORT, the address
// as typed: a path or a network port has no COM number) and the NMS target follows:
//
//   <VELOR_NMS_STUDIO>
//     <PORT_SETTINGS>
//       <COM_PORT>1</COM_PORT> ... <PARITY_BITS>0</PARITY_BITS>
//       <PORT>/dev/ttyUSB0</PORT>
//       <SOURCE_ADDRESS>0</SOURCE_ADDRESS> <DESTINATION_ADDRESS>0</DESTINATION_ADDRESS>
//       <SUB_UNIT>0</SUB_UNIT> <TIMEOUT>5</TIMEOUT> <RETRIES>0</RETRIES>
//     </PORT_SETTINGS>
//   </VELOR_NMS_STUDIO>
//
// Saving replaces only the PORT_SETTINGS node of the file (other nodes, such as the
// studio's own, are kept) and replaces the file atomically, so a failed save leaves the
// previous file whole.
#include <string>

#include "gui/TPortSetup.h"

class TXMLNode;

class TPortSetupStore {
public:
  static constexpr const char* kRootName = "VELOR_NMS_STUDIO";
  static constexpr const char* kNodeName = "PORT_SETTINGS";

  /// A store for `filePath`; strDefaultPath() when empty.
  explicit TPortSetupStore(std::string filePath = std::string());

  /// $XDG_CONFIG_HOME/velor-nms/studio.xml; ~/.config/velor-nms/studio.xml when the variable
  /// is unset, empty or not absolute (HOME, else the password entry's home folder); empty
  /// when there is no home folder either (then bLoad gives the defaults and bSave refuses).
  static std::string strDefaultPath();
  const std::string& strGetPath() const { return _path; }

  /// Reads the settings. A missing file gives the defaults and true (the first start). A
  /// file that cannot be read or parsed, or has no PORT_SETTINGS node, gives the defaults,
  /// false and `error` naming the file and the fault; a value that is not a number or out
  /// of its range takes its default, the others are kept, and false with `error` naming it.
  /// `error` is empty when true is returned. Never raises.
  bool bLoad(TdPortSetup& setup, std::string& error) const;
  /// Writes the settings (creating the folder) and replaces the file. False with `error`
  /// (the file and the system's reason) when it cannot; the old file is then untouched.
  /// Never raises.
  bool bSave(const TdPortSetup& setup, std::string& error) const;

  /// The node form, for a caller that keeps the settings inside a document of its own:
  /// appends the attributes above to `node` (nothing for a null node).
  static void vWriteNode(const TdPortSetup& setup, TXMLNode* node);
  /// Reads a node written by vWriteNode (or a port's GetSaveData: PORT missing means
  /// COM_PORT's number). Faulty values as in bLoad; true when every value was good.
  static bool bReadNode(const TXMLNode* node, TdPortSetup& setup, std::string& error);

private:
  std::string _path;
};
