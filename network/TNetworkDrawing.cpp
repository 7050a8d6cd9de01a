// The network drawing and its file. Reading goes in two passes: the text's lines are first
// checked for the shape of the dialect (every element closed by its own name, nothing but
// elements, the end of the file present), because the storage parser accepts anything and
// ends a cut file silently; then the nodes it gives are checked field by field.
#include "network/TNetworkDrawing.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <set>
#include <system_error>
#include <utility>

#include "base/FileReplace.h"
#include "base/VelorBase.h"
#include "storage/TXMLFile.h"
#include "storage/TXMLNode.h"

namespace {

// Reads and writes a network drawing of stations and links as a line-based element text, and edits
// the station and link lists in memory. Loading first checks the shape of the text line by line
// with bCheckShape, then parses it and walks the nodes with TFieldReader, which checks names,
// ranges and escapes and writes the first failure into one TdDrawingError. The drawing is built in
// a separate object and moved into *this only after every check has passed, so a failed load
// leaves the current drawing as it was. Saving escapes texts with strEscape, which bUnescape
// reverses. The kind and check-state names are found in these tables by the enum's value, so their
// order has to match the enums.
constexpr const char* kKindNames[] = {"LOCAL_MODEM", "REMOTE_MODEM", "REPEATER", "HOST"};
constexpr const char* kCheckStateNames[] = {"UNKNOWN", "REACHABLE", "UNREACHABLE"};
constexpr char kHex[] = "0123456789ABCDEF";

std::string strNumber(long long value) { return std::to_string(value); }

// --- Texts ---

bool bMustEscape(unsigned char byte) {
  // Control bytes, DEL, the backslash and both angle brackets are escaped. Escaping the backslash
  // keeps every escape readable both ways, and the angle brackets are needed because tdClassify
  // refuses a leaf value that holds "<" or ">". Bytes of 0x80 and above pass unchanged, so UTF-8
  // text keeps its bytes.
  return byte < 0x20 || byte == 0x7F || byte == '\\' || byte == '<' || byte == '>';
}

std::string strEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (bMustEscape(byte)) {
      // Each escaped byte becomes a backslash and two upper-case hex digits: '<' (0x3C) becomes
      // "\3C" and a tab (0x09) becomes "\09".
      out += '\\';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

// Accepts both letter cases, although strEscape writes only upper case.
int iHexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

/// Undoes strEscape; false when a backslash is not followed by two hex digits.
bool bUnescape(const std::string& text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // Two characters must follow the backslash. For "a\4" (size 3, i = 1), i + 2 = 3 is not below
    // 3, so the text is refused. A trailing lone backslash is refused the same way. Any escaped
    // byte is accepted, so "\41" reads as 'A'.
    if (i + 2 >= text.size() || iHexValue(text[i + 1]) < 0 || iHexValue(text[i + 2]) < 0) return false;
    out += static_cast<char>(iHexValue(text[i + 1]) * 16 + iHexValue(text[i + 2]));
    // Skips the two hex digits; the loop's ++i then steps past the second one.
    i += 2;
  }
  return true;
}

/// A decimal integer without blanks or a plus sign, within [low, high].
bool bParseInteger(const std::string& text, long long low, long long high, long long& value) {
  // Allows an optional leading minus. At most ten digits are allowed, so the largest value,
  // 9,999,999,999, fits in a long long. An empty text and a lone "-" are both refused, because i
  // then equals the size.
  std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  if (i == text.size() || text.size() - i > 10) return false;
  long long number = 0;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
    number = number * 10 + (text[k] - '0');
  }
  // The sign is applied after the digits are summed, so "-0" reads as 0.
  if (i == 1) number = -number;
  if (number < low || number > high) return false;
  value = number;
  return true;
}

// --- The shape of the text ---

bool bIsTagName(const std::string& name) {
  // Tag names are only upper-case letters, digits and underscores, so "<station>" or "<A B>" is
  // classified as lkOTHER.
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'; });
}

