#pragma once
// Where the communicator gets the text of an NMS error code: the definition database
// offers it; nothing else of the database is needed here.
#include "base/VelorTypes.h"

class TNmsErrorTextSource {
public:
  virtual ~TNmsErrorTextSource() = default;
  /// The description of the error whose value is the decimal text of `code`, or
  /// "*Invalid Error Code*" when there is none.
  virtual String strGetErrorText(Uint16 code) const = 0;
};

inline constexpr const char* kNmsInvalidErrorCodeText = "*Invalid Error Code*";
