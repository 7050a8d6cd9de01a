/*
 * Classifies one trimmed line of the line-oriented XML dialect and takes its pieces apart with
 * stateless helpers. A caller trims a line first, classifies it, then takes the tag name from an
 * open or close line or the name and value from an attribute line.
 */
#include "storage/XMLLine.h"

#include <algorithm>

namespace {

bool StartsWith(const String& text, const char* prefix) { return text.starts_with(prefix); }

}  // namespace

String strGetXMLLineTypeText(TdXMLLineType type) {
  switch (type) {
    case xltNODE_OPEN:
      return "NODE OPEN";
    case xltNODE_CLOSE:
      return "NODE_CLOSE";
    case xltATTRIBUTE:
      return "ATTRIBUTE";
    case xltCOMMENT:
      return "COMMENT";
    case xltTEXT:
      return "TEXT";
    default:
      return "UNKNOWN";
  }
}

TdXMLLineType tdGetXMLLineType(const String& line) {
  // A line not wrapped in "<" and ">", or holding "<?" anywhere, is TEXT before any other test.
  if (line.empty() || line.front() != '<' || line.back() != '>' || line.find("<?") != String::npos) return xltTEXT;
  if (StartsWith(line, "<!--") && line.find("-->") != String::npos) return xltCOMMENT;
  const auto opens = std::count(line.begin(), line.end(), '<');
  const auto closes = std::count(line.begin(), line.end(), '>');
  // "<Speed>9600</Speed>" has two of each bracket and a "</", so it is an ATTRIBUTE; "<Node>" has
  // one of each and falls through.
  if (opens == 2 && closes == 2 && line.find("</") != String::npos) return xltATTRIBUTE;
  if (StartsWith(line, "</")) return xltNODE_CLOSE;
  return xltNODE_OPEN;
}

String strTrimXMLLine(const String& line) {
  // Only spaces and tabs are removed; carriage returns stay.
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t begin = 0;
  std::size_t end = line.size();
  while (begin < end && blank(line[begin])) ++begin;
  while (end > begin && blank(line[end - 1])) --end;
  return line.substr(begin, end - begin);
}

String strGetXMLTagName(const String& line) {
  std::size_t begin = 0;
  std::size_t end = line.size();
  if (StartsWith(line, "</"))
    begin = 2;
  else if (StartsWith(line, "<"))
    begin = 1;
  // The trailing part is taken from what is left, so "</>" gives an empty name.
  const String rest = line.substr(begin);
  end = rest.size();
  // "/>" is tested before ">", so "<NAME/>" loses both characters.
  if (rest.ends_with("/>"))
    end -= 2;
  else if (rest.ends_with(">"))
    end -= 1;
  return rest.substr(0, end);
}

void vGetXMLAttribute(const String& line, String& name, String& value) {
  name.clear();
  value.clear();
  const std::size_t open = line.find('<');
  if (open == String::npos) return;
  const std::size_t close = line.find('>', open + 1);
  if (close == String::npos) {
    name = line.substr(open + 1);
    return;
  }
  name = line.substr(open + 1, close - open - 1);
  const std::size_t next = line.find('<', close + 1);
  // For "<A>5</A>", open is 0, close is 2, name is "A", next is 4 and the value is "5".
  value = next == String::npos ? line.substr(close + 1) : line.substr(close + 1, next - close - 1);
}