/// What one trimmed line is, for the shape check.
struct TdLine {
  // lkSKIPPED marks a comment or declaration line. The default kind, lkOTHER, is the one that
  // bCheckShape refuses.
  enum class TdKind { lkOPEN, lkCLOSE, lkLEAF, lkSKIPPED, lkOTHER } kind = TdKind::lkOTHER;
  std::string strName;
};

TdLine tdClassify(const std::string& line, bool first) {
  using K = TdLine::TdKind;
  // A comment is accepted only when it fits on one line and "-->" appears only at its end. The
  // shortest one is "<!---->" (7 characters). A comment that spans lines, or a line that carries
  // text after a comment, is lkOTHER.
  if (line.size() >= 7 && line.compare(0, 4, "<!--") == 0 && line.compare(line.size() - 3, 3, "-->") == 0 &&
      line.find("-->") == line.size() - 3)
    return {K::lkSKIPPED, {}};
  // A "<?...?>" declaration is skipped only when it is the first non-blank line.
  if (first && line.size() >= 4 && line.compare(0, 2, "<?") == 0 && line.compare(line.size() - 2, 2, "?>") == 0)
    return {K::lkSKIPPED, {}};
  // A line must start with '<' and end with '>'. The size check refuses "<>".
  if (line.size() < 3 || line.front() != '<' || line.back() != '>') return {};
  if (line[1] == '/') {
    // For "</LINK>" (size 7), substr(2, 4) gives "LINK".
    std::string name = line.substr(2, line.size() - 3);
    return bIsTagName(name) ? TdLine{K::lkCLOSE, name} : TdLine{};
  }
  // The first '>' ends the opening tag. When it is also the last character, the line opens an
  // element that holds others.
  const std::size_t open_end = line.find('>');
  std::string name = line.substr(1, open_end - 1);
  if (!bIsTagName(name)) return {};
  if (open_end == line.size() - 1) return {K::lkOPEN, name};
  // A leaf: <NAME>value</NAME>, the value free of "<" and ">".
  const std::string close = "</" + name + ">";
  // The line must be long enough for the opening tag plus the closing tag. For example,
  // "<ID></ID>" (size 9, open_end 3, 3 + 1 + 5 = 9) is a leaf with an empty value.
  if (line.size() < open_end + 1 + close.size() || line.compare(line.size() - close.size(), close.size(), close) != 0)
    return {};
  // For "<ID>5</ID>" (size 10, open_end 3, close "</ID>"), the value is substr(4, 10 - 5 - 3 - 1 =
  // 1), which is "5".
  const std::string value = line.substr(open_end + 1, line.size() - close.size() - open_end - 1);
  if (value.find_first_of("<>") != std::string::npos) return {};
  return {K::lkLEAF, name};
}

