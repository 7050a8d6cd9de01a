#pragma once
// Classification and pieces of one line of the line-oriented XML dialect: every element with
// children stands on lines of its own, every leaf element is one line. No escaping.
#include "base/VelorTypes.h"

enum TdXMLLineType {
  xltNODE_OPEN = 0,
  xltNODE_CLOSE = 1,
  xltATTRIBUTE = 2,
  xltCOMMENT = 3,
  xltTEXT = 4,
  xltUNKNOWN = 5,
};

/// "NODE OPEN", "NODE_CLOSE", "ATTRIBUTE", "COMMENT", "TEXT" or "UNKNOWN" (any other value).
String strGetXMLLineTypeText(TdXMLLineType type);

/// Type of a trimmed line. A line that starts with "<", ends with ">" and holds no "<?" is a
/// COMMENT ("<!--" ... "-->"), an ATTRIBUTE (exactly two "<", two ">" and a "</"), a
/// NODE_CLOSE (starts with "</") or a NODE OPEN; any other line is TEXT (declarations,
/// text content, lines of a comment spread over several lines). UNKNOWN is never returned.
TdXMLLineType tdGetXMLLineType(const String& line);

/// The line without leading and trailing blanks and tabs.
String strTrimXMLLine(const String& line);

/// Name of an open or close line: without a leading "</" (else "<") and a trailing "/>"
/// (else ">"); so <NAME>, </NAME> and <NAME/> all give NAME.
String strGetXMLTagName(const String& line);

/// Name and value of an attribute line <NAME>value</NAME>: the name is the text between the
/// first "<" and the first ">" after it, the value the text between that ">" and the next
/// "<" (up to the end of the line when there is none). The closing tag is not compared.
void vGetXMLAttribute(const String& line, String& name, String& value);
