#pragma once
// The composer of the traffic page: a GETVAL or a SETVAL built from its fields with the
// shipped packet definitions. It shows the whole frame's bytes as they are edited, and sends
// only after a confirmation that shows them again. The addresses come prefilled from the
// port settings or the selected station.
#include <QDialog>
#include <QPointer>

#include "base/VelorTypes.h"
#include "nms/packets/NmsTarget.h"
#include "protocol/TPacketDefinitionSet.h"

class TStudioPacketSet;

class QComboBox;
class QLabel;
class TStatusLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

/// What a composed frame is made of.
struct TdComposedFields {
  bool bSetval = false;
  QString strNmsId;
  /// SETVAL: the value's bytes in hex ("00 05").
  QString strValueHex;
  /// The source, destination and sub-unit of the frame (the time-out and retries are not
  /// the composer's: a composed frame is sent once and its answer only watched).
  TdNmsTarget tdTarget;
  unsigned u16RequestId = 1;
};

/// Builds the frame of `fields`: true with the whole frame and the packet inside it, or
/// false with what is wrong.
bool bComposeFrame(const TPacketDefinitionSet& definitions, const TdComposedFields& fields, String& frame,
                   String& packet, QString& error);

class TTrafficComposer : public QDialog {
  Q_OBJECT
public:
  /// Composes with `definitions`, which must outlive it.
  TTrafficComposer(const TdComposedFields& preset, const TStudioPacketSet& definitions, QWidget* parent = nullptr);

  TdComposedFields tdGetFields() const;
  void vSetFields(const TdComposedFields& fields);
  /// The frame built from the fields, empty when they do not build one.
  String strGetFrame() const { return _frame; }
  QString strGetError() const { return _error; }
  /// Sets the line under the bytes: the outcome of a send, or why it was refused.
  void vSetStatus(const QString& text, bool error);
  QString strGetStatus() const;
  QPushButton* pGetSendButton() const { return _send; }

  /// Set by the page: why sending is not possible now (empty when it is).
  std::function<QString()> fnSendRefusal;

signals:
  /// The user confirmed: send `packet` (the frame's packet bytes).
  void sendConfirmed(const String& packet, const String& frame);

private:
  const TStudioPacketSet& _definitions;
  void vRebuild();
  void vAskAndSend();

  QComboBox* _command = nullptr;
  QLineEdit* _nms_id = nullptr;
  QLineEdit* _value = nullptr;
  QSpinBox* _source = nullptr;
  QSpinBox* _destination = nullptr;
  QSpinBox* _sub_unit = nullptr;
  QSpinBox* _request_id = nullptr;
  QPlainTextEdit* _bytes = nullptr;
  TStatusLabel* _status = nullptr;
  QPushButton* _send = nullptr;
  QPointer<QMessageBox> _confirm;
  String _frame;
  String _packet;
  QString _error;
};
