#pragma once
// A device's value as Python holds it, by the type its definition gives: the integer types
// as int (the INT types signed), BOOLEAN as bool, STRING as str, the arrays as a list of
// their elements' bytes, anything else (and bytes that do not fit their type) as bytes.
#include <pybind11/pybind11.h>

class TNmsValue;

pybind11::object objGetPythonValue(const TNmsValue& value);
