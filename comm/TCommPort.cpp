#include "comm/TCommPort.h"

#include <cerrno>

#include "base/VelorBase.h"
#include "comm/PortConversions.h"
#include "comm/TTcpConnection.h"

TCommPort::TCommPort(TComponent* owner)
    : TComponent(owner), _ptv{_packet_mode_type, _max_packet_len, _packet_start_char, _packet_end_char,
                              _packet_mode,      bEventsEnabled,  bConnected,         _tap,
                              _line_lost} {
  vSetSetupDialogItems({sdiALL});
  _thread = std::make_unique<TPacketThread>(
      _ptv, [this] { vDoPacketReceived(); }, [this] { vDoDataReceived(); });
}

TCommPort::~TCommPort() {
  bEventsEnabled.store(false);
  // The thread goes first: once it is joined nothing reads the settings it was given or
  // calls back into this port.
  _thread.reset();
  Close();
}

String TCommPort::strGetPortName() const {
  std::lock_guard lock(_address_mutex);
  return _address.strGetName();
}

String TCommPort::strGetDevicePath() const {
  std::lock_guard lock(_address_mutex);
  return _device_path;
}

String TCommPort::strGetOpenReason() const {
  std::lock_guard lock(_address_mutex);
  return _open_reason;
}

TPortAddress TCommPort::GetPortAddress() const {
  std::lock_guard lock(_address_mutex);
  return _address;
}

void TCommPort::vError(const String& text) {
  if (_exception_errors.load()) throw Exception(text);
  try {
    ShowErrorMessage(text);
  } catch (...) {
  }
}

void TCommPort::vCallHandler(const std::function<void(TCommPort*)>& handler) {
  if (handler && bEventsEnabled.load()) handler(this);
}

// ---------------------------------------------------------------- lifecycle

void TCommPort::Open() {
  const String name = strGetPortName();
  if (bConnected.load()) {
    vError("ComPort " + name + " is already open!");
    return;
  }
  int error = 0;
  String path;
  String reason;
  std::shared_ptr<TPortDevice> device = pOpenPortDevice(GetPortAddress(), error, path, reason, _cancel);
  {
    std::lock_guard lock(_address_mutex);
    _device_path = path;
    _open_reason = device ? String() : reason;
  }
  _open_error.store(device ? 0 : error);
  if (!device) {
    if (_exception_errors.load())
      vError("ComPort [" + name + "] doesn't exist on this machine or is already in use by another software!");
    vCallHandler(OnAfterClose);
    return;
  }
  {
    std::lock_guard lock(_device_mutex);
    _device = device;
  }
  bConnected.store(true);
  try {
    // Opening re-applies the flow control, which rewrites RTSControl and OutCTSFlow, and
    // then the two modem lines.
    vSetFlowControl(_flow_control);
    vSetDTRLine(_dtr_line);
    vSetRTSLine(_rts_line);
    if (bConnected.load()) {
      FlushRx();
      FlushTx();
      // No read time-outs to set: the descriptor is non-blocking, so a read returns at
      // once with what is waiting, and writes are bounded by kWriteLimit.
    }
    // RxSize and TxSize are kept for the settings only: the kernel sizes its own queues.
    vSetEvents(_events);
    if (!bConnected.load()) return;

    TSerialSettings current;
    if (!device->bReadSettings(current)) {
      const String message = "GetCommState error on ComPort " + name + "!";
      bConnected.store(false);
      vCloseDevice();
      if (_exception_errors.load()) vError(message);
      return;
    }
    vSetDCB();
    vSendEvents();
    if (!bGetConnected()) return;
    if (GetPortAddress().bIsNetwork() && _cancel->bIsSet()) {
      // Ended while it waited for the server: the open did not happen.
      bConnected.store(false);
      vCloseDevice();
      {
        std::lock_guard lock(_address_mutex);
        const TPortAddress address = _address;
        _open_reason = "connecting to " +
                       TTcpConnection::strEndpoint(address.strGetHost(), address.strGetServerPort()) +
                       " was interrupted";
      }
      _open_error.store(ECANCELED);
      vCallHandler(OnAfterClose);
      return;
    }
    // The line runs, but maybe not as set: said once, and never as an error.
    if (const String warning = device->strGetSettingsWarning(); !warning.empty())
      ShowErrorMessage("WARNING: " + name + ": " + warning);
  } catch (...) {
    // A report raised on the way (ExceptionErrors) leaves the port open, as the report
    // says; it must then receive too.
    if (bConnected.load()) _thread->vAttachDevice(device, name);
    throw;
  }
  if (!bConnected.load()) return;
  try {
    _thread->vAttachDevice(device, name);
    bConnected.store(true);
    if (!bReopening) vCallHandler(OnAfterOpen);
  } catch (...) {
    const String message =
        "Error on " + name + ":\r\n\r\n" + strSystemErrorText(errno) + "'\r\n\r\n" + "Closing ComPort!! " + name + "!";
    bConnected.store(false);
    vCloseDevice();
    if (_exception_errors.load()) vError(message);
  }
}

