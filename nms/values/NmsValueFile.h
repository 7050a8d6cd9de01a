#pragma once
// The value file: a plain XML list of device values, written and read by the value list
// worker (and read by the device simulator to fill its table).
//
//   FILE_INFO       NMS_VALUE_COUNT (number of values), CREATION_DATE (time of day)
//   NMS_VALUE_LIST  NMS_VALUE: NMS_ID (id text), VALUE (value bytes in backslash-hex form)
//
// Array items are not written: an array value travels as its two count bytes.
#include <functional>

#include "base/VelorTypes.h"
#include "nms/values/TNmsValue.h"
#include "nms/values/TVelorNmsValue.h"

class TXMLFile;

/// Reports the progress of building or reading a value file, 0..100.
using TNmsValueFileProgress = std::function<void(int i32_percent)>;

/// Clears `xml` and builds the value file of `list` in it, in list order.
void vBuildValueFile(TXMLFile& xml, const TNmsValueList& list, const TNmsValueFileProgress& progress = {});

/// Reads the values of a parsed value file. Returns -1 and leaves `list` alone when the
/// document has no "NMS_VALUE_LIST". Otherwise empties `list` and appends, for every
/// element whose "NMS_ID" names a definition in `definitions` (exact text; first match), a
/// value made from that definition whose current and device value are the element's
/// "VALUE" bytes, valid and unchanged; other elements are skipped. Returns the number of
/// elements. `definitions` may be null (every element is skipped then).
int i32ReadValueFile(TXMLFile& xml, const TVelorNmsValueList* definitions, TNmsValueList& list,
                     const TNmsValueFileProgress& progress = {});