// Used only for the locations in error messages: {"A", "B", "C"} gives "A/B/C".
std::string strJoinPath(const std::vector<std::string>& path) {
  std::string out;
  for (const std::string& part : path) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

/// Checks that `text` is one element of the dialect, properly nested and complete.
bool bCheckShape(const std::string& text, TdDrawingError& error) {
  // open is the stack of element names not yet closed. Once the root has been seen and the stack
  // is empty again, any further element is refused.
  std::vector<std::string> open;
  bool root_seen = false;
  bool first = true;
  std::size_t line_number = 0;
  // A UTF-8 byte order mark at the start is skipped.
  std::size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // CR LF is one line end; a lone CR or LF is one as well.
    pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    ++line_number;

    // Blank lines are skipped but still counted, so the numbers in messages match what an editor
    // shows.
    const std::size_t from = line.find_first_not_of(" \t");
    if (from == std::string::npos) continue;
    line = line.substr(from, line.find_last_not_of(" \t") - from + 1);
    const std::string where = "line " + strNumber(static_cast<long long>(line_number));
    if (line.find('\0') != std::string::npos) {
      error = {where, "the file holds a NUL byte, it is no drawing file"};
      return false;
    }
    const TdLine kind = tdClassify(line, first);
    // Cleared after the first non-blank line, whatever its kind, so a declaration further down is
    // lkOTHER.
    first = false;
    using K = TdLine::TdKind;
    if (kind.kind == K::lkSKIPPED) continue;
    if (kind.kind == K::lkOTHER) {
      // A long line is quoted as its first 60 characters followed by "...".
      const std::string shown = line.size() > 60 ? line.substr(0, 60) + "..." : line;
      error = {where, "\"" + shown + "\" is not an element of a drawing file"};
      return false;
    }
    // Comments after the root are skipped above, but any element after the root is refused here,
    // leaves included.
    if (open.empty() && root_seen) {
      error = {where, "there is more after the end of " + std::string(TNetworkDrawing::kRootName)};
      return false;
    }
    // This check also makes sure the stack is not empty when the lkCLOSE case reads open.back().
    if (open.empty() && kind.kind != K::lkOPEN) {
      error = {where, "the file does not start with <" + std::string(TNetworkDrawing::kRootName) + ">"};
      return false;
    }
    switch (kind.kind) {
      case K::lkOPEN:
        // A drawing nests three deep (the root, a list, a station or link); anything
        // deeper is no drawing, and is refused before a parser has to walk it.
        if (open.size() >= 3) {
          error = {strJoinPath(open) + "/" + kind.strName + " (" + where + ")",
                   "nested deeper than any element of a drawing"};
          return false;
        }
        if (open.empty()) root_seen = true;
        open.push_back(kind.strName);
        break;
      case K::lkCLOSE:
        if (kind.strName != open.back()) {
          error = {strJoinPath(open) + " (" + where + ")",
                   "</" + kind.strName + "> closes <" + open.back() + ">, the file is damaged"};
          return false;
        }
        open.pop_back();
        break;
      // A leaf opens and closes on its own line, so the nesting stays as it is.
      default:
        break;
    }
  }
  if (!root_seen) {
    error = {"", "the file holds no drawing (it is empty or holds no elements)"};
    return false;
  }
  // For example, a file cut inside a STATION reports the open path and the name still to be
  // closed.
  if (!open.empty()) {
    error = {strJoinPath(open), "the file ends before </" + open.back() + ">: it is cut short"};
    return false;
  }
  return true;
}

// --- The fields ---

/// Reads the leaf elements of one node against a table of the names it may hold.
class TFieldReader {
public:
  // Holds references to the node and to the error, so a reader must not outlive either. The node's
  // attribute list holds its leaves.
  TFieldReader(const TXMLNode& node, std::string path, TdDrawingError& error)
      : _node(node), _path(std::move(path)), _error(error) {}

  /// Every leaf is one of `names` and none comes twice; every child element is one of
  /// `children`, each at most once when `singleChildren`.
  bool bCheckNames(std::initializer_list<const char*> names, std::initializer_list<const char*> children = {},
                   bool singleChildren = false) {
    // seen is reused for the child elements. Leaves are always checked for duplicates; children
    // only when singleChildren is true.
    std::set<std::string> seen;
    for (Uint32 i = 0; i < _node.AttributeList.u32GetCount(); ++i) {
      const std::string& name = _node.AttributeList.pGetData(i)->Name;
      if (std::none_of(names.begin(), names.end(), [&](const char* known) { return name == known; }))
        return bFail(_path + "/" + name, "unknown element");
      if (!seen.insert(name).second) return bFail(_path + "/" + name, "comes twice");
    }
    seen.clear();
    for (Uint32 i = 0; i < _node.NodeList.u32GetCount(); ++i) {
      const std::string& name = _node.NodeList.pGetData(i)->Name;
      if (std::none_of(children.begin(), children.end(), [&](const char* known) { return name == known; }))
        return bFail(_path + "/" + name, "unknown element");
      if (singleChildren && !seen.insert(name).second) return bFail(_path + "/" + name, "comes twice");
    }
    return true;
  }