void TCommPort::Close() {
  if (!bConnected.load()) return;
  // The receive thread reads nothing more once it sees this; the pause lets a device that
  // is still sending settle before the line goes down.
  bConnected.store(false);
  try {
    Sleep(250);
    if (_dtr_control == dtrEnable && _dtr_line) {
      std::lock_guard lock(_device_mutex);
      if (_device) _device->bSetDTR(false);
      _dtr_line = false;
    }
    vCloseDevice();
    if (!bReopening) vCallHandler(OnAfterClose);
  } catch (...) {
    vCloseDevice();
  }
}

void TCommPort::vCloseDevice() {
  if (_thread) _thread->vDetachDevice();
  std::shared_ptr<TPortDevice> device;
  {
    std::lock_guard lock(_device_mutex);
    device = std::move(_device);
  }
  // `device` is the last reference: the descriptor, and with it the lock, go here.
}

// ---------------------------------------------------------------- sending

String TCommPort::strFrameData(const String& data) const {
  if (_packet_mode.load() && _packet_sent_data.load()) {
    if (_packet_mode_type.load() == pmtVELOR_NMS) return strBuildNmsFrame(data, _packet_start_char.load());
    String frame;
    frame += _packet_start_char.load();
    frame += data;
    if (_use_crc.load()) frame += StringCrcText(data);
    frame += _packet_end_char.load();
    return frame;
  }
  return _use_crc.load() ? data + StringCrcText(data) : data;
}

void TCommPort::WriteString(const String& data) {
  if (!bConnected.load()) return;
  if (data.size() > 0xFFFF && _packet_mode.load() && _packet_sent_data.load() &&
      _packet_mode_type.load() == pmtVELOR_NMS) {
    // The length field has 16 bits: a longer frame would go out with a wrong length.
    vError("Data too long for one frame on ComPort " + strGetPortName() + "!");
    return;
  }
  const String frame = strFrameData(data);
  if (OnBeforeSend && bEventsEnabled.load()) OnBeforeSend(frame);
  _thread->vAddLogLine("TX: " + HexEscape(frame));
  // Told before the bytes go: its answer cannot reach the listener ahead of it.
  _tap.vReport(TdFrameDirection::fdTX, frame, true);
  {
    // The result is not examined: an answer that does not come is what the caller sees.
    std::lock_guard lock(_device_mutex);
    if (_device) (void)_device->bWrite(frame, kWriteLimit);
  }
  _thread->vAppendDebugWrite(frame);
}

void TCommPort::WriteChar(unsigned char c) {
  if (!bConnected.load()) return;
  bool written = false;
  {
    std::lock_guard lock(_device_mutex);
    written = _device && _device->bWrite(String(1, static_cast<char>(c)), kWriteLimit);
  }
  if (!written) vError("Cannot write to ComPort " + strGetPortName() + "!");
}

// ---------------------------------------------------------------- receiving

Uint32 TCommPort::u32GetPacketCount() { return bConnected.load() ? _thread->u32GetPacketCount() : 0; }

String TCommPort::GetPacket(Uint32 index, bool remove) { return _thread->strGetPacket(index, remove); }

bool TCommPort::bWaitForPacket(std::chrono::milliseconds timeout) { return _thread->bWaitForPacket(timeout); }

TdLinkWait TCommPort::tdWaitForPacket(TClock::TimePoint deadline) { return _thread->tdWaitForPacketUntil(deadline); }

