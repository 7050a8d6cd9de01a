#pragma once
// The stations of a drawing panel as a list, one line each with its label, kind, address and
// the result of its last check ("Pump station — Remote modem, address 42, sub-unit 0;
// reachable: answered in 12 ms"). The panel's icons are graphics items that assistive
// technology cannot see; this list is where a screen reader, or anyone at the keyboard,
// reads the stations and their state. Its selection and the panel's follow each other, and a
// station whose line changes is announced (a NameChanged event of its line).
#include <QListWidget>
#include <QPointer>

#include <cstdint>

class TDrawingPanel;

class TStationList : public QListWidget {
  Q_OBJECT

public:
  explicit TStationList(QWidget* parent = nullptr);

  /// Follows `panel`'s drawing and selection from now on (null: none).
  void vSetPanel(TDrawingPanel* panel);
  /// The line of station `id`; -1 when it has none.
  int iRowOf(std::uint32_t id) const;

private:
  void vRebuild();
  void vUpdateStation(std::uint32_t id);
  void vFollowSelection(std::uint32_t id);

  QPointer<TDrawingPanel> _panel;
  bool _b_following = false;  // the list follows the panel, not the user
};