  // The second parse, over the widest range bParseInteger allows, decides which message is given.
  // For ADDRESS, "99999999" is out of range, while "7a" is not a number. A number of eleven digits
  // also counts as not a number.
  bool bInteger(const char* name, long long low, long long high, long long& value, bool required = true) {
    const TXMLAttribute* leaf = pFind(name);
    // When the leaf is not required, bFail is never reached, value keeps what the caller put in
    // it, and the result is true.
    if (!leaf) return !required || bFail(_path + "/" + name, "is missing");
    if (bParseInteger(leaf->Value, low, high, value)) return true;
    long long any = 0;
    if (bParseInteger(leaf->Value, -9'999'999'999, 9'999'999'999, any))
      return bFail(_path + "/" + name,
                   "\"" + leaf->Value + "\" is out of range " + strNumber(low) + ".." + strNumber(high));
    return bFail(_path + "/" + name, "\"" + leaf->Value + "\" is not a number");
  }

  // A missing LABEL, CHECK_TEXT or PORT leaves value as it was and is accepted. On a bad escape,
  // value may hold part of the text, because bUnescape writes into it as it goes.
  bool bText(const char* name, std::string& value) {
    const TXMLAttribute* leaf = pFind(name);
    if (!leaf) return true;
    if (bUnescape(leaf->Value, value)) return true;
    return bFail(_path + "/" + name, "a backslash is not followed by two hex digits");
  }

  /// The raw text of a leaf that must be there.
  bool bWord(const char* name, std::string& value) {
    const TXMLAttribute* leaf = pFind(name);
    if (!leaf) return bFail(_path + "/" + name, "is missing");
    value = leaf->Value;
    return true;
  }

  // Always returns false, so a caller can write return bFail(...) to record the error and stop in
  // one step.
  bool bFail(const std::string& element, const std::string& reason) {
    _error = {element, reason};
    return false;
  }

private:
  // Returns the first match; bCheckNames has already refused a name that comes twice.
  const TXMLAttribute* pFind(const char* name) const {
    for (Uint32 i = 0; i < _node.AttributeList.u32GetCount(); ++i)
      if (_node.AttributeList.pGetData(i)->Name == name) return _node.AttributeList.pGetData(i);
    return nullptr;
  }

  const TXMLNode& _node;
  std::string _path;
  TdDrawingError& _error;
};

const TXMLNode* pFindChild(const TXMLNode& node, const char* name) {
  for (Uint32 i = 0; i < node.NodeList.u32GetCount(); ++i)
    if (node.NodeList.pGetData(i)->Name == name) return node.NodeList.pGetData(i);
  return nullptr;
}

// Two readers are used. The first reports errors on ID with the bare path; after that, the path
// names the ID, so a later error reads like ".../STATION 3 (ID 17)/X".
bool bReadStation(const TXMLNode& node, const std::string& path, TdStation& station, TdDrawingError& error) {
  TFieldReader reader(node, path, error);
  if (!reader.bCheckNames(
          {"ID", "KIND", "LABEL", "X", "Y", "ADDRESS", "SUB_UNIT", "CHECK_STATE", "CHECK_TEXT", "PORT", "BAUDRATE"}))
    return false;
  long long id = 0, x = 0, y = 0, address = 0, sub_unit = 0;
  // state starts as "UNKNOWN" and is passed as the fallback to strGetAttributeValue.
  std::string kind, state = "UNKNOWN";
  // ID 0 is refused here, as bIsValidStation does.
  if (!reader.bInteger("ID", 1, 0xFFFFFFFFLL, id)) return false;
  const std::string named = path + " (ID " + strNumber(id) + ")";
  TFieldReader fields(node, named, error);
  if (!fields.bWord("KIND", kind)) return false;
  if (!bStationKindFromName(kind, station.kind))
    return fields.bFail(named + "/KIND",
                        "\"" + kind + "\" is no kind of station (LOCAL_MODEM, REMOTE_MODEM, REPEATER or HOST)");
  if (!fields.bText("LABEL", station.strLabel)) return false;
  if (!fields.bInteger("X", -TdStation::kMaxCoordinate, TdStation::kMaxCoordinate, x)) return false;
  if (!fields.bInteger("Y", -TdStation::kMaxCoordinate, TdStation::kMaxCoordinate, y)) return false;
  if (!fields.bInteger("ADDRESS", 0, TdStation::kMaxAddress, address)) return false;
  if (!fields.bInteger("SUB_UNIT", 0, TdStation::kMaxSubUnit, sub_unit)) return false;
  state = node.strGetAttributeValue("CHECK_STATE", state);
  if (!bCheckStateFromName(state, station.checkState))
    return fields.bFail(named + "/CHECK_STATE",
                        "\"" + state + "\" is no check state (UNKNOWN, REACHABLE or UNREACHABLE)");
  if (!fields.bText("CHECK_TEXT", station.strCheckText)) return false;
  // The line of a local modem: written only where one was given, so files of before load.
  if (!fields.bText("PORT", station.strPort)) return false;
  // BAUDRATE is optional; when it is missing, rate keeps kDefaultBaudRate.
  long long rate = TdStation::kDefaultBaudRate;
  if (!fields.bInteger("BAUDRATE", 1, 100'000'000, rate, false)) return false;
  // Kind, label, check state and texts are already written into station above. The numbers are
  // written here, after all checks. On failure the caller drops station anyway.
  station.u32BaudRate = static_cast<std::uint32_t>(rate);
  station.u32Id = static_cast<std::uint32_t>(id);
  station.iX = static_cast<int>(x);
  station.iY = static_cast<int>(y);
  station.u16Address = static_cast<std::uint16_t>(address);
  station.u8SubUnit = static_cast<std::uint8_t>(sub_unit);
  return true;
}

}  // namespace

