/*
 * Builds NMS GETVAL and SETVAL frames from form fields and sends them after a confirmation.
 * `bComposeFrame` turns `TdComposedFields` into named packet values, encodes them with the
 * "NmsFrame" definition, then decodes the result to cut out the inner "Packet" bytes, which are
 * what gets sent. The dialog rebuilds on every edit, keeping the last good frame and packet in
 * `_frame` and `_packet` and enabling Send only while a frame exists. Send first asks
 * `fnSendRefusal`, then opens a confirmation box. On Yes it emits `sendConfirmed` with the
 * confirmed bytes and steps the request ID.
 */
#include "studio/traffic/TTrafficComposer.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "base/TValueString.h"
#include "base/VelorBase.h"
#include "gui/TStatusLabel.h"
#include "nms/packets/NmsCommands.h"
#include "protocol/TPacketDecoder.h"
#include "protocol/TPacketEncoder.h"
#include "studio/core/StudioHelp.h"
#include "studio/core/TStudioPacketDefinitions.h"

namespace {

/// The SETVAL's DataLength counts the NMS ID and the value in one byte.
constexpr int kMaxValueBytes = 253;

// Puts a space between bytes and starts a new line every 16: 17 bytes give a full line of 16 and a
// second line of one.
QString strHexLines(const String& bytes) {
  QString text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += (i % 16 == 0) ? '\n' : ' ';
    text += QString::number(static_cast<unsigned char>(bytes[i]), 16).rightJustified(2, '0').toUpper();
  }
  return text;
}

/// "00 05", "0005" or "" as bytes; false when it is not whole hex bytes.
bool bParseHex(const QString& text, String& bytes) {
  QString digits = text;
  digits.remove(' ');
  // With the spaces removed, "00 05" and "0005" read the same; an odd digit count such as "005"
  // fails, and an empty text succeeds with no bytes.
  if (digits.size() % 2 != 0) return false;
  // `bytes` is cleared only after the length check, so an odd-length input leaves it as it was.
  bytes.clear();
  for (qsizetype i = 0; i < digits.size(); i += 2) {
    bool ok = false;
    const uint value = digits.mid(i, 2).toUInt(&ok, 16);
    if (!ok) return false;
    bytes += static_cast<char>(value);
  }
  return true;
}

}  // namespace

bool bComposeFrame(const TPacketDefinitionSet& definitions, const TdComposedFields& fields, String& frame,
                   String& packet, QString& error) {
  const String id_text = fields.strNmsId.trimmed().toStdString();
  // A result of 0 means the text is not an NMS ID.
  const Uint16 id = u16GetNmsIdOrZero(id_text);
  if (id == 0) {
    error = QCoreApplication::translate("TTrafficComposer", "\"%1\" is no NMS ID (group.item, such as 2.1)")
                .arg(fields.strNmsId.trimmed());
    return false;
  }
  TPacketValues values;
  values["Start"] = TPacketValue::Number(0x02);
  values["Packet.FType"] = TPacketValue::Number(0);
  values["Packet.ReqID"] = TPacketValue::Number(fields.u16RequestId & 0xFFFFu);
  // The sub-unit fills the top 4 bits and the address the low 12: sub-unit 2 with address 0x123
  // gives 0x2123. Larger inputs are cut by the masks.
  values["Packet.DestAddr"] = TPacketValue::Number((fields.tdTarget.u8SubUnit & 0x0Fu) << 12 |
                                                   (fields.tdTarget.u16DestinationAddress & 0x0FFFu));
  values["Packet.SrcAddr"] = TPacketValue::Number(fields.tdTarget.u16SourceAddress & 0xFFFFu);
  values["Packet.TTL"] = TPacketValue::Number(0);
  values["Packet.Command"] = TPacketValue::Number(fields.bSetval ? kNmsSetval : kNmsGetval);
  values["Packet.Payload.NmsID"] = TPacketValue::Number(id);
  if (fields.bSetval) {
    String value;
    if (!bParseHex(fields.strValueHex, value)) {
      error = QCoreApplication::translate("TTrafficComposer", "The value is not hex bytes (such as 00 05)");
      return false;
    }
    // The value is limited to 253 bytes so that DataLength, at most 253 + 2 = 255, fits its one
    // byte.
    if (static_cast<int>(value.size()) > kMaxValueBytes) {
      error = QCoreApplication::translate("TTrafficComposer", "The value has %1 bytes; at most %2 fit")
                  .arg(value.size())
                  .arg(kMaxValueBytes);
      return false;
    }
    // DataLength counts the 2-byte NMS ID plus the value: a value of "00 05" gives 4.
    values["Packet.Payload.DataLength"] = TPacketValue::Number(static_cast<Uint32>(value.size() + 2));
    values["Packet.Payload.ValueData"] = TPacketValue::Bytes(value);
  }
  const TPacketDefinitionSet& set = definitions;
  String encode_error;
  if (!TPacketEncoder(set).bEncode("NmsFrame", values, frame, encode_error)) {
    error = QString::fromStdString(encode_error);
    return false;
  }
  // The port frames what it sends itself: it is given the packet inside the frame.
  const TPacketDecodeResult decoded = TPacketDecoder(set).Decode("NmsFrame", frame);
  const TDecodedField* inner = decoded.pFind("Packet");
  // The compose fails when decoding fails or the frame has no "Packet" field.
  if (!decoded.bOk() || !inner) {
    error = QString::fromStdString(decoded.strGetFailureText());
    return false;
  }
  packet = inner->strBytes;
  // The error is cleared on success, so the caller never sees text left from an earlier failure.
  error.clear();
  return true;
}

