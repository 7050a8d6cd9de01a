/*
 * Maps topic and language names to HTML files under a root folder, and reports which languages and
 * topics exist there. A name from outside must pass bIsPlainName before it becomes part of a path,
 * and names from directory listings that fail it are dropped. strGetFile and strGetTitle go
 * through strGetTopicLanguage, which tries the asked language first and then the fallback.
 * strChooseLanguage cuts a setting or locale name down to its lower-case language part before
 * looking for it in the available list.
 */
#include "gui/THelpFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString kSuffix = QStringLiteral(".html");

/// A topic or language is a plain name: no path separators, no "..", nothing a file
/// system treats specially.
bool bIsPlainName(const QString& name) {
  // The first character must be a letter or digit, so "", ".", ".." and "-x" are refused; later
  // characters may also be '_' or '-'.
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_-]*$"));
  return plain.match(name).hasMatch();
}

}  // namespace

THelpFiles::THelpFiles(QString root) : _root(std::move(root)) {
  while (_root.size() > 1 && _root.endsWith('/')) _root.chop(1);
}

QStringList THelpFiles::GetLanguages() const {
  QStringList languages;
  for (const QString& name : QDir(_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
    if (bIsPlainName(name) && name != strGetFallbackLanguage()) languages << name;
  if (QFileInfo(_root + '/' + strGetFallbackLanguage()).isDir()) languages.prepend(strGetFallbackLanguage());
  return languages;
}

QStringList THelpFiles::GetTopics(const QString& language) const {
  QStringList topics;
  if (!bIsPlainName(language)) return topics;
  for (const QString& file :
       QDir(_root + '/' + language).entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name)) {
    // "intro.html" gives "intro"; a file named ".html" gives an empty topic, which bIsPlainName
    // refuses.
    const QString topic = file.chopped(kSuffix.size());
    if (bIsPlainName(topic)) topics << topic;
  }
  return topics;
}

QString THelpFiles::strGetPath(const QString& topic, const QString& language) const {
  return _root + '/' + language + '/' + topic + kSuffix;
}

bool THelpFiles::bHasTopic(const QString& topic, const QString& language) const {
  return bIsPlainName(topic) && bIsPlainName(language) && QFileInfo(strGetPath(topic, language)).isFile();
}

QString THelpFiles::strGetTopicLanguage(const QString& topic, const QString& language) const {
  if (bHasTopic(topic, language)) return language;
  if (bHasTopic(topic, strGetFallbackLanguage())) return strGetFallbackLanguage();
  return QString();
}

QString THelpFiles::strGetFile(const QString& topic, const QString& language) const {
  const QString shown = strGetTopicLanguage(topic, language);
  return shown.isEmpty() ? QString() : strGetPath(topic, shown);
}

QStringList THelpFiles::GetMissingTopics(const QString& language) const {
  QStringList missing;
  for (const QString& topic : GetTopics(strGetFallbackLanguage()))
    if (!bHasTopic(topic, language)) missing << topic;
  return missing;
}

QString THelpFiles::strGetTitle(const QString& topic, const QString& language) const {
  const QString path = strGetFile(topic, language);
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return topic;
  // The title stands in the head: the first few kilobytes hold it.
  const QString head = QString::fromUtf8(file.read(4096));
  static const QRegularExpression title(QStringLiteral("<title>([^<]*)</title>"),
                                        QRegularExpression::CaseInsensitiveOption);
  const QString found = title.match(head).captured(1).simplified();
  return found.isEmpty() ? topic : found;
}

QString THelpFiles::strGetLanguagePart(const QString& name) {
  // The part before the first '-', '_', '.' or '@' is kept: "de_AT.UTF-8@euro" gives "de", and
  // "DE-at" gives "de". Names such as "C" or "POSIX" then fail the letter test and give empty.
  const QString part = name.trimmed().section(QRegularExpression(QStringLiteral("[-_.@]")), 0, 0).toLower();
  static const QRegularExpression letters(QStringLiteral("^[a-z]{2,3}$"));
  return letters.match(part).hasMatch() ? part : QString();
}

QString THelpFiles::strChooseLanguage(const QString& setting, const QLocale& locale, const QStringList& available) {
  QString wanted = strGetLanguagePart(setting);
  if (!wanted.isEmpty() && available.contains(wanted)) return wanted;
  // The locale lists the user's languages in order of preference ("de-AT", "de", "en-US").
  for (const QString& name : locale.uiLanguages()) {
    QString language = strGetLanguagePart(name);
    if (!language.isEmpty() && available.contains(language)) return language;
  }
  // Returned even when the fallback is not in `available`.
  return strGetFallbackLanguage();
}
