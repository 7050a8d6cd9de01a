/*
 * Wraps a QSettings INI file that holds the recent file lists, the log folder, and the transfer
 * page's remote name and block size. Each getter reads, and each setter writes, one fixed key
 * through the single QSettings, and vSync writes pending changes to disk. strGetConfigFolder is
 * static and is shared with the packet definitions' default file.
 */
#include "studio/core/TStudioSettings.h"

#include <QDir>

TStudioSettings::TStudioSettings(const QString& file)
    : _settings(std::make_unique<QSettings>(file.isEmpty() ? strGetConfigFolder() + "studio.ini" : file,
                                            QSettings::IniFormat)) {}

QString TStudioSettings::strGetConfigFolder() {
  // A relative XDG_CONFIG_HOME is no setting, as for every other program that reads it.
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  // For example, XDG_CONFIG_HOME="cfg" is relative, so the folder becomes
  // "<home>/.config/velor-nms/".
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.config";
  // cleanPath drops a trailing slash, so "/x/" and "/x" both give "/x/velor-nms/".
  return QDir::cleanPath(base) + "/velor-nms/";
}

namespace {

/// Puts `path` first in the list under `key` (moving it up when it was there).
void vAddRecent(QSettings& settings, const QString& key, const QString& path) {
  // A key that was never set gives an empty list.
  QStringList files = settings.value(key).toStringList();
  // Removing before prepending moves an entry instead of duplicating it: [a, b, c] plus b gives
  // [b, a, c]. A full list of 8 plus a new path becomes 9 entries and is trimmed back to 8.
  files.removeAll(path);
  files.prepend(path);
  while (files.size() > TStudioSettings::kMaxRecentFiles) files.removeLast();
  settings.setValue(key, files);
}

}  // namespace

QStringList TStudioSettings::GetRecentFiles() const { return _settings->value("recent/files").toStringList(); }
void TStudioSettings::vAddRecentFile(const QString& path) { vAddRecent(*_settings, "recent/files", path); }

QStringList TStudioSettings::GetRecentDefinitions() const {
  return _settings->value("recent/definitions").toStringList();
}
void TStudioSettings::vAddRecentDefinitions(const QString& path) { vAddRecent(*_settings, "recent/definitions", path); }

QString TStudioSettings::strGetLogFolder() const { return _settings->value("logs/folder").toString(); }
void TStudioSettings::vSetLogFolder(const QString& folder) { _settings->setValue("logs/folder", folder); }

QString TStudioSettings::strGetRemoteName() const { return _settings->value("transfer/remote_filename").toString(); }
void TStudioSettings::vSetRemoteName(const QString& name) { _settings->setValue("transfer/remote_filename", name); }

// 0 when nothing was stored yet.
int TStudioSettings::i32GetBlockSize() const { return _settings->value("transfer/block_size", 0).toInt(); }
void TStudioSettings::vSetBlockSize(int size) { _settings->setValue("transfer/block_size", size); }

void TStudioSettings::vSync() { _settings->sync(); }
