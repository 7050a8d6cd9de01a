#include "studio/core/StudioHelp.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>

#include "frontend/ToolSupport.h"
#include "gui/THelpViewer.h"
#include "gui/TPortSetupDialog.h"
#include "studio/core/StudioLanguage.h"
#include "studio/core/StudioPortSetup.h"

namespace {

/// Watches the application's key presses for F1 while the window lives, and owns the help
/// window. The help window has no parent: a dialog that is modal to the main window would
/// otherwise block it, and F1 in that dialog must give a usable page.
class TStudioHelpHook : public QObject {
public:
  explicit TStudioHelpHook(QMainWindow* window) : QObject(window), _window(window) {
    setObjectName("studioHelpHook");
    qApp->installEventFilter(this);
  }
  ~TStudioHelpHook() override { delete _viewer; }

  THelpViewer* pShow(const QString& topic) {
    if (!_viewer) {
      _viewer = new THelpViewer(THelpFiles(strGetStudioHelpRoot()), strGetStudioLanguage());
      // The help window alone never keeps the studio running.
      _viewer->setAttribute(Qt::WA_QuitOnClose, false);
    }
    if (!_viewer->bShowTopic(topic)) _viewer->bShowTopic(kHelpTopicContents);
    return _viewer;
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ShortcutOverride:
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->matches(QKeySequence::HelpContents)) break;
        // The widget the key is for; a key that reaches the window first is for its focus.
        QWidget* target = qobject_cast<QWidget*>(watched);
        if (!target) target = QApplication::focusWidget();
        if (!bIsOurs(target)) break;
        // Taking the override keeps F1 from any shortcut; the press that follows opens help.
        event->accept();
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) pShow(strGetTopicFor(target));
        return true;
      }
      case QEvent::Show:
        // The port dialog is made by the window when it is asked for; it gets its topic the
        // first time it shows.
        if (auto* dialog = qobject_cast<TPortSetupDialog*>(watched)) vSetStudioPortSetupHelp(*dialog);
        break;
      case QEvent::Hide:
        // The window closed or was hidden by the program (a minimised window's hide comes
        // from the window system and keeps the help open).
        if (watched == _window && !event->spontaneous() && _viewer) _viewer->close();
        break;
      default:
        break;
    }
    return false;
  }

private:
  /// The window, its dialogs, and the help window itself (F1 there shows the contents).
  bool bIsOurs(const QWidget* widget) const {
    if (!widget) return false;
    const QWidget* top = widget->window();
    if (top == _viewer) return true;
    for (const QWidget* w = top; w; w = w->parentWidget())
      if (w == _window) return true;
    return false;
  }

  QString strGetTopicFor(const QWidget* widget) const {
    if (widget->window() == _viewer) return kHelpTopicContents;
    const QString topic = strGetHelpTopic(widget);
    return topic.isEmpty() ? QString(kHelpTopicContents) : topic;
  }

  QMainWindow* _window;
  QPointer<THelpViewer> _viewer;
};

TStudioHelpHook* pGetHook(QMainWindow* window) {
  return window ? window->findChild<TStudioHelpHook*>("studioHelpHook", Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

QStringList GetStudioHelpTopics() {
  return {kHelpTopicContents, kHelpTopicConnection, kHelpTopicTransfer,
          kHelpTopicValues,   kHelpTopicNetwork,    kHelpTopicTraffic};
}

QString strGetHelpTopic(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    QString topic = w->property(kHelpTopicProperty).toString();
    if (!topic.isEmpty()) return topic;
  }
  return QString();
}

void vInstallStudioHelp(QMainWindow* window, const QString& defaultTopic) {
  if (pGetHook(window)) return;
  if (window->property(kHelpTopicProperty).toString().isEmpty()) window->setProperty(kHelpTopicProperty, defaultTopic);
  new TStudioHelpHook(window);

  QMenu* help = window->menuBar()->addMenu(QCoreApplication::translate("StudioHelp", "&Help"));
  help->setObjectName("helpMenu");
  QAction* contents = help->addAction(QCoreApplication::translate("StudioHelp", "Contents"));
  contents->setObjectName("actionHelpContents");
  // F1 itself is taken by the hook, which knows the page with the focus; the menu shows the
  // key so that it can be learnt there.
  contents->setShortcut(QKeySequence::HelpContents);
  contents->setShortcutContext(Qt::WidgetShortcut);
  QObject::connect(contents, &QAction::triggered, window, [window] { pShowStudioHelp(window, kHelpTopicContents); });
  QAction* about = help->addAction(QCoreApplication::translate("StudioHelp", "About"));
  about->setObjectName("actionAbout");
  about->setMenuRole(QAction::AboutRole);
  QObject::connect(about, &QAction::triggered, window, [window] {
    QMessageBox::about(
        window, QCoreApplication::translate("StudioHelp", "About Velor NMS Studio"),
        QCoreApplication::translate("StudioHelp",
                                    "<h3>Velor NMS Studio</h3><p>%1</p>"
                                    "<p>Sets up the port to an NMS radio modem, shows the link and sends "
                                    "files to the modem with a map of every block.</p>"
                                    "<p>Press F1 anywhere for the help of the page you are on.</p>")
            .arg(QString::fromStdString(strGetVersionLine("velor-nms-studio")).toHtmlEscaped()));
  });
}

THelpViewer* pShowStudioHelp(QMainWindow* window, const QString& topic) {
  TStudioHelpHook* hook = pGetHook(window);
  return hook ? hook->pShow(topic) : nullptr;
}
