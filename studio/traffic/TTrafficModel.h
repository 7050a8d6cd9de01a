#pragma once
// The frames of the traffic page as a table: time since the capture began, direction,
// length, command, NMS ID and the payload's fields in a line. Each frame is decoded once,
// when it arrives, with the shipped "NmsFrame" definition; the list holds at most
// kMaxRows frames (the oldest go) and grows in batches, one insertion per batch. A filter
// proxy shows the frames of one command and one NMS ID.
#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <chrono>
#include <deque>
#include <vector>

#include "comm/TFrameTap.h"
#include "protocol/TPacketDecodeResult.h"
#include "protocol/TPacketDefinitionSet.h"

class TStudioPacketSet;

/// One frame of the list.
struct TdTrafficRow {
  std::chrono::steady_clock::time_point tpTime;
  bool bTx = false;
  bool bCrcOk = true;
  String strBytes;
  /// The command's name ("GETVAL", "unknown (0x99)"); empty when the frame does not decode
  /// that far.
  QString strCommand;
  /// group.item of GETVAL, SETVAL and VALUE; empty otherwise.
  QString strNmsId;
  /// The payload's fields ("NmsID=2.1 ValueData=00 05"), and why the decode failed.
  QString strSummary;
};

/// Decodes a frame as it went over the line with the "NmsFrame" definition of the studio's
/// packet definitions.
TPacketDecodeResult tdDecodeFrame(const TPacketDefinitionSet& definitions, const String& bytes);

class TTrafficModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum TdColumn { colTIME, colDIRECTION, colLENGTH, colCOMMAND, colNMSID, colSUMMARY, colCOUNT };
  static constexpr std::size_t kMaxRows = 20000;

  /// Decodes with `definitions` (the ones in use when a batch comes), which must outlive it.
  explicit TTrafficModel(const TStudioPacketSet& definitions, QObject* parent = nullptr);

  /// Appends a batch (one insertion) and drops the oldest beyond kMaxRows.
  void vAppend(const std::vector<TdTappedFrame>& frames);
  void vClear();

  const TdTrafficRow& rGetRow(int row) const { return _rows[static_cast<std::size_t>(row)]; }
  /// Seconds since the first frame after the last Clear, as the list shows it ("12.345").
  QString strGetTimeText(const TdTrafficRow& row) const;
  /// One line of a saved capture: time, direction, the bytes in hex, the decoded summary.
  QString strGetCaptureLine(int row) const;
  /// Frames dropped because the list was full, since the last Clear.
  std::uint64_t u64GetDropped() const { return _dropped; }
  void vAddDropped(std::uint64_t count) { _dropped += count; }
  std::uint64_t u64GetCrcErrors() const { return _crc_errors; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
  const TStudioPacketSet& _definitions;
  std::deque<TdTrafficRow> _rows;
  std::chrono::steady_clock::time_point _start;
  bool _started = false;
  std::uint64_t _dropped = 0;
  std::uint64_t _crc_errors = 0;
};

/// Shows the frames of one command and one NMS ID; an empty filter lets every frame through.
class TTrafficFilterProxy : public QSortFilterProxyModel {
  Q_OBJECT
public:
  explicit TTrafficFilterProxy(QObject* parent = nullptr) : QSortFilterProxyModel(parent) {}

  /// A command's name ("GETVAL"); empty: any.
  void vSetCommand(const QString& command);
  /// An NMS ID ("2.1", "02.0001" names it too); empty: any.
  void vSetNmsId(const QString& id);

protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
  void vRefilter();

  QString _command;
  QString _nms_id_key;
};
