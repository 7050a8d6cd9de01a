/*
 * Shows the device's values as a three-level tree: groups of ids, the values in each group, and
 * the elements of array values. Definitions are copied into a map keyed by id; device values are
 * then turned into rows matched against that map, so definitions must be set first or every row
 * comes out undefined. vRebuildGroups sorts rows by numeric id and groups them by the id's top
 * four bits, and each index carries its parent in its internal id. Edits pass through setData,
 * which parses them by type into edited bytes or items; Changes gathers them, and vApplyWrite
 * folds the write outcomes and the read-back into the rows.
 */
#include "studio/values/TValueTableModel.h"

#include <QBrush>
#include <QColor>
#include <QStringList>
#include <algorithm>

#include "base/TValueString.h"
#include "nms/values/NmsValueText.h"
#include "nms/values/NmsValueTypes.h"
#include "nms/values/TVelorNmsBase.h"

namespace {

// An element's internal id is a value index combined with bit 40, which needs a pointer-sized
// integer of at least 64 bits.
static_assert(sizeof(quintptr) >= 8, "element indices need 64-bit internal ids");
// An index's internal id names its parent: 0 for a group, the group + 1 for a value, and
// this bit with the value for an element.
constexpr quintptr kElementBit = quintptr(1) << 40;

// This text is also part of the filter text, so the user can search for values that have no
// definition.
constexpr const char* kUnsupportedText = "Unsupported NMS ID";

QString Q(const String& text) { return QString::fromStdString(text); }

std::unique_ptr<TNmsValue> pCopyOf(const TVelorNmsValue& definition) {
  // Copying a definition may throw; any exception becomes nullptr, so callers skip the entry or
  // build one of their own.
  try {
    return std::make_unique<TNmsValue>(definition);
  } catch (...) {
    return nullptr;
  }
}

/// A stand-in definition for an id the definitions do not know: its bytes shown as they are.
std::unique_ptr<TNmsValue> pUnsupported(const String& id) {
  TVelorNmsValue definition(id);
  definition.vSetDescription(kUnsupportedText);
  definition.vSetReadable(true);
  auto value = pCopyOf(definition);
  // If the copy throws, a default-built value carrying only the id and this description takes its
  // place.
  if (!value) {
    value = std::make_unique<TNmsValue>();
    value->vSetNmsId(id);
    value->vSetDescription(kUnsupportedText);
  }
  return value;
}

}  // namespace

TValueTableModel::TValueTableModel(QObject* parent) : QAbstractItemModel(parent) {}

TValueTableModel::~TValueTableModel() = default;

bool TValueTableModel::bIsArray(const TdRow& row) const { return bIsArrayType(row.pValue->u32GetValueType()); }

// Element rows follow the edited items only while an array row is edited; otherwise they show the
// device's items.
const std::vector<TValueString>& TValueTableModel::ItemsHere(const TdRow& row) const {
  return row.bEdited && bIsArray(row) ? row.EditedItems : row.DeviceItems;
}

void TValueTableModel::vSetDefinitions(const TVelorNmsBase& definitions) {
  beginResetModel();
  // Both the map and the rows are dropped, so the table holds no device data again until
  // vSetDeviceValues runs.
  _definitions.clear();
  _values.clear();
  const TVelorNmsValueList* list = definitions.pGetValueList();
  for (Uint32 i = 0; i < list->u32GetCount(); ++i) {
    auto value = pCopyOf(*list->pGetData(i));
    // A definition that cannot be copied is left out of the table.
    if (!value) continue;
    const String id = value->strGetNmsId();
    // The first definition of an id wins, and later duplicates are skipped.
    if (_definitions.count(id)) continue;
    TdRow row;
    // A second copy is made for the row because the first one is moved into the map below.
    row.pValue = pCopyOf(*list->pGetData(i));
    // The entry (kind, choices, range, length) is worked out once per row; editors read it back
    // through the model's roles.
    row.tdEntry = tdGetValueEntry(*row.pValue);
    // A new row is neither read nor edited, so its state is either not readable or not read.
    vSetRowState(row);
    _values.push_back(std::move(row));
    _definitions.emplace(id, std::move(value));
  }
  vRebuildGroups();
  endResetModel();
}

