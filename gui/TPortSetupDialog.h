#pragma once
// The dialog that edits one set of port settings: the port (picked from the ports found on
// the machine, typed as a path, or a tcp:// or rfc2217:// device server), the line settings
// and the NMS addressing. It edits what vSetSetup gave it; the caller reads tdGetSetup after
// the dialog is accepted, so Cancel leaves the caller's settings as they were.
//
// "Test" does not touch the line itself: it emits testRequested with the settings as they
// stand, and the caller (which owns the port and its worker) answers with vShowTestResult.
// While the dialog is shown the port list is read again every 2 s, so an adapter plugged in
// shows up; what the user typed or picked stays as it is.
#include <QDialog>
#include <QString>

#include <vector>

#include "comm/TSerialPortCatalog.h"
#include "gui/TPortSetup.h"

class QComboBox;
class QLabel;
class TStatusLabel;
class QPushButton;
class QSpinBox;
class QTimer;

class TPortSetupDialog : public QDialog {
  Q_OBJECT

public:
  /// The refresh interval of the port list while the dialog is shown.
  static constexpr int kRefreshIntervalMs = 2000;

  explicit TPortSetupDialog(QWidget* parent = nullptr, TSerialPortCatalog catalog = TSerialPortCatalog());

  /// Shows `setup` in the controls. A port not in the list is shown as typed text; a baud
  /// rate is read as the tools read baudrate= (a rate index or an unknown rate follows their
  /// conversion); values out of a control's range are clamped to it.
  void vSetSetup(const TdPortSetup& setup);
  /// The settings the controls show now.
  TdPortSetup tdGetSetup() const;

  /// Lists the ports of `catalog` from now on (and at once).
  void vSetCatalog(TSerialPortCatalog catalog);
  /// The ports of the last refresh, in the list's order.
  const std::vector<TdSerialPortEntry>& GetListedPorts() const { return _listed; }
  /// The result line under the form: empty until a test answered.
  QString strGetResultText() const;

signals:
  /// "Test" was pressed with a port text that reads as a port: open it, ask the device and
  /// answer with vShowTestResult. The Test button stays disabled until that answer.
  void testRequested(TdPortSetup setup);

public slots:
  /// Shows `text` under the form, green when `ok`, red otherwise, and enables Test again.
  void vShowTestResult(bool ok, const QString& text);
  /// Reads the port list again; keeps the port text as it is.
  void vRefreshPorts();
  /// Checks the port text, then accepts; an unreadable port shows its reason instead.
  void accept() override;

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  void vOnTest();
  /// The port the combo box stands for: the path of a listed entry, or the text as typed.
  std::string strCurrentPort() const;
  void vSelectPort(const std::string& port);
  bool bCheckPort(QString& reason) const;
  void vShowMessage(const QString& text, const QColor& colour);

  TSerialPortCatalog _catalog;
  std::vector<TdSerialPortEntry> _listed;
  QComboBox* _port = nullptr;
  QComboBox* _baud = nullptr;
  QComboBox* _data_bits = nullptr;
  QComboBox* _parity = nullptr;
  QComboBox* _stop_bits = nullptr;
  QSpinBox* _source = nullptr;
  QSpinBox* _destination = nullptr;
  QSpinBox* _sub_unit = nullptr;
  QSpinBox* _timeout = nullptr;
  QSpinBox* _retries = nullptr;
  TStatusLabel* _result = nullptr;
  QPushButton* _test = nullptr;
  QTimer* _refresh = nullptr;
  /// The settings last given: what the form does not show comes from here.
  TdPortSetup _setup;
};