TTrafficComposer::TTrafficComposer(const TdComposedFields& preset, const TStudioPacketSet& definitions, QWidget* parent)
    : QDialog(parent), _definitions(definitions) {
  setObjectName("trafficComposer");
  setWindowTitle(tr("Compose a frame"));
  setProperty(kHelpTopicProperty, kHelpTopicTraffic);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  _command = new QComboBox(this);
  _command->setObjectName("composerCommand");
  _command->addItems({"GETVAL", "SETVAL"});
  form->addRow(tr("&Command:"), _command);
  _nms_id = new QLineEdit(this);
  _nms_id->setObjectName("composerNmsId");
  _nms_id->setPlaceholderText(tr("group.item, such as 2.1"));
  form->addRow(tr("&NMS ID:"), _nms_id);
  _value = new QLineEdit(this);
  _value->setObjectName("composerValue");
  _value->setPlaceholderText(tr("hex bytes, such as 00 05"));
  form->addRow(tr("&Value:"), _value);
  // The spin box ranges match the masks in `bComposeFrame`: 16 bits for source and request ID, 12
  // for the destination, 4 for the sub-unit.
  auto spin = [this](const char* name, int maximum) {
    auto* box = new QSpinBox(this);
    box->setObjectName(name);
    box->setRange(0, maximum);
    return box;
  };
  _source = spin("composerSource", 0xFFFF);
  form->addRow(tr("&Source address:"), _source);
  _destination = spin("composerDestination", 0x0FFF);
  form->addRow(tr("&Destination address:"), _destination);
  _sub_unit = spin("composerSubUnit", 0x0F);
  form->addRow(tr("S&ub-unit:"), _sub_unit);
  _request_id = spin("composerRequestId", 0xFFFF);
  form->addRow(tr("&Request ID:"), _request_id);
  layout->addLayout(form);
  layout->addWidget(new QLabel(tr("The frame as it goes on the line:"), this));
  _bytes = new QPlainTextEdit(this);
  _bytes->setObjectName("composerBytes");
  _bytes->setReadOnly(true);
  _bytes->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  _bytes->setMinimumHeight(90);
  layout->addWidget(_bytes);
  _status = new TStatusLabel(tr("Frame status"), "composerStatus", this);
  _status->setWordWrap(true);
  _status->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(_status);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  _send = buttons->addButton(tr("S&end…"), QDialogButtonBox::ActionRole);
  _send->setObjectName("composerSend");
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(_send, &QPushButton::clicked, this, &TTrafficComposer::vAskAndSend);

  // The preset is filled in before the change signals are connected, so it causes no rebuild per
  // field.
  vSetFields(preset);
  connect(_command, &QComboBox::currentIndexChanged, this, &TTrafficComposer::vRebuild);
  for (QLineEdit* edit : {_nms_id, _value}) connect(edit, &QLineEdit::textChanged, this, &TTrafficComposer::vRebuild);
  for (QSpinBox* box : {_source, _destination, _sub_unit, _request_id})
    connect(box, &QSpinBox::valueChanged, this, &TTrafficComposer::vRebuild);
  vRebuild();
}