void TValueTableModel::vSetDeviceValues(const std::vector<TdDeviceValue>& values) {
  // Every row is rebuilt from the device's list, so any edits still pending are dropped.
  beginResetModel();
  _values.clear();
  for (const TdDeviceValue& device : values) {
    TdRow row;
    const auto definition = _definitions.find(strNmsIdKey(device.strNmsId));
    if (definition != _definitions.end()) {
      row.pValue = pCopyOf(*definition->second);
    }
    // With no definition, or a copy that failed, the row stays undefined: it shows as hex and
    // flags() never makes it editable.
    if (!row.pValue) {
      row.pValue = pUnsupported(device.strNmsId);
      row.bDefined = false;
    }
    row.pValue->vSetReadable(device.bReadable);
    // A value is writable only if it has a definition and the device reports it as writable.
    row.pValue->vSetWritable(row.bDefined && device.bWritable);
    row.bRead = device.bRead;
    row.vstrDevice = device.vstrBytes;
    row.bItemsKnown = device.bItemsKnown;
    row.DeviceItems = device.Items;
    row.tdEntry = tdGetValueEntry(*row.pValue);
    vSetRowState(row);
    _values.push_back(std::move(row));
  }
  vRebuildGroups();
  endResetModel();
}

void TValueTableModel::vRebuildGroups() {
  _groups.clear();
  _by_id.clear();
  std::map<int, int> group_of;
  std::vector<int> order(_values.size());
  for (std::size_t i = 0; i < _values.size(); ++i) {
    order[i] = static_cast<int>(i);
    // Ids that do not parse become 0, so they sort first and land in group 0.
    _values[i].u16Id = u16GetNmsIdOrZero(_values[i].pValue->strGetNmsId());
  }
  // The stable sort keeps rows with equal ids, such as several unparsable ones, in device order.
  std::stable_sort(order.begin(), order.end(), [this](int a, int b) { return _values[a].u16Id < _values[b].u16Id; });
  for (int i : order) {
    TdRow& row = _values[i];
    // The top four bits choose the group: for example, id 0x2A05 shifted right by 12 gives group
    // number 2.
    const int number = row.u16Id >> 12;
    // Because rows arrive sorted, groups are added in ascending number order; emplace returns the
    // existing slot for a number already seen.
    auto [it, added] = group_of.emplace(number, static_cast<int>(_groups.size()));
    if (added) _groups.push_back({number, {}});
    TdGroup& group = _groups[it->second];
    // Each row stores its group slot and its position in the group, so index() and parent() can
    // find it without searching.
    row.i32Group = it->second;
    row.i32RowInGroup = static_cast<int>(group.Rows.size());
    group.Rows.push_back(i);
    _by_id.emplace(row.pValue->strGetNmsId(), i);
  }
}

void TValueTableModel::vSetRowState(TdRow& row) {
  // The checks run in priority order: not readable, then not read, then not writable, then
  // unchanged; an edit overrides all of them.
  if (!row.pValue->bGetReadable())
    row.tdState = TdState::stNOT_READABLE;
  else if (!row.bRead)
    row.tdState = TdState::stNOT_READ;
  else if (!row.pValue->bGetWritable())
    row.tdState = TdState::stNOT_WRITABLE;
  else
    row.tdState = TdState::stUNCHANGED;
  if (row.bEdited) row.tdState = TdState::stCHANGED;
}

void TValueTableModel::vRowChanged(int value) {
  const TdRow& row = _values[value];
  // A value row is addressed by its position in its group, with internal id equal to the group
  // slot plus 1.
  const QModelIndex first = createIndex(row.i32RowInGroup, 0, quintptr(row.i32Group) + 1);
  const QModelIndex last = createIndex(row.i32RowInGroup, colCOUNT - 1, quintptr(row.i32Group) + 1);
  emit dataChanged(first, last);
  const int elements = rowCount(first);
  // The value's element rows are refreshed as well, when it has any.
  if (elements > 0) emit dataChanged(index(0, 0, first), index(elements - 1, colCOUNT - 1, first));
}

