#pragma once
// A small form beside a drawing panel that edits the station selected in it: its label,
// kind, NMS address and sub-unit, with the result of its last check shown read-only. Every
// edit goes through the panel as an undoable change (a label when Return is pressed or the
// field is left, the others as they are changed); an undo in the panel shows in the form at
// once. With no station or several selected, the fields are empty and disabled.
#include <QPointer>
#include <QWidget>

#include <cstdint>

#include "gui/TStatusLabel.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class TDrawingPanel;

class TStationEditor : public QWidget {
  Q_OBJECT

public:
  explicit TStationEditor(QWidget* parent = nullptr);

  /// Follows `panel`'s selection from now on (null: none).
  void vSetPanel(TDrawingPanel* panel);
  /// The station shown (0 when none).
  std::uint32_t u32GetStation() const { return _station; }

  QLineEdit* labelEdit() const { return _label; }
  QComboBox* kindBox() const { return _kind; }
  QSpinBox* addressBox() const { return _address; }
  QSpinBox* subUnitBox() const { return _sub_unit; }
  QLineEdit* portEdit() const { return _port; }
  QComboBox* rateBox() const { return _rate; }
  QLabel* checkLabel() const { return _check; }

private:
  /// Shows the station `id` of the panel's drawing (or nothing when 0 or unknown).
  void vShow(std::uint32_t id);
  void vRefresh();
  /// Sends what the fields hold to the panel as one edit.
  void vCommit();

  QPointer<TDrawingPanel> _panel;
  std::uint32_t _station = 0;
  bool _b_showing = false;  // the fields are being filled, not edited
  QLineEdit* _label = nullptr;
  QComboBox* _kind = nullptr;
  QSpinBox* _address = nullptr;
  QSpinBox* _sub_unit = nullptr;
  QLineEdit* _port = nullptr;
  QComboBox* _rate = nullptr;
  TStatusLabel* _check = nullptr;
};
