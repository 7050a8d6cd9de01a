#pragma once
// The serial-port component: the line settings of one COM port, opening and closing its
// device, framing what is sent, and the receive thread that cuts what arrives into
// packets. The owner's thread configures, opens and closes the port; worker threads may
// write, count, take and clear packets at any time.
//
// The port is the communicator's link (TPacketLink): its waits take deadlines on the steady
// clock.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "base/TComponent.h"
#include "base/TStringList.h"
#include "comm/CommPortTypes.h"
#include "comm/SerialDevice.h"
#include "comm/TCancelEvent.h"
#include "comm/TFrameTap.h"
#include "comm/TPacketLink.h"
#include "comm/TPacketThread.h"
#include "comm/TPortAddress.h"

class TXMLNode;

class TCommPort : public TComponent, public TPacketLink {
public:
  /// Longest time one WriteString may wait for room in the driver's output queue.
  static constexpr std::chrono::milliseconds kWriteLimit{10000};

  /// Every setting gets its default; the receive thread starts (it reads nothing until the
  /// port is open).
  explicit TCommPort(TComponent* owner = nullptr);
  /// Stops and joins the receive thread, then closes the port.
  ~TCommPort() override;

  // Handlers, each may be empty. Assign them before the port is opened: they are read by
  // the threads that use the port. Every call is skipped while events are disabled.
  std::function<void(TCommPort* sender)> OnAfterOpen;
  std::function<void(TCommPort* sender)> OnAfterClose;
  /// Called by WriteString (on the writing thread) with the framed bytes.
  std::function<void(const String& data)> OnBeforeSend;
  /// Called on the owner's thread, which must run CheckSynchronize to receive them.
  std::function<void(TCommPort* sender)> OnPacketReceived;
  std::function<void(TCommPort* sender)> OnDataReceived;

  // --- Lifecycle ---
  /// Opens the port's address ("COM<n>", a device path or a device server), applies the settings and starts
  /// receiving. Failures go through vError as described there; a device that cannot be
  /// opened is reported only with ExceptionErrors set, and leaves its errno in
  /// iGetOpenError. bGetConnected tells whether the port opened. A device server that
  /// does not confirm the settings leaves the port open with one warning (through
  /// ShowErrorMessage, never raised) that names what it did not confirm. An open of a
  /// network address that vCancelWaits ends fails with ECANCELED.
  void Open();
  /// Stops receiving, waits 250 ms, lowers DTR when it was raised under dtrEnable, closes
  /// the device. Does nothing on a closed port.
  void Close();
  bool bGetConnected() const { return bConnected.load(); }
  /// errno of the last Open that found no device to open (ENOENT, EACCES, EBUSY, ...); 0
  /// after an Open that got its device.
  int iGetOpenError() const { return _open_error.load(); }
  /// The device the last Open tried (the address resolved); empty before the first Open.
  String strGetDevicePath() const;
  /// Why the last Open of a network address failed, a sentence naming the server ("no
  /// connection to 10.0.0.5:4001 within 5 s"); empty after a success or for a local device.
  String strGetOpenReason() const;

  // --- Sending ---
  /// Frames `data` as the packet settings say, logs it as a "TX: " line and writes it (at
  /// most kWriteLimit; what is unwritten then is discarded). Does nothing while closed.
  /// NMS framing takes at most 65535 bytes; longer data is reported ("Data too long for
  /// one frame on ComPort <name>!") and not sent.
  void WriteString(const String& data);
  /// Sends one byte, unframed and unlogged; reports "Cannot write to ComPort <name>!".
  void WriteChar(unsigned char c);

  // --- Receiving ---
  /// Queued packets; 0 while the port is closed.
  Uint32 u32GetPacketCount() override;
  /// The queued packet at `index` (0 the oldest), removed when `remove`; empty when out of
  /// range. Works whether or not the port is open.
  String GetPacket(Uint32 index, bool remove);
  /// Returns true as soon as a packet is queued while the port is open; false after
  /// `timeout`, or at once when the line is lost or waits are cancelled. A timeout of 0
  /// checks once.
  bool bWaitForPacket(std::chrono::milliseconds timeout);
  /// Ends every wait for a packet now and later at once (an interrupted run must not sit
  /// out a time-out); what is queued can still be taken. An open of a network address
  /// that is under way (looking the name up, connecting, waiting for the server) ends at
  /// once too, and so does any later one.
  void vCancelWaits() override;
  /// Frames with a good CRC and frames that failed their CRC since the port was created.
  Uint32 u32GetGoodFrameCount() const;
  Uint32 u32GetCrcErrorCount() const override;
  /// Discards the waiting input, the frame being assembled and every queued packet.
  void ClearPacketBuffers();
  void ClearBuffers() { ClearPacketBuffers(); }
  /// Reads up to `count` waiting bytes (0: all) past the framing; possibly empty.
  String ReadString(Uint32 count);
  /// The frame being assembled (packet mode) or all raw data received so far (raw mode).
  String strGetReadBuffer() const;
  /// Bytes waiting in the driver's input queue; 0 while closed.
  Uint32 u32GetInputCount();
  /// Discard the driver's input or output queue; report "PurgeComm Error( RX )on ComPort
  /// <name>!" or "... TX ..." on failure. Nothing while closed.
  void FlushRx();
  void FlushTx();

