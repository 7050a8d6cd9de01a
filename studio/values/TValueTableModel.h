#pragma once
// The device's values as a tree for a view: groups of the NMS id (2 for 2.17), their values,
// and the elements of arrays. Each value shows its id, its description, what its definition
// lets it hold, the value here (as edited, or the device's), the device's value and a state.
// The model owns copies of the values it shows: the line thread's list is never touched
// from here, and every change of the device comes in as a snapshot.
#include <QAbstractItemModel>
#include <QString>
#include <map>
#include <memory>
#include <vector>

#include "nms/values/NmsValueEntry.h"
#include "nms/values/TNmsValue.h"
#include "studio/core/TStudioValueTasks.h"

class TVelorNmsBase;

class TValueTableModel : public QAbstractItemModel {
  Q_OBJECT
public:
  enum TdColumn { colID, colDESCRIPTION, colTYPE, colVALUE, colDEVICE, colSTATE, colCOUNT };

  enum class TdState {
    stNOT_READ,      ///< defined, not read from the device (yet)
    stUNCHANGED,     ///< read, the value here is the device's
    stCHANGED,       ///< changed here, not written
    stWRITTEN,       ///< written, and read back as written
    stFAILED,        ///< not written: the device's refusal or why it was not reached
    stNOT_READABLE,  ///< the device does not let it be read
    stNOT_WRITABLE,  ///< read; the device does not let it be written
    stREFUSED,       ///< an entry its type refuses (never sent); the value is as before
  };

  // Roles for the editor and the filter (on the value column and on any column).
  static constexpr int kEntryKindRole = Qt::UserRole + 1;   ///< int(TdValueEntryKind)
  static constexpr int kChoicesRole = Qt::UserRole + 2;     ///< QStringList
  static constexpr int kMinimumRole = Qt::UserRole + 3;     ///< qlonglong
  static constexpr int kMaximumRole = Qt::UserRole + 4;     ///< qlonglong
  static constexpr int kMaxLengthRole = Qt::UserRole + 5;   ///< int (texts and bytes)
  static constexpr int kSortRole = Qt::UserRole + 6;        ///< ids as numbers
  static constexpr int kGroupRole = Qt::UserRole + 7;       ///< int: the id's group
  static constexpr int kFilterTextRole = Qt::UserRole + 8;  ///< id and description

  explicit TValueTableModel(QObject* parent = nullptr);
  ~TValueTableModel() override;

  /// Shows every definition of `definitions`, not read (the values of a read replace them).
  void vSetDefinitions(const TVelorNmsBase& definitions);
  /// Shows the values the device was read to hold (a whole read: the table is rebuilt and
  /// changes made here are dropped).
  void vSetDeviceValues(const std::vector<TdDeviceValue>& values);
  /// Marks what a write did, with the values read back.
  void vApplyWrite(const std::vector<TdValueWriteOutcome>& outcomes, const std::vector<TdDeviceValue>& read_back);

  /// The changes made here, in the table's order, arrays whole.
  std::vector<TdValueChange> Changes() const;
  int i32ChangedCount() const;
  int i32ValueCount() const { return static_cast<int>(_values.size()); }
  /// The groups, in order.
  std::vector<int> Groups() const;

  /// The row of a value by its id text; an invalid index when there is none.
  QModelIndex indexOfId(const QString& id, int column = colID) const;

  // QAbstractItemModel
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
  struct TdRow {
    std::unique_ptr<TNmsValue> pValue;  ///< the definition's copy, for texts and entries
    bool bDefined = true;
    /// The id as a number (0 for a text that names none), for order and group.
    Uint16 u16Id = 0;
    int i32Group = 0;
    int i32RowInGroup = 0;
    bool bRead = false;
    TValueString vstrDevice;
    bool bItemsKnown = false;
    std::vector<TValueString> DeviceItems;
    bool bEdited = false;
    TValueString vstrEdited;
    std::vector<TValueString> EditedItems;
    TdState tdState = TdState::stNOT_READ;
    QString strReason;
    TdValueEntry tdEntry;
  };
  struct TdGroup {
    int i32Number = 0;
    std::vector<int> Rows;  ///< indices into _values
  };

  void vRebuildGroups();
  void vSetRowState(TdRow& row);
  void vRowChanged(int value);
  bool bIsArray(const TdRow& row) const;
  const std::vector<TValueString>& ItemsHere(const TdRow& row) const;
  QString strValueText(const TdRow& row, const TValueString& bytes) const;
  QString strTypeText(const TdRow& row) const;
  QString strStateText(const TdRow& row) const;
  QVariant ValueData(const TdRow& row, int column, int role) const;
  QVariant ElementData(const TdRow& row, int element, int column, int role) const;

  std::vector<TdRow> _values;
  std::vector<TdGroup> _groups;
  std::map<String, int> _by_id;
  /// The definitions by id (copies), for the values a read brings.
  std::map<String, std::unique_ptr<TNmsValue>> _definitions;
};