// --- Names ---

const char* pszStationKindName(TdStationKind kind) { return kKindNames[static_cast<int>(kind)]; }

// Linear search; the index of the matching name becomes the enum value.
bool bStationKindFromName(const std::string& name, TdStationKind& kind) {
  for (std::size_t i = 0; i < std::size(kKindNames); ++i)
    if (name == kKindNames[i]) {
      kind = static_cast<TdStationKind>(i);
      return true;
    }
  return false;
}

const char* pszCheckStateName(TdCheckState state) { return kCheckStateNames[static_cast<int>(state)]; }

bool bCheckStateFromName(const std::string& name, TdCheckState& state) {
  for (std::size_t i = 0; i < std::size(kCheckStateNames); ++i)
    if (name == kCheckStateNames[i]) {
      state = static_cast<TdCheckState>(i);
      return true;
    }
  return false;
}

// Gives "element: reason", or only the reason when no element is named, as in the empty-file
// error.
std::string TdDrawingError::strMessage() const {
  return strElement.empty() ? strReason : strElement + ": " + strReason;
}

// --- Editing ---

const TdStation* TNetworkDrawing::pFindStation(std::uint32_t id) const {
  const int index = iStationIndex(id);
  // The pointer points into the vector, so any insertion or removal of a station invalidates it.
  return index < 0 ? nullptr : &_stations[static_cast<std::size_t>(index)];
}

TdStation* TNetworkDrawing::pFindStation(std::uint32_t id) {
  const int index = iStationIndex(id);
  return index < 0 ? nullptr : &_stations[static_cast<std::size_t>(index)];
}

int TNetworkDrawing::iStationIndex(std::uint32_t id) const {
  // No station has ID 0, so 0 is never found, whatever the list holds.
  if (id == 0) return -1;
  for (std::size_t i = 0; i < _stations.size(); ++i)
    if (_stations[i].u32Id == id) return static_cast<int>(i);
  return -1;
}

std::uint32_t TNetworkDrawing::u32NextId() const {
  std::uint32_t largest = 0;
  for (const TdStation& station : _stations) largest = std::max(largest, station.u32Id);
  // One more than the largest ID: IDs {3, 7} give 8, and an empty drawing gives 1. Gaps are not
  // reused.
  return largest + 1;
}

