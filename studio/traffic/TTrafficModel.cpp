/*
 * Turns tapped frames into the traffic page's table rows and filters them. vAppend decodes each
 * frame of a batch once, through tdMakeRow with one TPacketDecoder, drops the oldest rows so at
 * most kMaxRows stay, and counts dropped and CRC-failed frames until vClear. data, headerData and
 * strGetCaptureLine only read the stored rows, so a repaint never decodes again. Times are
 * relative to the first frame appended after construction or vClear. TTrafficFilterProxy compares
 * each row's stored command and NMS ID with its two keys and rebuilds its mapping only when a key
 * changes.
 */
#include "studio/traffic/TTrafficModel.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>

#include "base/TValueString.h"
#include "base/VelorBase.h"
#include "protocol/TPacketDecoder.h"
#include "protocol/TPacketDefinitionSet.h"
#include "studio/core/TStudioPacketDefinitions.h"

namespace {

QString Q(const String& text) { return QString::fromStdString(text); }

// Bytes as upper-case two-digit hex separated by spaces: {0x05} gives "05" and {0x0A, 0xFF} gives
// "0A FF". An empty string gives an empty text.
QString strHex(const String& bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()) * 3);
  for (const char c : bytes) {
    if (!text.isEmpty()) text += ' ';
    text += QString::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0').toUpper();
  }
  return text;
}

/// The payload's leaves as "Name=value", in line order.
void vAddLeaves(const std::vector<TDecodedField>& fields, QStringList& parts) {
  for (const TDecodedField& field : fields) {
    // A field with children is a group: only its leaves are listed, depth first, in the decoder's
    // order.
    if (!field.Children.empty())
      vAddLeaves(field.Children, parts);
    else
      parts << Q(field.strName) + '=' + Q(field.strGetValueText());
  }
}

/// The frame definition every frame is decoded with.
constexpr const char* kFrameDefinition = "NmsFrame";

TdTrafficRow tdMakeRow(const TPacketDecoder& decoder, const TdTappedFrame& frame) {
  TdTrafficRow row;
  row.tpTime = frame.tpTime;
  row.bTx = frame.tdDirection == TdFrameDirection::fdTX;
  row.bCrcOk = frame.bCrcOk;
  row.strBytes = frame.strBytes;
  const TPacketDecodeResult decoded = decoder.Decode(kFrameDefinition, frame.strBytes);
  // An unrecognized command value has no choice name, so its value text is shown in its place.
  if (const TDecodedField* command = decoded.pFind("Packet.Command"))
    row.strCommand = command->bUnknownChoice ? Q(command->strGetValueText()) : Q(command->strChoice);
  if (const TDecodedField* id = decoded.pFind("Packet.Payload.NmsID")) row.strNmsId = Q(id->strGetValueText());
  QStringList parts;
  if (const TDecodedField* payload = decoded.pFind("Packet.Payload")) {
    // A payload without sub-fields is shown as its whole value text.
    if (payload->Children.empty())
      parts << Q(payload->strGetValueText());
    else
      vAddLeaves(payload->Children, parts);
  }
  if (!frame.bCrcOk) parts << QCoreApplication::translate("TTrafficModel", "CRC error");
  // A failed CRC is said once; any other failure says where the bytes stop fitting.
  if (!decoded.bOk() && !(decoded.tdFailure == TdDecodeFailure::CRC_MISMATCH && !frame.bCrcOk))
    parts << QCoreApplication::translate("TTrafficModel", "decode failed: %1").arg(Q(decoded.strGetFailureText()));
  row.strSummary = parts.join(' ');
  return row;
}

}  // namespace

TPacketDecodeResult tdDecodeFrame(const TPacketDefinitionSet& definitions, const String& bytes) {
  return TPacketDecoder(definitions).Decode(kFrameDefinition, bytes);
}

TTrafficModel::TTrafficModel(const TStudioPacketSet& definitions, QObject* parent)
    : QAbstractTableModel(parent), _definitions(definitions) {}

void TTrafficModel::vAppend(const std::vector<TdTappedFrame>& frames) {
  if (frames.empty()) return;
  // The first frame after construction or vClear sets the time origin for every row's time text.
  if (!_started) {
    _start = frames.front().tpTime;
    _started = true;
  }
  // Only the newest kMaxRows of the batch can stay.
  const std::size_t skip = frames.size() > kMaxRows ? frames.size() - kMaxRows : 0;
  // Example: a batch of 25 000 frames skips its first 5 000 and keeps 20 000. With 100 rows held,
  // overflow below is 100, so all 100 old rows go.
  _dropped += skip;
  const std::size_t incoming = frames.size() - skip;
  const std::size_t overflow = _rows.size() + incoming > kMaxRows ? _rows.size() + incoming - kMaxRows : 0;
  // Old rows are removed and announced before `first` is taken, so the insertion indices count
  // only the rows that remain.
  if (overflow > 0) {
    beginRemoveRows(QModelIndex(), 0, static_cast<int>(overflow) - 1);
    _rows.erase(_rows.begin(), _rows.begin() + static_cast<std::ptrdiff_t>(overflow));
    endRemoveRows();
    _dropped += overflow;
  }
  const int first = static_cast<int>(_rows.size());
  // The definitions are looked up once a batch, not once a frame.
  const TPacketDecoder decoder(_definitions.Set());
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(incoming) - 1);
  // Only kept frames add to the CRC error count; frames skipped from an oversized batch do not.
  for (std::size_t i = skip; i < frames.size(); ++i) {
    _rows.push_back(tdMakeRow(decoder, frames[i]));
    if (!frames[i].bCrcOk) ++_crc_errors;
  }
  endInsertRows();
}