TdComposedFields TTrafficComposer::tdGetFields() const {
  TdComposedFields fields;
  // Index 1 is SETVAL, matching the order of the items added to the box.
  fields.bSetval = _command->currentIndex() == 1;
  fields.strNmsId = _nms_id->text();
  fields.strValueHex = _value->text();
  fields.tdTarget.u16SourceAddress = static_cast<Uint16>(_source->value());
  fields.tdTarget.u16DestinationAddress = static_cast<Uint16>(_destination->value());
  fields.tdTarget.u8SubUnit = static_cast<Uint8>(_sub_unit->value());
  fields.u16RequestId = static_cast<unsigned>(_request_id->value());
  return fields;
}

void TTrafficComposer::vSetFields(const TdComposedFields& fields) {
  _command->setCurrentIndex(fields.bSetval ? 1 : 0);
  _nms_id->setText(fields.strNmsId);
  _value->setText(fields.strValueHex);
  _source->setValue(static_cast<int>(fields.tdTarget.u16SourceAddress));
  _destination->setValue(static_cast<int>(fields.tdTarget.u16DestinationAddress));
  _sub_unit->setValue(static_cast<int>(fields.tdTarget.u8SubUnit));
  _request_id->setValue(static_cast<int>(fields.u16RequestId));
  vRebuild();
}

void TTrafficComposer::vRebuild() {
  const TdComposedFields fields = tdGetFields();
  // The value only matters for a SETVAL, so it can be edited only then.
  _value->setEnabled(fields.bSetval);
  String frame;
  String packet;
  QString error;
  // On failure the old frame is dropped, so Send can never send bytes that no longer match the
  // form.
  if (bComposeFrame(_definitions.Set(), fields, frame, packet, error)) {
    _frame = frame;
    _packet = packet;
    _error.clear();
    _bytes->setPlainText(strHexLines(frame));
    vSetStatus(tr("%1 bytes").arg(frame.size()), false);
  } else {
    _frame.clear();
    _packet.clear();
    _error = error;
    _bytes->clear();
    vSetStatus(error, true);
  }
  // Send is enabled only while the form gives a valid frame.
  _send->setEnabled(!_frame.empty());
}

void TTrafficComposer::vSetStatus(const QString& text, bool error) {
  _status->vSetStatus(text);
  _status->setStyleSheet(error ? "color: #b00020;" : QString());
}

QString TTrafficComposer::strGetStatus() const { return _status->text(); }

void TTrafficComposer::vAskAndSend() {
  if (_frame.empty()) return;
  // The refusal is checked before any confirmation is shown.
  if (fnSendRefusal) {
    if (const QString refusal = fnSendRefusal(); !refusal.isEmpty()) {
      vSetStatus(tr("Not sent: %1").arg(refusal), true);
      return;
    }
  }
  // A second press while a confirmation is open does nothing.
  if (_confirm) return;
  const TdComposedFields fields = tdGetFields();
  _confirm = new QMessageBox(QMessageBox::Question, tr("Send the frame"),
                             tr("Send this %1 of %2 to address %3, sub-unit %4?")
                                 .arg(fields.bSetval ? "SETVAL" : "GETVAL", fields.strNmsId.trimmed())
                                 .arg(fields.tdTarget.u16DestinationAddress)
                                 .arg(fields.tdTarget.u8SubUnit),
                             QMessageBox::Yes | QMessageBox::No, this);
  _confirm->setObjectName("composerConfirm");
  _confirm->setInformativeText(strHexLines(_frame));
  // For a SETVAL the default button is No, so pressing Enter does not change a device.
  _confirm->setDefaultButton(fields.bSetval ? QMessageBox::No : QMessageBox::Yes);
  _confirm->setAttribute(Qt::WA_DeleteOnClose);
  // The lambda captures copies, so it sends the bytes shown in the box, whatever `_packet` holds
  // when the answer arrives.
  const String packet = _packet;
  const String frame = _frame;
  connect(_confirm, &QMessageBox::finished, this, [this, packet, frame](int answer) {
    if (answer != QMessageBox::Yes) {
      vSetStatus(tr("Not sent"), false);
      return;
    }
    vSetStatus(tr("Sending…"), false);
    emit sendConfirmed(packet, frame);
    // The next frame gets a request ID of its own.
    _request_id->setValue((_request_id->value() + 1) & 0xFFFF);
  });
  // `open()` returns at once; the answer arrives through `finished`, and the box then deletes
  // itself.
  _confirm->open();
}