bool TNetworkDrawing::bIsValidStation(const TdStation& station, std::string& reason) {
  // The first rule that fails sets reason. On success reason is left untouched.
  if (station.u32Id == 0)
    reason = "a station's ID is never 0";
  else if (station.u16Address > TdStation::kMaxAddress)
    reason = "address " + strNumber(station.u16Address) + " is out of range 0.." + strNumber(TdStation::kMaxAddress);
  else if (station.u8SubUnit > TdStation::kMaxSubUnit)
    reason = "sub-unit " + strNumber(station.u8SubUnit) + " is out of range 0.." + strNumber(TdStation::kMaxSubUnit);
  else if (std::abs(station.iX) > TdStation::kMaxCoordinate || std::abs(station.iY) > TdStation::kMaxCoordinate)
    reason = "the position is farther than " + strNumber(TdStation::kMaxCoordinate) + " from the origin";
  else
    return true;
  return false;
}

std::uint32_t TNetworkDrawing::u32AddStation(TdStation station) {
  // An ID of 0 means "choose one". The result is 0 on failure, which no station can have as its
  // ID.
  if (station.u32Id == 0) station.u32Id = u32NextId();
  if (!bInsertStation(_stations.size(), station)) return 0;
  return station.u32Id;
}

bool TNetworkDrawing::bInsertStation(std::size_t index, const TdStation& station) {
  std::string reason;
  // Refuses a full list, an invalid station, or an ID already in use.
  if (_stations.size() >= kMaxStations || !bIsValidStation(station, reason) || pFindStation(station.u32Id))
    return false;
  // The index is clamped, so any index past the end appends.
  _stations.insert(_stations.begin() + static_cast<std::ptrdiff_t>(std::min(index, _stations.size())), station);
  return true;
}

bool TNetworkDrawing::bRemoveStation(std::uint32_t id) {
  const int index = iStationIndex(id);
  if (index < 0) return false;
  _stations.erase(_stations.begin() + index);
  // Removing a station also drops every link that starts or ends at it.
  std::erase_if(_links, [id](const TdLink& link) { return link.u32From == id || link.u32To == id; });
  return true;
}

bool TNetworkDrawing::bAddLink(std::uint32_t from, std::uint32_t to) { return bInsertLink(_links.size(), {from, to}); }

bool TNetworkDrawing::bInsertLink(std::size_t index, const TdLink& link) {
  // Links are directed pairs: A to B and B to A are different links and both may exist. Links to
  // the same station, links to an unknown station, and a pair that already exists are refused.
  if (link.u32From == link.u32To || _links.size() >= kMaxLinks || !pFindStation(link.u32From) ||
      !pFindStation(link.u32To) || bHasLink(link.u32From, link.u32To))
    return false;
  _links.insert(_links.begin() + static_cast<std::ptrdiff_t>(std::min(index, _links.size())), link);
  return true;
}

int TNetworkDrawing::iLinkIndex(std::uint32_t from, std::uint32_t to) const {
  const auto found = std::find(_links.begin(), _links.end(), TdLink{from, to});
  return found == _links.end() ? -1 : static_cast<int>(found - _links.begin());
}

bool TNetworkDrawing::bRemoveLink(std::uint32_t from, std::uint32_t to) {
  // Removes every equal pair. bInsertLink keeps a pair from ever being stored twice.
  return std::erase(_links, TdLink{from, to}) > 0;
}

bool TNetworkDrawing::bHasLink(std::uint32_t from, std::uint32_t to) const { return iLinkIndex(from, to) >= 0; }

void TNetworkDrawing::vClear() {
  _stations.clear();
  _links.clear();
}

// --- The file ---