void TValueTableModel::vApplyWrite(const std::vector<TdValueWriteOutcome>& outcomes,
                                   const std::vector<TdDeviceValue>& read_back) {
  // An array whose element count changes gets other child rows: the view starts afresh.
  beginResetModel();
  // The read-back is applied first so the outcomes below set the final state; ids not in the table
  // are skipped.
  for (const TdDeviceValue& device : read_back) {
    const auto it = _by_id.find(strNmsIdKey(device.strNmsId));
    if (it == _by_id.end()) continue;
    TdRow& row = _values[it->second];
    row.bRead = device.bRead;
    row.vstrDevice = device.vstrBytes;
    row.bItemsKnown = device.bItemsKnown;
    row.DeviceItems = device.Items;
  }
  for (const TdValueWriteOutcome& outcome : outcomes) {
    const auto it = _by_id.find(strNmsIdKey(outcome.strNmsId));
    if (it == _by_id.end()) continue;
    TdRow& row = _values[it->second];
    if (outcome.bWritten) {
      row.bEdited = false;
      row.EditedItems.clear();
      row.tdState = TdState::stWRITTEN;
      row.strReason.clear();
    } else {
      // A failed value keeps its edit, so the next call to Changes() still includes it.
      row.tdState = TdState::stFAILED;
      row.strReason = Q(outcome.strReason);
    }
  }
  endResetModel();
}

std::vector<TdValueChange> TValueTableModel::Changes() const {
  std::vector<TdValueChange> changes;
  // Walking the rows in group order returns the changes sorted by id.
  for (const TdGroup& group : _groups)
    for (int i : group.Rows) {
      const TdRow& row = _values[i];
      if (!row.bEdited) continue;
      TdValueChange change;
      change.strNmsId = row.pValue->strGetNmsId();
      change.bArray = bIsArray(row);
      change.Items = change.bArray ? row.EditedItems : std::vector<TValueString>();
      // For an array, the bytes hold only the element count, for example 3 for three edited items;
      // the items themselves travel separately.
      change.vstrBytes = change.bArray ? TValueString(static_cast<Uint16>(row.EditedItems.size())) : row.vstrEdited;
      changes.push_back(std::move(change));
    }
  return changes;
}

int TValueTableModel::i32ChangedCount() const {
  return static_cast<int>(std::count_if(_values.begin(), _values.end(), [](const TdRow& r) { return r.bEdited; }));
}

std::vector<int> TValueTableModel::Groups() const {
  std::vector<int> groups;
  for (const TdGroup& group : _groups) groups.push_back(group.i32Number);
  return groups;
}

// Returns an invalid index when the id is not in the table; the caller chooses the column.
QModelIndex TValueTableModel::indexOfId(const QString& id, int column) const {
  const auto it = _by_id.find(strNmsIdKey(id.toStdString()));
  if (it == _by_id.end()) return {};
  const TdRow& row = _values[it->second];
  return createIndex(row.i32RowInGroup, column, quintptr(row.i32Group) + 1);
}

QModelIndex TValueTableModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= colCOUNT) return {};
  if (!parent.isValid())
    return row < static_cast<int>(_groups.size()) ? createIndex(row, column, quintptr(0)) : QModelIndex();
  const quintptr id = parent.internalId();
  // Group rows carry internal id 0, and their values carry the group slot plus 1; for example, a
  // value in slot 2 has id 3.
  if (id == 0) {  // a value of the group `parent.row()`
    if (parent.row() >= static_cast<int>(_groups.size())) return {};
    const TdGroup& group = _groups[parent.row()];
    return row < static_cast<int>(group.Rows.size()) ? createIndex(row, column, quintptr(parent.row()) + 1)
                                                     : QModelIndex();
  }
  // Elements have no children.
  if (id & kElementBit) return {};
  // An element of the value at `parent`.
  const int value = _groups[id - 1].Rows[parent.row()];
  // The count comes from ItemsHere, so an edited array shows its edited number of elements.
  if (row >= static_cast<int>(ItemsHere(_values[value]).size())) return {};
  // For example, an element of the value at index 7 gets id (1<<40)|7.
  return createIndex(row, column, kElementBit | quintptr(value));
}