  // --- The link of an NMS exchange (TPacketLink) ---
  /// WriteString.
  void vSendPacket(const String& packet) override { WriteString(packet); }
  /// bWaitForPacket up to `deadline` (a moment of the steady clock), with its reason.
  TdLinkWait tdWaitForPacket(TClock::TimePoint deadline) override;
  /// GetPacket(index, true).
  String strTakePacket(Uint32 index) override { return GetPacket(index, true); }
  /// ClearPacketBuffers.
  void vClearPackets() override { ClearPacketBuffers(); }
  /// bGetConnected.
  bool bIsConnected() const override { return bGetConnected(); }

  // --- Watching the frames ---
  /// Sets the listener of every frame sent (before its bytes go out) and received (good
  /// and CRC-failed), or clears it with an empty handler. Safe while the port runs; once a
  /// clearing call returns the old handler is not running and is not called again. The
  /// handler runs on the port's threads with the receive thread's lock held: it must be
  /// quick and must not call the port.
  void vSetFrameTap(TFrameTapHandler handler) { _tap.vSet(std::move(handler)); }
  /// `handler` (on the receive thread) hears of a line lost under the open port in place
  /// of the printed message; empty: the message again. Returns once no call of the previous
  /// handler is under way.
  void vSetLineLostHandler(TLineLostHandler handler) { _line_lost.vSet(std::move(handler)); }

  // --- Logs ---
  /// A copy of the traffic log: "TX: " and "RX: " lines, oldest first, at most 100.
  TStringList GetCommunicationBuffer() const;
  /// Return the bytes read from / written to the device since the last call, and forget them.
  String GetDebugReadBuffer();
  String GetDebugWriteBuffer();
  void ClearDebugBuffers();

  // --- Events ---
  void EnableEvents() { bEventsEnabled.store(true); }
  void DisableEvents() { bEventsEnabled.store(false); }
  bool bGetEventsEnabled() const { return bEventsEnabled.load(); }
  /// Run on the owner's thread by the receive thread; call the handler when it is
  /// assigned and events are enabled.
  void vDoPacketReceived();
  void vDoDataReceived();
  void ActivateEvent(TdCommEvent event);
  void DeactivateEvent(TdCommEvent event);
  void vSetEvents(TdCommEvents events);
  TdCommEvents tdGetEvents() const { return _events; }
  /// Hands the event mask to the device while connected (see the source for what that
  /// means here).
  void vSendEvents();

