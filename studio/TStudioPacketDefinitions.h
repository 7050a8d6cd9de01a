#pragma once
// "Packet definitions": the studio's own set of packet definitions, the one its traffic view
// decodes with. It starts as the definitions shipped with the library (the NMS frame and its
// payloads) and is kept in packets.xml beside the settings once saved. Definitions are
// created and changed with the packet definition form; a set that is not valid is never
// saved, and a file that does not load is named with its reason and left as it is.
#include <QDialog>
#include <QString>

#include "protocol/TPacketDefinitionSet.h"

class QLabel;
class TStatusLabel;
class QListWidget;
class QPushButton;
class TPacketDefinitionDialog;

class TStudioPacketDefinitions : public QDialog {
  Q_OBJECT
public:
  /// `file`: where the set is kept (default: packets.xml in the settings folder).
  explicit TStudioPacketDefinitions(QWidget* parent = nullptr, const QString& file = QString());

  /// The studio's set: the file's when it loads, else the shipped one (`error` then says
  /// why, unless there is no file).
  static TPacketDefinitionSet LoadSet(const QString& file, QString& error);
  static QString strGetDefaultFile();
  /// The set the studio decodes and composes frames with now: the default file's, loaded on
  /// first use (and again when the settings folder changes), replaced when the dialog saves.
  /// For the window's thread.
  static const TPacketDefinitionSet& InUse();

  const TPacketDefinitionSet& GetSet() const { return _set; }
  QString strGetMessage() const;
  /// Opens the form on the definition named `name` (a new one when empty).
  TPacketDefinitionDialog* pEdit(const QString& name);
  bool bSave();

signals:
  /// The set was saved to its file.
  void saved();

private:
  void vFill();
  void vSetMessage(const QString& text, bool error);

  QString _file;
  TPacketDefinitionSet _set;
  QListWidget* _list = nullptr;
  QPushButton* _edit = nullptr;
  QPushButton* _remove = nullptr;
  TStatusLabel* _message = nullptr;
};
