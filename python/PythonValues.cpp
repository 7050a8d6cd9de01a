#include "python/PythonValues.h"

#include <cstdint>

#include "nms/values/NmsValueText.h"
#include "nms/values/NmsValueTypes.h"
#include "nms/values/TNmsValue.h"

namespace py = pybind11;

namespace {

/// The bytes as an unsigned big-endian number of any length (UINT64 has no fixed size).
py::object objUnsigned(const String& raw) {
  py::object number = py::int_(0);
  for (const char c : raw) number = number.attr("__lshift__")(8).attr("__or__")(static_cast<unsigned char>(c));
  return number;
}

/// A string value's text: UTF-8 where it is, otherwise each byte as its Latin-1 character,
/// so that no byte is lost and encode("latin-1") gives the device's bytes back.
py::object objText(const String& raw) {
  PyObject* text = PyUnicode_DecodeUTF8(raw.data(), static_cast<Py_ssize_t>(raw.size()), "strict");
  if (!text) {
    PyErr_Clear();
    text = PyUnicode_DecodeLatin1(raw.data(), static_cast<Py_ssize_t>(raw.size()), nullptr);
  }
  if (!text) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(text);
}

}  // namespace

py::object objGetPythonValue(const TNmsValue& value) {
  const Uint32 type = value.u32GetValueType();
  if (bIsArrayType(type)) {
    py::list elements;
    for (const TValueString& element : value.GetArrayItems()) elements.append(py::bytes(element.strGetString()));
    return elements;
  }
  const TValueString bytes = value.vstrGetValue();
  const String& raw = bytes.strGetString();
  const bool fits = !bytes.bIsEmpty() && strCheckValueSize(value, bytes).empty();
  if (type == nvtSTRING) return objText(raw);
  if (!fits) return py::bytes(raw);
  const Uint32 number = bytes.u32GetValue();
  switch (type) {
    case nvtUINT8:
    case nvtUINT16:
    case nvtUINT32:
      return py::int_(number);
    case nvtUINT64:
      return objUnsigned(raw);
    case nvtBOOLEAN:
      return py::bool_(number != 0);
    case nvtINT8:
      return py::int_(static_cast<std::int8_t>(number));
    case nvtINT16:
      return py::int_(static_cast<std::int16_t>(number));
    case nvtINT32:
      return py::int_(static_cast<std::int32_t>(number));
    default:
      return py::bytes(raw);
  }
}
