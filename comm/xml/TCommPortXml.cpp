// Port settings stored in and restored from an XML node, through the line settings' own
// XML form. A library of its own above the port and the XML model, so the port itself
// needs no storage (and no zlib) to be linked.
#include <vector>

#include "comm/TCommPort.h"
#include "comm/TLineSettings.h"
#include "storage/TXMLNode.h"

void TCommPort::GetSaveData(TXMLNode* node) const { tdGetLineSettings(*this).vWritePortAttributes(node); }

void TCommPort::SetSaveData(TXMLNode* node) {
  if (!node) return;
  // A missing attribute takes the port's stored default: COM1, 9600, one and a half stop
  // bits (the attribute's "1"), the rest 0 or 8 data bits. A faulty one keeps it too.
  TdLineSettings settings;
  settings.strPort = "1";
  settings.u32BaudRate = 9600;
  settings.tdStopBits = sbOnePointFive;
  std::vector<TdLineSettingFault> faults;
  settings.bReadXml(node, faults);
  String reason;
  bApplyLineSettings(*this, settings, reason);
}