QModelIndex TValueTableModel::parent(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  const quintptr id = index.internalId();
  if (id == 0) return {};
  if (id & kElementBit) {
    // Clearing the bit gives the value's index, whose stored group and position rebuild the parent
    // index.
    const TdRow& row = _values[id & ~kElementBit];
    return createIndex(row.i32RowInGroup, 0, quintptr(row.i32Group) + 1);
  }
  // A value's parent is the group at slot id - 1.
  return createIndex(static_cast<int>(id - 1), 0, quintptr(0));
}

int TValueTableModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(_groups.size());
  // Only column 0 has child rows.
  if (parent.column() > 0) return 0;
  const quintptr id = parent.internalId();
  if (id == 0)
    return parent.row() < static_cast<int>(_groups.size()) ? static_cast<int>(_groups[parent.row()].Rows.size()) : 0;
  if (id & kElementBit) return 0;
  const TdRow& row = _values[_groups[id - 1].Rows[parent.row()]];
  // Values that are not arrays have no element rows.
  return bIsArray(row) ? static_cast<int>(ItemsHere(row).size()) : 0;
}

int TValueTableModel::columnCount(const QModelIndex&) const { return colCOUNT; }

QVariant TValueTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case colID:
      return tr("NMS ID");
    case colDESCRIPTION:
      return tr("Description");
    case colTYPE:
      return tr("Holds");
    case colVALUE:
      return tr("Value");
    case colDEVICE:
      return tr("Device value");
    case colSTATE:
      return tr("State");
    default:
      return {};
  }
}

QString TValueTableModel::strValueText(const TdRow& row, const TValueString& bytes) const {
  // Undefined rows show raw hex; a choice is shown by name unless its bytes are empty.
  if (!row.bDefined) return Q(strGetHexEntry(bytes));
  // A choice by its name (a flag as false or true).
  if (row.tdEntry.tdKind == TdValueEntryKind::ekCHOICE && !bytes.bIsEmpty())
    return Q(strGetEntryText(*row.pValue, bytes));
  return Q(strGetValueText(*row.pValue, bytes));
}

QString TValueTableModel::strTypeText(const TdRow& row) const {
  const TNmsValue& value = *row.pValue;
  if (!row.bDefined) return tr("bytes (no definition)");
  switch (row.tdEntry.tdKind) {
    case TdValueEntryKind::ekCHOICE:
      // For example, a value with three choices reads "one of 3".
      return tr("one of %1").arg(row.tdEntry.Choices.size());
    case TdValueEntryKind::ekNUMBER:
      return tr("%1, %2").arg(Q(value.strGetValueType()), Q(strGetEntryRange(row.tdEntry)));
    case TdValueEntryKind::ekTEXT:
      return tr("text, at most %1 characters").arg(row.tdEntry.u32MaxLength);
    case TdValueEntryKind::ekNONE:
      return tr("%1 (elements in hex)").arg(Q(value.strGetValueType()));
    case TdValueEntryKind::ekBYTES:
      break;
  }
  return tr("%1, bytes in hex").arg(Q(value.strGetValueType()));
}

QString TValueTableModel::strStateText(const TdRow& row) const {
  switch (row.tdState) {
    case TdState::stNOT_READ:
      return tr("not read");
    case TdState::stUNCHANGED:
      return tr("unchanged");
    case TdState::stCHANGED:
      return tr("changed here");
    case TdState::stWRITTEN:
      return tr("written");
    case TdState::stFAILED:
      return tr("failed: %1").arg(row.strReason);
    case TdState::stNOT_READABLE:
      return tr("not readable");
    case TdState::stNOT_WRITABLE:
      return tr("not writable");
    case TdState::stREFUSED:
      return tr("refused: %1").arg(row.strReason);
  }
  // This is reached only for a state value outside the enum.
  return {};
}