  // --- Settings ---
  /// While open and the value differs: close, store, reopen (OnAfterOpen/OnAfterClose
  /// stay quiet); otherwise store only.
  void vSetComPort(TdComPort port);
  void SetComPort(TdComPort port) { vSetComPort(port); }
  TdComPort tdGetComPort() const { return _com_port.load(); }
  /// Where the port is (see TPortAddress); vSetComPort sets the address COM<n> too. While
  /// open and the address differs: close, store, reopen, as vSetComPort does.
  void vSetPortAddress(const TPortAddress& address);
  TPortAddress GetPortAddress() const;
  /// Ignored unless the rate is in ValidBaudRates (brLAST never is); applied while open.
  void vSetBaudRate(TdBaudRate rate);
  void SetBaudRate(TdBaudRate rate) { vSetBaudRate(rate); }
  TdBaudRate tdGetBaudRate() const { return _baud_rate; }
  void vSetValidBaudRates(TdBaudRates rates) { _valid_baud_rates = rates; }
  TdBaudRates tdGetValidBaudRates() const { return _valid_baud_rates; }
  void vSetByteSize(TdByteSize size);
  TdByteSize tdGetByteSize() const { return _byte_size; }
  /// Also sets Parity to whether the scheme is other than pbNoParity.
  void vSetParityBits(TdParityBits parity);
  TdParityBits tdGetParityBits() const { return _parity_bits; }
  void vSetParity(bool parity);
  bool bGetParity() const { return _parity; }
  void vSetStopBits(TdStopBits stopBits);
  TdStopBits tdGetStopBits() const { return _stop_bits; }
  /// Rewrites RTSControl, OutCTSFlow and the XON/XOFF flags; see the source.
  void vSetFlowControl(TdFlowControl flow);
  TdFlowControl tdGetFlowControl() const { return _flow_control; }
  void vSetDTRControl(TdDTRControl control);
  TdDTRControl tdGetDTRControl() const { return _dtr_control; }
  void vSetRTSControl(TdRTSControl control);
  TdRTSControl tdGetRTSControl() const { return _rts_control; }
  /// Store; while open raise or lower the line at once.
  void vSetDTRLine(bool raised);
  bool bGetDTRLine() const { return _dtr_line; }
  void vSetRTSLine(bool raised);
  bool bGetRTSLine() const { return _rts_line; }
  void vSetBinary(bool binary);
  bool bGetBinary() const { return _binary; }
  void vSetNull(bool stripping);
  bool bGetNullStripping() const { return _null_stripping; }
  void vSetOutCTSFlow(bool flow);
  bool bGetOutCTSFlow() const { return _out_cts_flow; }
  void vSetOutDSRFlow(bool flow);
  bool bGetOutDSRFlow() const { return _out_dsr_flow; }
  bool bGetXonXoffOut() const { return _xon_xoff_out; }
  bool bGetXonXoffIn() const { return _xon_xoff_in; }
  void vSetXonChar(unsigned char c);
  unsigned char u8GetXonChar() const { return _xon_char; }
  void vSetXoffChar(unsigned char c);
  unsigned char u8GetXoffChar() const { return _xoff_char; }
  void vSetEventChar(unsigned char c);
  unsigned char u8GetEventChar() const { return _event_char; }
  void vSetErrorChar(unsigned char c);
  unsigned char u8GetErrorChar() const { return _error_char; }
  void vSetEofChar(unsigned char c);
  unsigned char u8GetEofChar() const { return _eof_char; }
  /// Driver queue sizes: kept, the kernel sizes its own queues.
  void vSetRxSize(unsigned size) { _rx_size = size; }
  unsigned uGetRxSize() const { return _rx_size; }
  void vSetTxSize(unsigned size) { _tx_size = size; }
  unsigned uGetTxSize() const { return _tx_size; }

  /// Store; while open also ClearPacketBuffers.
  void vSetPacketMode(bool packetMode);
  /// Store only.
  void SetPacketMode(bool packetMode) {
    _packet_mode.store(packetMode);
    _thread->vFollowPacketMode();
  }
  bool bGetPacketMode() const { return _packet_mode.load(); }
  void vSetPacketModeType(TdPacketModeType type) {
    _packet_mode_type.store(type);
    _thread->vFollowPacketMode();
  }
  void SetPacketModeType(TdPacketModeType type) { vSetPacketModeType(type); }
  TdPacketModeType tdGetPacketModeType() const { return _packet_mode_type.load(); }
  void vSetPacketStartChar(char c) { _packet_start_char.store(c); }
  char cGetPacketStartChar() const { return _packet_start_char.load(); }
  void vSetPacketEndChar(char c) { _packet_end_char.store(c); }
  char cGetPacketEndChar() const { return _packet_end_char.load(); }
  /// Largest NMS length field the receiver accepts.
  void SetMaxPacketLen(Uint16 length) { _max_packet_len.store(length); }
  Uint16 u16GetMaxPacketLen() const { return _max_packet_len.load(); }
  void vSetUseCRC(bool useCrc) { _use_crc.store(useCrc); }
  bool bGetUseCRC() const { return _use_crc.load(); }
  void vSetPacketSentData(bool frame) { _packet_sent_data.store(frame); }
  bool bGetPacketSentData() const { return _packet_sent_data.load(); }
  void vSetExceptionErrors(bool raise) { _exception_errors.store(raise); }
  bool bGetExceptionErrors() const { return _exception_errors.load(); }
  /// A set holding sdiALL stores the six items.
  void vSetSetupDialogItems(TdSetupDialogItems items);
  TdSetupDialogItems tdGetSetupDialogItems() const { return _setup_dialog_items; }
  /// Stored only; the port never uses it.
  void vSetProtocolComponent(TComponent* component) { _protocol_component = component; }
  TComponent* pGetProtocolComponent() const { return _protocol_component; }

