#pragma once
// The network page: the radio network drawn as stations and links, which is also its
// address book. Each station carries its NMS address and sub-unit; the selected one is
// where the values and transfer pages send their requests. "Check stations" asks every
// modem one harmless question over the link and marks each icon with the answer time or
// the reason it did not answer. The drawing is kept in the settings folder and saved there
// at every change.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <set>

#include "network/TNetworkDrawing.h"
#include "studio/core/TStudioLink.h"

class QLabel;
class QPushButton;
class TDrawingPanel;
class TStationEditor;
class TStationList;
class TStatusLabel;

class TStudioNetworkPage : public QWidget {
  Q_OBJECT
public:
  /// `file`: where the drawing is kept (default: network.xml in the settings folder).
  explicit TStudioNetworkPage(TStudioLink& link, const QString& file = QString(), QWidget* parent = nullptr);

  /// Opens another drawing (it is kept there from then on); false with the reason shown
  /// and the drawing on screen unchanged when it does not load.
  bool bOpen(const QString& path);
  /// Saves the drawing to `path` and keeps it there from then on.
  bool bSaveAs(const QString& path);
  QString strGetFile() const { return _file; }

  void vSetConnected(bool connected);
  void vCheckStations();
  void vCancel();
  bool bIsBusy() const { return _busy; }
  /// Zooms and scrolls the panel so that every station shows (never beyond 100 %).
  void vFitDrawing();

  TDrawingPanel* pGetPanel() const { return _panel; }
  /// The selected station, the destination of the other pages; none: the set-up's.
  std::optional<TdStation> tdGetDestination() const;
  QString strGetMessage() const;

signals:
  /// Another station (or none) is the destination now.
  void destinationChanged();
  void busyChanged(bool busy);
  /// The check of the stations ended and its marks are shown.
  void checkShown(bool cancelled);
  /// The running check and how far it is: for the window's status line.
  void taskProgress(const QString& task, const QString& detail, int percent);

protected:
  void showEvent(QShowEvent* event) override;

private:
  void vSave();
  void vShowDestination();
  void vSetMessage(const QString& text, bool error);
  void vUpdateButtons();

  TStudioLink& _link;
  QString _file;
  bool _connected = false;
  bool _busy = false;
  int _reachable = 0;
  int _unreachable = 0;
  bool _fitted = false;
  /// The stations of the running check not answered for yet, of how many, and its name.
  std::set<std::uint32_t> _pending;
  int _check_total = 0;
  QString _check_task;

  TDrawingPanel* _panel = nullptr;
  TStationEditor* _editor = nullptr;
  TStationList* _stations = nullptr;
  QPushButton* _check = nullptr;
  QPushButton* _cancel = nullptr;
  QPushButton* _open = nullptr;
  QPushButton* _save_as = nullptr;
  TStatusLabel* _destination = nullptr;
  TStatusLabel* _message = nullptr;
};
