// The help in several languages: which file a topic shows in which language (the English
// page where a language lacks it), which language the interface takes, and the viewer that
// follows links between pages of a partly translated help.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTextBrowser>
#include <QToolButton>

#include "gui/THelpFiles.h"
#include "gui/THelpViewer.h"
#include "support/TempFolder.h"

namespace {

/// en: index, connection, transfer; de: index, transfer (no connection); fr: an empty folder.
class HelpFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    root = QString::fromStdString(folder.Root());
    Write("en/index.html", "<html><head><title>Contents</title></head><body><a href=\"connection.html\">c</a></body>");
    Write("en/connection.html", "<html><head><title> Connection\n and port </title></head><body>EN-C</body>");
    Write("en/transfer.html", "<html><body>EN-T</body></html>");
    Write("de/index.html",
          "<html><head><title>Inhalt</title></head><body><a href=\"connection.html\">c</a> "
          "<a href=\"transfer.html\">t</a></body>");
    Write("de/transfer.html", "<html><head><title>Übertragung</title></head><body>DE-T</body></html>");
    Write("de/notes.txt", "not a page");
    ASSERT_TRUE(QDir(root).mkpath("fr"));
  }

  void Write(const QString& name, const QByteArray& text) {
    const QString path = root + '/' + name;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  velor_test::TTempFolder folder;
  QString root;
};

TEST_F(HelpFilesTest, ATopicTheLanguageLacksComesInEnglish) {
  const THelpFiles files(root + "/");
  EXPECT_EQ(files.GetLanguages(), QStringList({"en", "de", "fr"}));
  EXPECT_EQ(files.GetTopics("de"), QStringList({"index", "transfer"}));
  EXPECT_EQ(files.GetMissingTopics("de"), QStringList({"connection"}));
  EXPECT_EQ(files.GetMissingTopics("fr"), QStringList({"connection", "index", "transfer"}));
  EXPECT_EQ(files.GetMissingTopics("en"), QStringList());

  struct Case {
    const char* topic;
    const char* language;
    const char* shownIn;  // empty: no page at all
  };
  const Case cases[] = {
      {"transfer", "de", "de"},  {"connection", "de", "en"}, {"connection", "fr", "en"},
      {"transfer", "it", "en"},  {"connection", "en", "en"}, {"unknown", "de", ""},
      {"../en/index", "de", ""}, {"index", "../en", "en"},   {"", "de", ""},
      {"notes", "de", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.topic) + " in " + c.language);
    EXPECT_EQ(files.strGetTopicLanguage(c.topic, c.language), c.shownIn);
    const QString expected = *c.shownIn ? root + '/' + c.shownIn + '/' + c.topic + ".html" : QString();
    EXPECT_EQ(files.strGetFile(c.topic, c.language), expected);
  }

  EXPECT_EQ(files.strGetTitle("transfer", "de"), "Übertragung");
  EXPECT_EQ(files.strGetTitle("connection", "de"), "Connection and port") << "the English page's title";
  EXPECT_EQ(files.strGetTitle("transfer", "en"), "transfer") << "a page without a title is named by its topic";
  EXPECT_EQ(files.strGetTitle("unknown", "de"), "unknown");
}

TEST(HelpLanguage, TheSettingFirstThenTheLocaleThenEnglish) {
  const QStringList shipped = {"en", "de"};
  struct Case {
    const char* setting;
    const char* locale;
    const char* chosen;
  };
  const Case cases[] = {
      {"de", "en_US", "de"}, {"de_AT", "C", "de"},  {"DE-ch", "en_GB", "de"}, {"en", "de_DE", "en"},
      {"", "de_DE", "de"},   {"", "de_AT", "de"},   {"", "fr_FR", "en"},      {"", "C", "en"},
      {"fr", "de_CH", "de"}, {"fr", "fr_FR", "en"}, {"../de", "en_US", "en"}, {"  de ", "en_US", "de"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("setting '") + c.setting + "', locale " + c.locale);
    EXPECT_EQ(THelpFiles::strChooseLanguage(c.setting, QLocale(c.locale), shipped), c.chosen);
  }
  // The locale's languages in the user's order: the first one shipped wins.
  EXPECT_EQ(THelpFiles::strChooseLanguage("", QLocale("fr_FR"), {"en", "fr", "de"}), "fr");
  EXPECT_EQ(THelpFiles::strChooseLanguage("", QLocale("de_DE"), {"en"}), "en");
}

TEST_F(HelpFilesTest, TheViewerFollowsLinksIntoEnglishAndBack) {
  THelpViewer viewer(THelpFiles(root), "de");
  ASSERT_TRUE(viewer.bShowTopic("index"));
  EXPECT_EQ(viewer.strGetTopic(), "index");
  EXPECT_EQ(viewer.strGetShownLanguage(), "de");
  EXPECT_EQ(viewer.strGetTitle(), "Inhalt");
  EXPECT_TRUE(viewer.windowTitle().endsWith("Inhalt"));

  // A link of the German contents to a page German lacks gives the English page.
  QTextBrowser* browser = viewer.pGetBrowser();
  // (The browser resolves a clicked link against the page's URL, as here.)
  browser->setSource(browser->source().resolved(QUrl("connection.html")));
  EXPECT_EQ(viewer.strGetTopic(), "connection");
  EXPECT_EQ(viewer.strGetShownLanguage(), "en");
  EXPECT_TRUE(browser->toPlainText().contains("EN-C"));
  EXPECT_EQ(viewer.strGetTitle(), "Connection and port");

  auto* back = viewer.findChild<QToolButton*>("helpBack");
  auto* forward = viewer.findChild<QToolButton*>("helpForward");
  ASSERT_TRUE(back && forward);
  EXPECT_TRUE(back->isEnabled());
  EXPECT_FALSE(forward->isEnabled());
  back->click();
  EXPECT_EQ(viewer.strGetTopic(), "index");
  EXPECT_EQ(viewer.strGetTitle(), "Inhalt");
  EXPECT_TRUE(forward->isEnabled());
  forward->click();
  EXPECT_EQ(viewer.strGetTopic(), "connection");

  // From the German transfer page on, the pages are German again.
  ASSERT_TRUE(viewer.bShowTopic("transfer"));
  EXPECT_EQ(viewer.strGetShownLanguage(), "de");
  EXPECT_TRUE(browser->toPlainText().contains("DE-T"));

  // A topic no language has is refused and the page stays.
  EXPECT_FALSE(viewer.bShowTopic("unknown"));
  EXPECT_EQ(viewer.strGetTopic(), "transfer");

  viewer.findChild<QToolButton*>("helpContents")->click();
  EXPECT_EQ(viewer.strGetTopic(), "index");
}

}  // namespace
