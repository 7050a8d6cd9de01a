#pragma once
// Help pages in several languages: a root folder (a directory or a Qt resource path such as
// ":/help") with one folder per language ("en", "de", ...) of topic files "<topic>.html".
// English is the reference: every topic exists there, and a language that lacks a topic
// shows the English page, so a help that is only partly translated never leaves the user
// without a page. Knows nothing of the application whose help it holds.
#include <QLocale>
#include <QString>
#include <QStringList>

class THelpFiles {
public:
  /// The language every topic is written in, shown where another language lacks a topic
  /// and chosen when nothing else fits.
  static QString strGetFallbackLanguage() { return QStringLiteral("en"); }

  explicit THelpFiles(QString root);

  const QString& strGetRoot() const { return _root; }

  /// The languages with a folder under the root, English first, the others sorted.
  QStringList GetLanguages() const;
  /// The topics of `language` (the file names without ".html"), sorted; empty when the
  /// language has no folder.
  QStringList GetTopics(const QString& language) const;
  bool bHasTopic(const QString& topic, const QString& language) const;
  /// The language the page of `topic` is shown in for `language`: `language` when it has
  /// the topic, else English when that has it, else empty (no such topic).
  QString strGetTopicLanguage(const QString& topic, const QString& language) const;
  /// The file of `topic` for `language` with the fall-back to English; empty when the topic
  /// exists in neither, or is not a plain name (a topic never reaches outside the root).
  QString strGetFile(const QString& topic, const QString& language) const;
  /// The topics English has and `language` lacks, sorted.
  QStringList GetMissingTopics(const QString& language) const;
  /// The <title> of the page strGetFile gives; the topic itself when the page has none or
  /// there is no page.
  QString strGetTitle(const QString& topic, const QString& language) const;

  /// The interface language among `available`: the one `setting` names ("de", "de_DE",
  /// "de-AT" all name "de"), else the first of `locale`'s interface languages that is
  /// available, else English. A setting that names no available language is passed over,
  /// so a stale setting never leaves the user with nothing.
  static QString strChooseLanguage(const QString& setting, const QLocale& locale, const QStringList& available);
  /// The same among the languages of this root.
  QString strChooseLanguage(const QString& setting, const QLocale& locale) const {
    return strChooseLanguage(setting, locale, GetLanguages());
  }
  /// The language part of a language or locale name, lower-case: "de_AT" and "DE-at" give
  /// "de"; empty when `name` is not one.
  static QString strGetLanguagePart(const QString& name);

private:
  QString strGetPath(const QString& topic, const QString& language) const;

  QString _root;
};