std::string TNetworkDrawing::strToText() const {
  TXMLFile document;
  TXMLNode* root = document.AddNode(kRootName);
  // The order written is FORMAT_VERSION, STATIONS and then LINKS, with stations and links in list
  // order. The loader accepts STATIONS and LINKS in either order.
  root->AddAttribute("FORMAT_VERSION", strNumber(kFormatVersion));
  TXMLNode* stations = root->AddNode("STATIONS");
  for (const TdStation& station : _stations) {
    TXMLNode* node = stations->AddNode("STATION");
    node->AddAttribute("ID", strNumber(station.u32Id));
    node->AddAttribute("KIND", pszStationKindName(station.kind));
    node->AddAttribute("LABEL", strEscape(station.strLabel));
    node->AddAttribute("X", strNumber(station.iX));
    node->AddAttribute("Y", strNumber(station.iY));
    node->AddAttribute("ADDRESS", strNumber(station.u16Address));
    node->AddAttribute("SUB_UNIT", strNumber(station.u8SubUnit));
    node->AddAttribute("CHECK_STATE", pszCheckStateName(station.checkState));
    node->AddAttribute("CHECK_TEXT", strEscape(station.strCheckText));
    // PORT and BAUDRATE are written only together and only when the port is set. Without a port
    // the rate is not saved, and a reload gives kDefaultBaudRate.
    if (!station.strPort.empty()) {
      node->AddAttribute("PORT", strEscape(station.strPort));
      node->AddAttribute("BAUDRATE", strNumber(station.u32BaudRate));
    }
  }
  TXMLNode* links = root->AddNode("LINKS");
  for (const TdLink& link : _links) {
    TXMLNode* node = links->AddNode("LINK");
    node->AddAttribute("FROM", strNumber(link.u32From));
    node->AddAttribute("TO", strNumber(link.u32To));
  }
  return document.GetText();
}

bool TNetworkDrawing::bSaveToFile(const std::string& fileName, std::string& error) const {
  error.clear();
  try {
    const std::string text = strToText();
    // The text is built completely before vReplaceFile is called, so an exception while building
    // it leaves the file alone. The bytes are written to the name that vReplaceFile passes in.
    vReplaceFile(fileName, [&text](const String& tempName) { WriteFileBytes(tempName, text); });
    return true;
  } catch (const std::exception& e) {
    error = "Cannot save the drawing to \"" + fileName + "\": " + e.what();
    return false;
  }
}

bool TNetworkDrawing::bLoadFromFile(const std::string& fileName, TdDrawingError& error) {
  std::error_code ec;
  // The error_code form does not throw. When the size cannot be read, for example for a missing
  // file, the read below reports the failure.
  const auto size = std::filesystem::file_size(fileName, ec);
  if (!ec && size > kMaxFileBytes) {
    // Shifting by 20 divides by 1,048,576, which gives the limit in MiB.
    error = {fileName, "the file is larger than " + strNumber(kMaxFileBytes >> 20) + " MiB, it is no drawing file"};
    return false;
  }
  std::string text;
  try {
    // A file that grows while it is read, or is no regular file, is cut off at the limit.
    if (!bReadFileBytesUpTo(fileName, kMaxFileBytes, text)) {
      error = {fileName, "the file is larger than " + strNumber(kMaxFileBytes >> 20) + " MiB, it is no drawing file"};
      return false;
    }
  } catch (const std::exception& e) {
    error = {fileName, std::string("cannot be read: ") + e.what()};
    return false;
  }
  return bLoadFromText(text, error);
}