void TCommPort::vCancelWaits() {
  _cancel->vSet();
  _thread->vCancelWaits();
}

Uint32 TCommPort::u32GetGoodFrameCount() const { return _thread->u32GetGoodFrameCount(); }

Uint32 TCommPort::u32GetCrcErrorCount() const { return _thread->u32GetCrcErrorCount(); }

void TCommPort::ClearPacketBuffers() { _thread->vClearBuffers(); }

String TCommPort::ReadString(Uint32 count) { return _thread->strReadBytes(count); }

String TCommPort::strGetReadBuffer() const { return _thread->strGetPacketBuffer(); }

Uint32 TCommPort::u32GetInputCount() { return bConnected.load() ? _thread->u32GetBytesInQueue() : 0; }

void TCommPort::FlushRx() {
  if (!bConnected.load()) return;
  bool flushed = false;
  {
    std::lock_guard lock(_device_mutex);
    flushed = _device && _device->bFlushInput();
  }
  if (!flushed) vError("PurgeComm Error( RX )on ComPort " + strGetPortName() + "!");
}

void TCommPort::FlushTx() {
  if (!bConnected.load()) return;
  bool flushed = false;
  {
    std::lock_guard lock(_device_mutex);
    flushed = _device && _device->bFlushOutput();
  }
  if (!flushed) vError("PurgeComm Error( TX )on ComPort " + strGetPortName() + "!");
}

// ---------------------------------------------------------------- logs

TStringList TCommPort::GetCommunicationBuffer() const { return _thread->GetCommunicationBuffer(); }

String TCommPort::GetDebugReadBuffer() { return _thread->strTakeDebugReadBuffer(); }

String TCommPort::GetDebugWriteBuffer() { return _thread->strTakeDebugWriteBuffer(); }

void TCommPort::ClearDebugBuffers() { _thread->vClearDebugBuffers(); }

// ---------------------------------------------------------------- events

void TCommPort::vDoPacketReceived() { vCallHandler(OnPacketReceived); }

void TCommPort::vDoDataReceived() { vCallHandler(OnDataReceived); }

void TCommPort::ActivateEvent(TdCommEvent event) {
  _events.Include(event);
  vSendEvents();
}

void TCommPort::DeactivateEvent(TdCommEvent event) {
  _events.Exclude(event);
  vSendEvents();
}

void TCommPort::vSetEvents(TdCommEvents events) {
  _events = events;
  vSendEvents();
}

void TCommPort::vSendEvents() {
  // A Linux terminal has no event mask to hand over: the receive thread waits on the
  // descriptor itself and no handler is raised for device events. The mask
  // (u16GetCommEventMask) is kept with the settings, so nothing here can fail.
}

// ---------------------------------------------------------------- settings

TSerialSettings TCommPort::GetSerialSettings() const {
  TSerialSettings settings;
  settings.u32BaudRate = u32GetBaudRateValue(_baud_rate);
  // bs4 has no Linux form: 4 data bits are refused like any rate the driver cannot do.
  settings.u8DataBits = u8GetByteSizeValue(_byte_size);
  settings.tdParityBits = _parity_bits;
  settings.bParityCheck = _parity;
  settings.tdStopBits = _stop_bits;
  settings.bHardwareFlow = _out_cts_flow || _rts_control == rtsHandshake;
  settings.bXonXoffOut = _xon_xoff_out;
  settings.bXonXoffIn = _xon_xoff_in;
  settings.cXonChar = static_cast<char>(_xon_char);
  settings.cXoffChar = static_cast<char>(_xoff_char);
  return settings;
}

void TCommPort::vSetDCB() {
  if (!bConnected.load()) return;
  bool applied = false;
  {
    std::lock_guard lock(_device_mutex);
    applied = _device && _device->bApplySettings(GetSerialSettings());
  }
  // A wait for the server that an interruption ended is no refusal of the settings.
  if (!applied && !_cancel->bIsSet()) vError("SetCommState error on ComPort " + strGetPortName() + "!");
}

void TCommPort::vApplySettings() {
  if (!bConnected.load()) return;
  std::lock_guard lock(_device_mutex);
  if (_device) (void)_device->bApplySettings(GetSerialSettings());
}