QVariant TValueTableModel::ValueData(const TdRow& row, int column, int role) const {
  const TNmsValue& value = *row.pValue;
  const bool array = bIsArray(row);
  switch (role) {
    case kSortRole:
      // Ids sort by their number; other columns sort by their display text, read back through an
      // index built from the row's own position.
      if (column == colID) return row.u16Id;
      return data(createIndex(row.i32RowInGroup, column, quintptr(row.i32Group) + 1), Qt::DisplayRole);
    case kGroupRole:
      // This is the group's number, not its slot, to match what vSetGroup is given.
      return _groups[row.i32Group].i32Number;
    case kFilterTextRole:
      return Q(value.strGetNmsId() + " " + value.strGetDescription());
    case kEntryKindRole:
      return static_cast<int>(row.tdEntry.tdKind);
    case kChoicesRole: {
      QStringList choices;
      for (const String& choice : row.tdEntry.Choices) choices << Q(choice);
      return choices;
    }
    case kMinimumRole:
      return static_cast<qlonglong>(row.tdEntry.i64Min);
    case kMaximumRole:
      return static_cast<qlonglong>(row.tdEntry.i64Max);
    case kMaxLengthRole:
      return static_cast<int>(row.tdEntry.u32MaxLength);
    case Qt::ForegroundRole:
      if (column == colSTATE && (row.tdState == TdState::stFAILED || row.tdState == TdState::stREFUSED))
        return QBrush(QColor(0xB0, 0x20, 0x20));
      if (column == colSTATE && row.tdState == TdState::stWRITTEN) return QBrush(QColor(0x1B, 0x7A, 0x2E));
      if (column == colVALUE && row.bEdited) return QBrush(QColor(0x1A, 0x4F, 0xA8));
      return {};
    case Qt::EditRole:
      if (column != colVALUE) return {};
      // Edit text is the entry form of the edited bytes, or of the device's bytes, which is the
      // form setData parses back.
      return Q(row.bEdited ? strGetEntryText(value, row.vstrEdited) : strGetEntryText(value, row.vstrDevice));
    case Qt::ToolTipRole:
      if (column == colSTATE) return strStateText(row);
      if (column == colTYPE || column == colVALUE) return strTypeText(row);
      return Q(value.strGetNmsId() + " " + value.strGetDescription());
    case Qt::DisplayRole:
      break;
    default:
      return {};
  }
  switch (column) {
    case colID:
      return Q(value.strGetNmsId());
    case colDESCRIPTION:
      return Q(value.strGetDescription());
    case colTYPE:
      return strTypeText(row);
    case colVALUE:
      // An edited array shows its element count, for example "3 element(s)".
      if (row.bEdited)
        return array ? tr("%n element(s)", nullptr, static_cast<int>(row.EditedItems.size()))
                     : strValueText(row, row.vstrEdited);
      // A value that has not been read shows empty.
      return row.bRead ? strValueText(row, row.vstrDevice) : QString();
    case colDEVICE:
      return row.bRead ? strValueText(row, row.vstrDevice) : QString();
    case colSTATE:
      return strStateText(row);
    default:
      return {};
  }
}

QVariant TValueTableModel::ElementData(const TdRow& row, int element, int column, int role) const {
  const std::vector<TValueString>& items = ItemsHere(row);
  const TValueString& here = items[element];
  // An element beyond the device's list, one added by the edit, has no device value to compare
  // with.
  const bool on_device = element < static_cast<int>(row.DeviceItems.size());
  switch (role) {
    case kSortRole:
      return column == colID ? QVariant(element) : QVariant();
    case kEntryKindRole:
      return static_cast<int>(TdValueEntryKind::ekBYTES);
    case kMaxLengthRole:
      return static_cast<int>(kNmsMaxValueLength);
    case Qt::EditRole:
      return column == colVALUE ? Q(strGetHexEntry(here)) : QVariant();
    case Qt::ForegroundRole:
      if (column == colVALUE && (!on_device || row.DeviceItems[element] != here))
        return QBrush(QColor(0x1A, 0x4F, 0xA8));
      return {};
    case Qt::DisplayRole:
      break;
    default:
      return {};
  }
  switch (column) {
    case colID:
      return QStringLiteral("[%1]").arg(element);
    case colDESCRIPTION:
      return tr("Element %1").arg(element + 1);
    case colVALUE:
      return Q(strGetHexEntry(here));
    case colDEVICE:
      return on_device ? Q(strGetHexEntry(row.DeviceItems[element])) : QString();
    case colSTATE:
      // The state column is blank only when the element matches the device's element.
      return on_device && row.DeviceItems[element] == here ? QString() : tr("changed here");
    default:
      return {};
  }
}

