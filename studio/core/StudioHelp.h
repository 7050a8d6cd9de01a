#pragma once
// The studio's help: F1 opens the help page of the page or dialog that has the focus, the
// Help menu opens the contents and tells what the studio is. A widget names its page by the
// dynamic property "helpTopic"; the nearest widget up the parent chain (through dialogs to
// the window that opened them) that has one decides, the main window's topic otherwise.
#include <QString>
#include <QStringList>

class QMainWindow;
class QWidget;
class THelpViewer;

/// The dynamic property that names a widget's help topic.
inline constexpr char kHelpTopicProperty[] = "helpTopic";

// The studio's topics (the files under studio/help/<language>/).
inline constexpr char kHelpTopicContents[] = "index";
inline constexpr char kHelpTopicConnection[] = "connection";
inline constexpr char kHelpTopicTransfer[] = "transfer";
inline constexpr char kHelpTopicValues[] = "values";
inline constexpr char kHelpTopicNetwork[] = "network";
inline constexpr char kHelpTopicTraffic[] = "traffic";

/// Every topic the studio opens; each exists in English.
QStringList GetStudioHelpTopics();

/// The topic for `widget`: its "helpTopic" or that of its nearest parent with one; empty
/// when none has one.
QString strGetHelpTopic(const QWidget* widget);

/// Gives `window` its Help menu (Contents, About) and F1 for the whole application: F1 in
/// the window or any dialog opens the topic of the widget with the focus. The window's own
/// topic is `defaultTopic` unless it has one already. The help window closes with `window`.
void vInstallStudioHelp(QMainWindow* window, const QString& defaultTopic = kHelpTopicTransfer);

/// Opens `topic` in the help window of `window` (made on first use) in the studio's
/// language; the window, or null when vInstallStudioHelp was not called for `window`.
THelpViewer* pShowStudioHelp(QMainWindow* window, const QString& topic);