  // --- Settings persistence and discovery (TCommPortSettings.cpp) ---
  /// Number of ports the availability set covers: COM1 to COM32.
  static constexpr unsigned kAvailabilityPorts = 32;
  /// Appends the attributes COM_PORT, BAUDRATE, RTS_CONTROL, DTR_CONTROL, BYTE_SIZE,
  /// STOP_BITS, FLOW_CONTROL, PARITY, PARITY_BITS (decimal numbers, in this order) to
  /// `node`; existing attributes are not replaced. Nothing for a null node.
  void GetSaveData(TXMLNode* node) const;
  /// Reads the nine attributes through TdLineSettings::bReadXml (a missing one, or one
  /// outside its range, takes its default: COM1, 9600, 0, 0, 8, 1 = one and a half stop
  /// bits, 0, 0, 0; a number that is no rate gives 9600; PORT, when the node has it, names
  /// the address) and applies them through the setters, so a different port number reopens
  /// an open port, FLOW_CONTROL decides RTSControl and PARITY_BITS decides Parity. Nothing
  /// for a null node.
  void SetSaveData(TXMLNode* node);
  /// Refreshes the availability set: bit n-1 is set when COM<n> (n = 1..32), resolved as
  /// Open resolves it, can be opened exclusively right now. Each probe opens a descriptor of
  /// its own and closes it at once; the port's own device is never touched, so an open port
  /// stays usable (and shows as unavailable, being held exclusively).
  void vMakePortAvailabilityCheck();
  /// The availability set of the last check.
  Uint32 u32GetAvailablePorts() const { return _available_ports.load(); }
  /// Refreshes the availability set, empties `list` and adds every available port in rising
  /// order: COM01 .. COM09, then COM10 .. COM32. Never raises.
  void GetAvailablePorts(TStringList* list);

  /// The one reporting path: raises Exception(text) when ExceptionErrors is set, otherwise
  /// shows the text (ShowErrorMessage) and returns.
  void vError(const String& text);

private:
  String strGetPortName() const;
  /// The framed bytes WriteString sends for `data`.
  String strFrameData(const String& data) const;
  TSerialSettings GetSerialSettings() const;
  /// Writes the settings to the device while connected; reports a refusal.
  void vSetDCB();
  /// Writes the settings to the device while connected; a refusal is ignored (setters).
  void vApplySettings();
  /// Lets the receive thread go of the device, then closes it.
  void vCloseDevice();
  void vCallHandler(const std::function<void(TCommPort*)>& handler);

  std::atomic<TdComPort> _com_port{cpCOM01};
  /// Read by writers for their messages, hence under its mutex.
  mutable std::mutex _address_mutex;
  TPortAddress _address;
  String _device_path;
  String _open_reason;
  std::atomic<int> _open_error{0};
  TdBaudRate _baud_rate = br9600;
  TdBaudRates _valid_baud_rates{br1200,  br2400,  br4800,  br9600,   br14400,  br19200,
                                br38400, br56000, br57600, br115200, br128000, br256000};
  TdByteSize _byte_size = bs8;
  TdParityBits _parity_bits = pbNoParity;
  bool _parity = false;
  TdStopBits _stop_bits = sbOne;
  TdFlowControl _flow_control = fcNone;
  TdDTRControl _dtr_control = dtrDisable;
  TdRTSControl _rts_control = rtsDisable;
  bool _dtr_line = false;
  bool _rts_line = false;
  bool _binary = true;
  bool _null_stripping = false;
  bool _out_cts_flow = false;
  bool _out_dsr_flow = false;
  bool _xon_xoff_out = false;
  bool _xon_xoff_in = false;
  unsigned char _xon_char = 17;
  unsigned char _xoff_char = 19;
  unsigned char _event_char = 0;
  unsigned char _error_char = 0;
  unsigned char _eof_char = 0;
  TdCommEvents _events;
  unsigned _rx_size = 512;
  unsigned _tx_size = 512;
  TdSetupDialogItems _setup_dialog_items;
  TComponent* _protocol_component = nullptr;

  // Read by the receive thread and by writers on other threads.
  std::atomic<bool> _packet_mode{false};
  std::atomic<TdPacketModeType> _packet_mode_type{pmtNORMAL};
  std::atomic<char> _packet_start_char{2};
  std::atomic<char> _packet_end_char{3};
  std::atomic<Uint16> _max_packet_len{100};
  std::atomic<bool> _use_crc{false};
  std::atomic<bool> _packet_sent_data{true};
  std::atomic<bool> _exception_errors{false};
  std::atomic<bool> bConnected{false};
  std::atomic<bool> bEventsEnabled{true};
  bool bReopening = false;

  /// Set by vCancelWaits; the network devices end their waits for the server on it.
  const std::shared_ptr<TCancelEvent> _cancel = std::make_shared<TCancelEvent>();
  /// The open device; writers and the owner's thread use it under _device_mutex, the
  /// receive thread through its own reference (see TPacketThread::vDetachDevice).
  mutable std::mutex _device_mutex;
  std::shared_ptr<TPortDevice> _device;

  /// Before the thread, which reports to it until it is joined.
  TFrameTap _tap;
  TLineLostNotice _line_lost;
  TdPacketThreadVars _ptv;
  std::unique_ptr<TPacketThread> _thread;
  std::atomic<Uint32> _available_ports{0};
};