// Clears the time origin and both counters too, so the next batch's times start at zero.
void TTrafficModel::vClear() {
  beginResetModel();
  _rows.clear();
  _started = false;
  _dropped = 0;
  _crc_errors = 0;
  endResetModel();
}

QString TTrafficModel::strGetTimeText(const TdTrafficRow& row) const {
  // Example: a frame 12 345 678 µs after the first shows as "12.346".
  const auto since = std::chrono::duration_cast<std::chrono::microseconds>(row.tpTime - _start).count();
  return QString::number(static_cast<double>(since) / 1e6, 'f', 3);
}

QString TTrafficModel::strGetCaptureLine(int row) const {
  const TdTrafficRow& r = rGetRow(row);
  // Tab-separated fields: time, direction, hex bytes, then the command, with the NMS ID and
  // summary added only when present.
  QString line = strGetTimeText(r) + '\t' + (r.bTx ? "TX" : "RX") + '\t' + strHex(r.strBytes) + '\t' + r.strCommand;
  if (!r.strNmsId.isEmpty()) line += ' ' + r.strNmsId;
  if (!r.strSummary.isEmpty()) line += ' ' + r.strSummary;
  return line;
}

int TTrafficModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent has no rows.
  return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

int TTrafficModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : colCOUNT; }

QVariant TTrafficModel::data(const QModelIndex& index, int role) const {
  // Rows that failed their CRC get colors and a tooltip in every column; only the display role
  // depends on the column.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TdTrafficRow& row = rGetRow(index.row());
  if (role == Qt::ForegroundRole && !row.bCrcOk) return QBrush(QColor(0xB0, 0x00, 0x20));
  if (role == Qt::BackgroundRole && !row.bCrcOk) return QBrush(QColor(0xFF, 0xE4, 0xE4));
  if (role == Qt::TextAlignmentRole && (index.column() == colTIME || index.column() == colLENGTH))
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (role == Qt::ToolTipRole && !row.bCrcOk) return tr("This frame failed its CRC");
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case colTIME:
      return strGetTimeText(row);
    case colDIRECTION:
      return row.bTx ? QStringLiteral("TX") : QStringLiteral("RX");
    case colLENGTH:
      return static_cast<qulonglong>(row.strBytes.size());
    case colCOMMAND:
      return row.strCommand;
    case colNMSID:
      return row.strNmsId;
    case colSUMMARY:
      return row.strSummary;
    default:
      break;
  }
  return {};
}

QVariant TTrafficModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case colTIME:
      return tr("Time (s)");
    case colDIRECTION:
      return tr("Dir");
    case colLENGTH:
      return tr("Length");
    case colCOMMAND:
      return tr("Command");
    case colNMSID:
      return tr("NMS ID");
    case colSUMMARY:
      return tr("Fields");
    default:
      break;
  }
  return {};
}

void TTrafficFilterProxy::vRefilter() {
  // A whole new mapping in one layout change: filtering the rows in place would announce
  // every run of removed rows on its own (10 000 of them for every other frame).
  invalidate();
}

// An unchanged key returns early, so the proxy is not invalidated for nothing.
void TTrafficFilterProxy::vSetCommand(const QString& command) {
  if (command == _command) return;
  _command = command;
  vRefilter();
}

void TTrafficFilterProxy::vSetNmsId(const QString& id) {
  // Blank input clears the filter; anything else is turned into the normalized key that the
  // decoder writes in rows.
  const QString key = id.trimmed().isEmpty() ? QString() : Q(strNmsIdKey(id.trimmed().toStdString()));
  if (key == _nms_id_key) return;
  _nms_id_key = key;
  vRefilter();
}

bool TTrafficFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
  // The static cast requires the source model to be a TTrafficModel. sourceParent is unused
  // because the table is flat.
  const auto* model = static_cast<const TTrafficModel*>(sourceModel());
  const TdTrafficRow& row = model->rGetRow(sourceRow);
  if (!_command.isEmpty() && row.strCommand != _command) return false;
  // The decoder writes an ID in its normal form: a plain comparison does.
  if (!_nms_id_key.isEmpty() && row.strNmsId != _nms_id_key) return false;
  return true;
}