void TCommPort::vSetComPort(TdComPort port) {
  _com_port.store(port);
  vSetPortAddress(TPortAddress::FromNumber(static_cast<unsigned>(port) + 1));
}

void TCommPort::vSetPortAddress(const TPortAddress& address) {
  auto store = [&] {
    std::lock_guard lock(_address_mutex);
    _address = address;
  };
  if (!bConnected.load() || address == GetPortAddress()) {
    store();
    return;
  }
  struct TReopening {
    bool& flag;
    explicit TReopening(bool& f) : flag(f) { flag = true; }
    ~TReopening() { flag = false; }
  } reopening(bReopening);
  Close();
  store();
  Open();
}

void TCommPort::vSetBaudRate(TdBaudRate rate) {
  if (rate == brLAST || !_valid_baud_rates.Contains(rate)) return;
  _baud_rate = rate;
  vApplySettings();
}

void TCommPort::vSetByteSize(TdByteSize size) {
  _byte_size = size;
  vApplySettings();
}

void TCommPort::vSetParityBits(TdParityBits parity) {
  _parity_bits = parity;
  _parity = parity != pbNoParity;
  vApplySettings();
}

void TCommPort::vSetParity(bool parity) {
  _parity = parity;
  vApplySettings();
}

void TCommPort::vSetStopBits(TdStopBits stopBits) {
  _stop_bits = stopBits;
  vApplySettings();
}

void TCommPort::vSetFlowControl(TdFlowControl flow) {
  _flow_control = flow;
  _rts_control = rtsDisable;
  _out_cts_flow = false;
  _xon_xoff_out = false;
  _xon_xoff_in = false;
  if (flow == fcHardware) {
    _rts_control = rtsHandshake;
    _out_cts_flow = true;
  } else if (flow == fcSoftware) {
    // The XON/XOFF flags are carried to the driver (IXON, IXOFF), so software flow
    // control really switches on.
    _xon_xoff_out = true;
    _xon_xoff_in = true;
  } else {
    _flow_control = fcNone;
  }
  vSetDCB();
}

void TCommPort::vSetDTRControl(TdDTRControl control) {
  _dtr_control = control;
  vApplySettings();
}

void TCommPort::vSetRTSControl(TdRTSControl control) {
  _rts_control = control;
  vApplySettings();
}

void TCommPort::vSetDTRLine(bool raised) {
  _dtr_line = raised;
  if (!bConnected.load()) return;
  std::lock_guard lock(_device_mutex);
  if (_device) (void)_device->bSetDTR(raised);
}

void TCommPort::vSetRTSLine(bool raised) {
  _rts_line = raised;
  if (!bConnected.load()) return;
  std::lock_guard lock(_device_mutex);
  if (_device) (void)_device->bSetRTS(raised);
}

void TCommPort::vSetBinary(bool binary) {
  _binary = binary;
  vApplySettings();
}

void TCommPort::vSetNull(bool stripping) {
  _null_stripping = stripping;
  vApplySettings();
}

void TCommPort::vSetOutCTSFlow(bool flow) {
  _out_cts_flow = flow;
  vApplySettings();
}

void TCommPort::vSetOutDSRFlow(bool flow) {
  _out_dsr_flow = flow;
  vApplySettings();
}

void TCommPort::vSetXonChar(unsigned char c) {
  _xon_char = c;
  vApplySettings();
}

void TCommPort::vSetXoffChar(unsigned char c) {
  _xoff_char = c;
  vApplySettings();
}

void TCommPort::vSetEventChar(unsigned char c) {
  _event_char = c;
  vApplySettings();
}

void TCommPort::vSetErrorChar(unsigned char c) {
  _error_char = c;
  vApplySettings();
}

void TCommPort::vSetEofChar(unsigned char c) {
  _eof_char = c;
  vApplySettings();
}

void TCommPort::vSetPacketMode(bool packetMode) {
  SetPacketMode(packetMode);
  if (bConnected.load()) ClearPacketBuffers();
}

void TCommPort::vSetSetupDialogItems(TdSetupDialogItems items) {
  if (items.Contains(sdiALL))
    items = {sdiCOMPORT, sdiBAUDRATE, sdiBYTESIZE, sdiSTOPBITS, sdiPARITYBITS, sdiFLOWCONTROL};
  _setup_dialog_items = items;
}