bool TNetworkDrawing::bLoadFromText(const std::string& text, TdDrawingError& error) {
  error = {};
  // Checked again because text can come here without going through bLoadFromFile.
  if (text.size() > kMaxFileBytes) {
    error = {"", "the text is larger than " + strNumber(kMaxFileBytes >> 20) + " MiB, it is no drawing"};
    return false;
  }
  if (!bCheckShape(text, error)) return false;
  TXMLFile document;
  try {
    // The parser reports its failures as exceptions, which become an error with no element named.
    document.SetText(text);
  } catch (const std::exception& e) {
    error = {"", e.what()};
    return false;
  }
  // The shape check let exactly one top-level element through.
  const TXMLNode& root = *document.NodeList.pGetData(0);
  // bCheckShape only requires the top-level line to open some element, so the root's name is
  // checked here.
  if (root.Name != kRootName) {
    error = {root.Name, std::string("the file is no network drawing (its element is not ") + kRootName + ")"};
    return false;
  }
  const std::string root_path = kRootName;
  TFieldReader root_reader(root, root_path, error);
  // The root may hold only the FORMAT_VERSION leaf and the STATIONS and LINKS children, each child
  // at most once.
  if (!root_reader.bCheckNames({"FORMAT_VERSION"}, {"STATIONS", "LINKS"}, true)) return false;
  long long version = 0;
  if (!root_reader.bInteger("FORMAT_VERSION", 1, 1'000'000, version)) return false;
  // Any version other than kFormatVersion is refused.
  if (version != kFormatVersion)
    return root_reader.bFail(root_path + "/FORMAT_VERSION", "version " + strNumber(version) +
                                                                " is made by a newer program; this one reads version " +
                                                                strNumber(kFormatVersion));
  // Each comes once at most (checked above), in any order.
  const TXMLNode* stations_node = pFindChild(root, "STATIONS");
  const TXMLNode* links_node = pFindChild(root, "LINKS");
  if (!stations_node) return root_reader.bFail(root_path + "/STATIONS", "is missing");
  if (!links_node) return root_reader.bFail(root_path + "/LINKS", "is missing");

  // Sets beside the lists: a file at the limits is checked in n log n, not n squared.
  TNetworkDrawing loaded;
  // ids gathers the station IDs for the duplicate check and for the links' ends; link_set gathers
  // the pairs already read.
  std::set<std::uint32_t> ids;
  std::set<std::pair<std::uint32_t, std::uint32_t>> link_set;
  const std::string stations_path = root_path + "/STATIONS";
  TFieldReader stations_reader(*stations_node, stations_path, error);
  if (!stations_reader.bCheckNames({}, {"STATION"})) return false;
  // The count is checked before any station is read, so an oversized list stops at once.
  if (stations_node->NodeList.u32GetCount() > kMaxStations)
    return stations_reader.bFail(stations_path, "more than " + strNumber(kMaxStations) + " stations");
  for (Uint32 i = 0; i < stations_node->NodeList.u32GetCount(); ++i) {
    // Stations are numbered from 1 in error paths, in file order.
    const std::string path = stations_path + "/STATION " + strNumber(i + 1);
    TdStation station;
    if (!bReadStation(*stations_node->NodeList.pGetData(i), path, station, error)) return false;
    if (!ids.insert(station.u32Id).second)
      return stations_reader.bFail(path + "/ID", "ID " + strNumber(station.u32Id) + " is used by another station");
    loaded._stations.push_back(std::move(station));
  }

  const std::string links_path = root_path + "/LINKS";
  TFieldReader links_reader(*links_node, links_path, error);
  if (!links_reader.bCheckNames({}, {"LINK"})) return false;
  if (links_node->NodeList.u32GetCount() > kMaxLinks)
    return links_reader.bFail(links_path, "more than " + strNumber(kMaxLinks) + " links");
  for (Uint32 i = 0; i < links_node->NodeList.u32GetCount(); ++i) {
    const std::string path = links_path + "/LINK " + strNumber(i + 1);
    TFieldReader link_reader(*links_node->NodeList.pGetData(i), path, error);
    long long from = 0, to = 0;
    if (!link_reader.bCheckNames({"FROM", "TO"}) || !link_reader.bInteger("FROM", 1, 0xFFFFFFFFLL, from) ||
        !link_reader.bInteger("TO", 1, 0xFFFFFFFFLL, to))
      return false;
    const auto u32_from = static_cast<std::uint32_t>(from);
    const auto u32_to = static_cast<std::uint32_t>(to);
    // A link may only refer to a station of the same file. Since every station is read before any
    // link, the order in the file does not matter.
    if (!ids.count(u32_from))
      return link_reader.bFail(path + "/FROM", "there is no station with ID " + strNumber(from));
    if (!ids.count(u32_to)) return link_reader.bFail(path + "/TO", "there is no station with ID " + strNumber(to));
    if (from == to) return link_reader.bFail(path, "links station " + strNumber(from) + " to itself");
    if (!link_set.insert({u32_from, u32_to}).second)
      return link_reader.bFail(path, "the link from " + strNumber(from) + " to " + strNumber(to) + " comes twice");
    loaded._links.push_back({u32_from, u32_to});
  }
  *this = std::move(loaded);
  error = {};
  return true;
}
