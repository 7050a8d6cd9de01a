#pragma once
// A window that shows the pages of a THelpFiles in one language: the page's title above it,
// Back, Forward and Contents, and links between topics. A link to a topic the language lacks
// shows the English page, as the topic's own call does.
#include <QDialog>

#include "gui/THelpFiles.h"

class QLabel;
class TStatusLabel;
class QTextBrowser;
class QToolButton;

class THelpViewer : public QDialog {
  Q_OBJECT
public:
  /// The topic Contents shows.
  static QString strGetContentsTopic() { return QStringLiteral("index"); }

  THelpViewer(THelpFiles files, QString language, QWidget* parent = nullptr);

  /// Shows `topic` (with the fall-back to English) and brings the window up. False, and the
  /// page stays, when the topic exists in no language.
  bool bShowTopic(const QString& topic);
  /// The topic shown; empty before the first.
  QString strGetTopic() const;
  /// The language the page shown is written in ("en" where the chosen one lacks it).
  QString strGetShownLanguage() const;
  /// The title of the page shown.
  QString strGetTitle() const;
  const QString& strGetLanguage() const { return _language; }
  QTextBrowser* pGetBrowser() const { return _browser; }

signals:
  void topicShown(const QString& topic);

private:
  void vShowTitle();

  THelpFiles _files;
  QString _language;
  QTextBrowser* _browser = nullptr;
  TStatusLabel* _title = nullptr;
  QToolButton* _back = nullptr;
  QToolButton* _forward = nullptr;
  QToolButton* _contents = nullptr;
};
