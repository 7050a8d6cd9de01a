#pragma once
// What the studio remembers between runs besides the port set-up (which TPortSetupStore
// keeps): the recent files, the log folder the user chose and the last transfer page. They
// live in studio.ini beside the port set-up, under $XDG_CONFIG_HOME/velor-nms/.
#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

class TStudioSettings {
public:
  /// The most recent files kept.
  static constexpr int kMaxRecentFiles = 8;

  /// $XDG_CONFIG_HOME/velor-nms/ (an absolute XDG_CONFIG_HOME only; else ~/.config), with
  /// a trailing "/".
  static QString strGetConfigFolder();

  /// Reads `file` (default: studio.ini in the config folder).
  explicit TStudioSettings(const QString& file = QString());

  QStringList GetRecentFiles() const;
  /// Puts `path` first (moving it up when it was there), keeping kMaxRecentFiles.
  void vAddRecentFile(const QString& path);

  /// The NMS ID definition files opened, the last first (it is opened again at start).
  QStringList GetRecentDefinitions() const;
  void vAddRecentDefinitions(const QString& path);

  /// The folder the user chose for the logs; empty: the tools' own.
  QString strGetLogFolder() const;
  void vSetLogFolder(const QString& folder);

  QString strGetRemoteName() const;
  void vSetRemoteName(const QString& name);
  int i32GetBlockSize() const;
  void vSetBlockSize(int size);

  /// Writes what changed to the file now.
  void vSync();

private:
  std::unique_ptr<QSettings> _settings;
};
