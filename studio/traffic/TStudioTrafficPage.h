#pragma once
// The traffic page: every frame of the link as it goes, sent and received, with its time;
// frames that failed their CRC in red. A selected frame shows its decode tree (the shipped
// "NmsFrame" definition; where the bytes stop fitting and why, when they do) and its bytes in
// hex. Pause holds new frames back (they are counted and added on resume), Clear empties the
// list, a filter shows one command and one NMS ID, and the capture is saved as text. The
// composer builds a GETVAL or SETVAL and sends it, after a confirmation, over the open port.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "studio/core/TStudioLink.h"
#include "studio/core/TStudioPacketDefinitions.h"
#include "studio/traffic/TTrafficComposer.h"

class QCheckBox;
class QComboBox;
class QLabel;
class TStatusLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TTrafficFilterProxy;
class TTrafficModel;
struct TDecodedField;

class TStudioTrafficPage : public QWidget {
  Q_OBJECT
public:
  /// Decodes and composes frames with `definitions`, which must outlive it.
  TStudioTrafficPage(TStudioLink& link, const TStudioPacketSet& definitions, QWidget* parent = nullptr);
  ~TStudioTrafficPage() override;

  /// Where the composer's addresses come from when it opens (the port settings, the station
  /// selected on the network page).
  void vSetComposerDefaults(std::function<TdComposedFields()> defaults) { _composer_defaults = std::move(defaults); }

  /// Collect the link's frames (on by default).
  void vSetCapturing(bool capturing);
  /// Paused, new frames are held back and counted; resumed, they are added.
  void vSetPaused(bool paused);
  bool bIsPaused() const { return _paused; }
  std::size_t uGetHeld() const { return _held.size(); }
  void vClear();
  /// Filters: a command's name (empty: all) and an NMS ID (empty: all).
  void vSetCommandFilter(const QString& command);
  void vSetNmsIdFilter(const QString& id);
  /// Writes the listed frames (all of them, whatever the filter shows) as text, one line per
  /// frame, replacing the file atomically; false with the reason.
  bool bSaveCapture(const QString& path, QString& error);
  /// Opens the composer (the one open already, if any).
  TTrafficComposer* pOpenComposer();
  /// Takes the frames the link has collected now, as the coalesced signal does.
  void vTakeFrames();

  TTrafficModel& rGetModel() { return *_model; }
  TTrafficFilterProxy& rGetProxy() { return *_proxy; }
  QTableView* pGetView() const { return _view; }
  QTreeWidget* pGetDecodeTree() const { return _tree; }
  QPlainTextEdit* pGetHex() const { return _hex; }
  /// Why the selected frame does not decode; empty when it does.
  QString strGetDecodeFailure() const;
  QString strGetStatus() const;

signals:
  /// A batch of frames was added to the list.
  void framesAdded(int count);
  /// The outcome of a composed frame's send is shown.
  void sendShown(bool sent, const QString& text);

private:
  void vBuild();
  void vAdd(const std::vector<TdTappedFrame>& frames);
  void vShowSelected();
  void vAddFields(QTreeWidgetItem* parent, const std::vector<TDecodedField>& fields, const String& path,
                  const String& failedBlock);
  void vUpdateStatus();
  void vSaveAs();

  TStudioLink& _link;
  const TStudioPacketSet& _definitions;
  /// The window lets its line go before its widgets: the page then has nothing to switch off.
  QPointer<TStudioLink> _link_alive;
  TTrafficModel* _model = nullptr;
  TTrafficFilterProxy* _proxy = nullptr;
  bool _paused = false;
  std::vector<TdTappedFrame> _held;
  std::uint64_t _held_dropped = 0;
  std::function<TdComposedFields()> _composer_defaults;
  QPointer<TTrafficComposer> _composer;
  QString _message;

  QCheckBox* _capture = nullptr;
  QPushButton* _pause = nullptr;
  QPushButton* _clear = nullptr;
  QComboBox* _command_filter = nullptr;
  QLineEdit* _id_filter = nullptr;
  QPushButton* _save = nullptr;
  QPushButton* _compose = nullptr;
  QTableView* _view = nullptr;
  QTreeWidget* _tree = nullptr;
  QPlainTextEdit* _hex = nullptr;
  TStatusLabel* _failure = nullptr;
  TStatusLabel* _status = nullptr;
  /// Paces the list: frames are taken at most once per turn of it, in one batch.
  QTimer* _pace = nullptr;
};
