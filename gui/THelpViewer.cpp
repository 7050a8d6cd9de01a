#include "gui/THelpViewer.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/TStatusLabel.h"

namespace {

/// The URL of a help file: a resource path (":/help/...") becomes qrc:, a directory file:.
QUrl urlOfFile(const QString& path) {
  if (path.startsWith(QLatin1String(":/"))) return QUrl(QStringLiteral("qrc") + path);
  return QUrl::fromLocalFile(path);
}

/// The topic a URL names: its file name without ".html".
QString strTopicOf(const QUrl& url) {
  const QString name = url.fileName();
  return name.endsWith(QLatin1String(".html")) ? name.chopped(5) : QString();
}

/// A browser whose pages come from the help files: a link to "topic.html" (relative, as the
/// pages write them) is resolved for the viewer's language, so it finds the English page
/// where the language lacks the topic. Images and other resources load as usual.
class THelpBrowser : public QTextBrowser {
public:
  THelpBrowser(const THelpFiles& files, const QString& language, QWidget* parent)
      : QTextBrowser(parent), _files(files), _language(language) {}

  QVariant loadResource(int type, const QUrl& name) override {
    const QString topic = strTopicOf(name);
    if (type == QTextDocument::HtmlResource && !topic.isEmpty()) {
      QFile file(_files.strGetFile(topic, _language));
      if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return THelpViewer::tr("<h1>No help page</h1><p>There is no help page \"%1\".</p>").arg(topic.toHtmlEscaped());
      return QString::fromUtf8(file.readAll());
    }
    return QTextBrowser::loadResource(type, name);
  }

private:
  const THelpFiles _files;
  const QString _language;
};

}  // namespace

THelpViewer::THelpViewer(THelpFiles files, QString language, QWidget* parent)
    : QDialog(parent), _files(std::move(files)), _language(std::move(language)) {
  setObjectName("helpViewer");
  setWindowTitle(tr("Help"));
  setSizeGripEnabled(true);
  auto makeButton = [this](const QString& text, Qt::ArrowType arrow, const QKeySequence& keys, const QString& name) {
    auto* button = new QToolButton(this);
    button->setText(text);
    button->setArrowType(arrow);
    button->setToolButtonStyle(arrow == Qt::NoArrow ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    button->setShortcut(keys);
    button->setToolTip(text + " (" + keys.toString(QKeySequence::NativeText) + ")");
    button->setAccessibleName(text);
    button->setObjectName(name);
    return button;
  };
  _back = makeButton(tr("Back"), Qt::LeftArrow, QKeySequence::Back, "helpBack");
  _forward = makeButton(tr("Forward"), Qt::RightArrow, QKeySequence::Forward, "helpForward");
  _contents = makeButton(tr("Contents"), Qt::NoArrow, QKeySequence(Qt::ALT | Qt::Key_Home), "helpContents");
  _title = new TStatusLabel(tr("Help topic"), "helpTitle", this);
  QFont bold = _title->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  _title->setFont(bold);

  _browser = new THelpBrowser(_files, _language, this);
  _browser->setObjectName("helpBrowser");
  _browser->setAccessibleName(tr("Help page"));
  _browser->setOpenExternalLinks(true);

  auto* bar = new QHBoxLayout;
  bar->addWidget(_back);
  bar->addWidget(_forward);
  bar->addWidget(_contents);
  bar->addSpacing(12);
  bar->addWidget(_title, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(_browser, 1);

  _back->setEnabled(false);
  _forward->setEnabled(false);
  connect(_back, &QToolButton::clicked, _browser, &QTextBrowser::backward);
  connect(_forward, &QToolButton::clicked, _browser, &QTextBrowser::forward);
  connect(_contents, &QToolButton::clicked, this, [this] { bShowTopic(strGetContentsTopic()); });
  connect(_browser, &QTextBrowser::backwardAvailable, _back, &QWidget::setEnabled);
  connect(_browser, &QTextBrowser::forwardAvailable, _forward, &QWidget::setEnabled);
  connect(_browser, &QTextBrowser::sourceChanged, this, [this] {
    vShowTitle();
    emit topicShown(strGetTopic());
  });
  resize(640, 560);
}

bool THelpViewer::bShowTopic(const QString& topic) {
  const QString path = _files.strGetFile(topic, _language);
  if (path.isEmpty()) return false;
  // The URL names the topic in the chosen language: the browser asks for it and gets the
  // English page where that language lacks it, and relative links stay in the language.
  const QUrl url = urlOfFile(_files.strGetRoot() + '/' + _language + '/' + topic + ".html");
  if (_browser->source() == url)
    _browser->reload();
  else
    _browser->setSource(url, QTextDocument::HtmlResource);
  show();
  raise();
  activateWindow();
  return true;
}

QString THelpViewer::strGetTopic() const { return strTopicOf(_browser->source()); }

QString THelpViewer::strGetShownLanguage() const { return _files.strGetTopicLanguage(strGetTopic(), _language); }

QString THelpViewer::strGetTitle() const { return _title->text(); }

void THelpViewer::vShowTitle() {
  QString title = _browser->documentTitle().simplified();
  if (title.isEmpty()) title = strGetTopic();
  _title->vSetStatus(title);
  setWindowTitle(tr("Help: %1").arg(title));
}
