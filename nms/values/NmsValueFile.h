#pragma once
// The value file: a plain XML list of device values, written and read by the value list
// worker (and read by the device simulator to fill its table).
//
//   FILE_INFO       NMS_VALUE_COUNT (number of values), CREATION_DATE (time of day)
//   NMS_VALUE_LIST  kNmsValue: NMS_ID (id text), VALUE (value bytes in backslash-hex form)
//                   and, for an array whose elements are known, a child ARRAY_ITEMS with one
//                   leaf ITEM per element (its bytes in backslash-hex form), in order
//
// Each kNmsValue starts with a comment line, the value's description and its decoded text
// (<!-- Radio channel: 5 -->), for a person reading the file; readers skip it. A reader that
// knows only NMS_ID and VALUE skips ARRAY_ITEMS as well, and a file without it still loads
// (the array's elements are then unknown).
#include <functional>

#include "base/VelorTypes.h"
#include "nms/values/TNmsValue.h"
#include "nms/values/TVelorNmsValue.h"

class TXMLFile;

/// Reports the progress of building or reading a value file, 0..100.
using TNmsValueFileProgress = std::function<void(int i32_percent)>;

/// Element names of the array elements under an kNmsValue.
inline constexpr const char* kValueFileArrayItems = "ARRAY_ITEMS";
inline constexpr const char* kValueFileItem = "ITEM";

/// Clears `xml` and builds the value file of `list` in it, in list order.
void vBuildValueFile(TXMLFile& xml, const TNmsValueList& list, const TNmsValueFileProgress& progress = {});

/// i32ReadValueFile: the document has no NMS_VALUE_LIST.
inline constexpr int kValueFileNoList = -1;
/// i32ReadValueFile: a value does not fit its type.
inline constexpr int kValueFileBadValue = -2;

/// Reads the values of a parsed value file. Returns kValueFileNoList and leaves `list`
/// alone when the document has no "NMS_VALUE_LIST". Otherwise empties `list` and appends, for
/// every element whose "NMS_ID" names a definition in `definitions` (exact text; first match),
/// a value made from that definition whose current and device value are the element's
/// "VALUE" bytes, valid and unchanged, with the elements of ARRAY_ITEMS (known) when it has
/// them; other elements are skipped. Returns the number of elements. `definitions` may be
/// null (every element is skipped then).
///
/// A value that does not fit its type (a fixed-size type of another size, an array count
/// that is not two bytes, or ARRAY_ITEMS with another number of elements than the count)
/// refuses the whole file: kValueFileBadValue, `list` left empty, and `p_error` (when
/// given) names the value and the reason. So does an NMS id that the file lists twice
/// (01.03091 and 1.3091 are one id).
int i32ReadValueFile(TXMLFile& xml, const TVelorNmsValueList* definitions, TNmsValueList& list,
                     const TNmsValueFileProgress& progress = {}, String* p_error = nullptr);