QVariant TValueTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const quintptr id = index.internalId();
  if (id == 0) {
    // Group rows answer only the display, sort and group roles.
    const TdGroup& group = _groups[index.row()];
    switch (role) {
      case Qt::DisplayRole:
        if (index.column() == colID) return tr("Group %1").arg(group.i32Number);
        if (index.column() == colDESCRIPTION) return tr("%n value(s)", nullptr, static_cast<int>(group.Rows.size()));
        return {};
      case kSortRole:
        return index.column() == colID ? QVariant(group.i32Number) : QVariant();
      case kGroupRole:
        return group.i32Number;
      default:
        return {};
    }
  }
  if (id & kElementBit) {
    const TdRow& row = _values[id & ~kElementBit];
    // This guards against an element index that is left over after the items shrink.
    if (index.row() >= static_cast<int>(ItemsHere(row).size())) return {};
    if (role == kGroupRole) return _groups[row.i32Group].i32Number;
    // Elements answer the group and filter roles with their value's data, so the filter treats an
    // element like its value.
    if (role == kFilterTextRole) return Q(row.pValue->strGetNmsId() + " " + row.pValue->strGetDescription());
    return ElementData(row, index.row(), index.column(), role);
  }
  return ValueData(_values[_groups[id - 1].Rows[index.row()]], index.column(), role);
}

Qt::ItemFlags TValueTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const quintptr id = index.internalId();
  if (id == 0 || index.column() != colVALUE) return flags;
  // Element ids give the value index directly; value rows look it up through their group.
  const TdRow& row = _values[id & kElementBit ? id & ~kElementBit : _groups[id - 1].Rows[index.row()]];
  const bool writable = row.bDefined && row.pValue->bGetWritable();
  if (id & kElementBit) {
    // Elements are changed only where all of them are known: a write sends every one.
    if (writable && (row.bItemsKnown || row.bEdited)) flags |= Qt::ItemIsEditable;
  } else if (writable && row.tdEntry.tdKind != TdValueEntryKind::ekNONE) {
    flags |= Qt::ItemIsEditable;
  }
  return flags;
}

bool TValueTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Any edit the flags do not allow is refused before parsing.
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  const quintptr id = index.internalId();
  const String text = value.toString().toStdString();
  String reason;
  if (id & kElementBit) {
    const int value_index = static_cast<int>(id & ~kElementBit);
    TdRow& row = _values[value_index];
    TValueString bytes;
    if (!bParseHexEntry(text, kNmsMaxValueLength, bytes, reason)) {
      row.tdState = TdState::stREFUSED;
      // The element number shown is 1-based: a bad second element reads "element 2: …". The
      // previous edit stays as it was.
      row.strReason = tr("element %1: %2").arg(index.row() + 1).arg(Q(reason));
      vRowChanged(value_index);
      return false;
    }
    // The first element edit starts from a copy of the device's items.
    if (!row.bEdited) row.EditedItems = row.DeviceItems;
    row.EditedItems[index.row()] = bytes;
    // When the items match the device again, the edit is dropped and the copy cleared.
    row.bEdited = row.EditedItems != row.DeviceItems;
    if (!row.bEdited) row.EditedItems.clear();
    row.strReason.clear();
    vSetRowState(row);
    vRowChanged(value_index);
    return true;
  }
  const int value_index = _groups[id - 1].Rows[index.row()];
  TdRow& row = _values[value_index];
  TValueString bytes;
  if (!bParseValueEntry(*row.pValue, text, bytes, reason)) {
    row.tdState = TdState::stREFUSED;
    row.strReason = Q(reason);
    vRowChanged(value_index);
    return false;
  }
  // A value that has not been read always counts as edited; otherwise only different bytes do, so
  // typing the device's value back clears the edit.
  row.bEdited = !row.bRead || bytes != row.vstrDevice;
  row.vstrEdited = row.bEdited ? bytes : TValueString();
  row.strReason.clear();
  vSetRowState(row);
  vRowChanged(value_index);
  return true;
}
