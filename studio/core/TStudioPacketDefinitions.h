#pragma once
// "Packet definitions": the studio's own set of packet definitions, the one its traffic view
// decodes with. It starts as the definitions shipped with the library (the NMS frame and its
// payloads) and is kept in packets.xml beside the settings once saved. Definitions are
// created and changed with the packet definition form; a set that is not valid is never
// saved, and a file that does not load is named with its reason and left as it is.
#include <QDialog>
#include <QString>
#include <utility>

#include "protocol/TPacketDefinitionSet.h"

class QLabel;
class TStatusLabel;
class QListWidget;
class QPushButton;
class TPacketDefinitionDialog;

/// The packet definitions the studio decodes and composes frames with: its settings' file
/// (packets.xml) when that loads, else the shipped ones. The window owns it and hands it to
/// the pages and models that need it; the dialog replaces it when it saves to that file.
/// For the window's thread.
class TStudioPacketSet {
public:
  /// Loads `file` (default: packets.xml in the settings folder).
  explicit TStudioPacketSet(const QString& file = QString());
  /// `set` itself, kept in no file (tests, tools).
  explicit TStudioPacketSet(TPacketDefinitionSet set) : _set(std::move(set)) {}
  const TPacketDefinitionSet& Set() const { return _set; }
  const QString& strGetFile() const { return _file; }
  /// Why the file was not used; empty when it loaded or there is none.
  const QString& strGetLoadError() const { return _load_error; }
  void vReplace(const TPacketDefinitionSet& set) { _set = set; }

private:
  QString _file;
  QString _load_error;
  TPacketDefinitionSet _set;
};

class TStudioPacketDefinitions : public QDialog {
  Q_OBJECT
public:
  /// `file`: where the set is kept (default: packets.xml in the settings folder). Saved to
  /// the file of `inUse` (may be null), the set replaces it there.
  explicit TStudioPacketDefinitions(TStudioPacketSet* inUse, QWidget* parent = nullptr,
                                    const QString& file = QString());

  /// The studio's set: the file's when it loads, else the shipped one (`error` then says
  /// why, unless there is no file).
  static TPacketDefinitionSet LoadSet(const QString& file, QString& error);
  static QString strGetDefaultFile();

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

  TStudioPacketSet* _in_use;
  QString _file;
  TPacketDefinitionSet _set;
  QListWidget* _list = nullptr;
  QPushButton* _edit = nullptr;
  QPushButton* _remove = nullptr;
  TStatusLabel* _message = nullptr;
};
