// The studio's help and language: F1 opens the topic of the page or dialog with the focus,
// the shipped help has every topic the studio opens, and the interface language comes from
// the command line, studio.ini or the locale and turns the window German.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QSettings>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/THelpFiles.h"
#include "gui/THelpViewer.h"
#include "gui/TPortSetupDialog.h"
#include "studio/core/StudioHelp.h"
#include "studio/core/StudioLanguage.h"
#include "studio/values/TValueTableModel.h"
#include "studio/window/TStudioMainWindow.h"
#include "support/TempFolder.h"

namespace {

/// The studio's settings and port folders of this test only, and English again afterwards.
class StudioHelpTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The settings and port folders are pointed into this test's temporary folder, so the test
    // neither reads nor writes the user's own; the 1 overwrites any value already set.
    setenv("XDG_CONFIG_HOME", (folder.Path() / "config").c_str(), 1);
    setenv("VELOR_NMS_PORT_DIR", (folder.Path() / "ports").c_str(), 1);
  }
  void TearDown() override {
    // The language is global to the process, so it is set back to English for the tests that
    // follow.
    bSetStudioLanguage("en");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("VELOR_NMS_PORT_DIR");
  }

  /// Shows `window`, puts the focus on `widget` and presses F1 there.
  static THelpViewer* pPressF1(QWidget* window, QWidget* widget) {
    // The window must be active and the widget must really hold the focus before F1 goes out,
    // because the key goes to the focused widget.
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    widget->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([widget] { return widget->hasFocus(); }));
    QTest::keyClick(widget, Qt::Key_F1);
    // After the key press, the first visible help viewer among the top-level windows is the
    // result; if no viewer opened, the result is null.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* viewer = qobject_cast<THelpViewer*>(top); viewer && viewer->isVisible()) return viewer;
    return nullptr;
  }

  velor_test::TTempFolder folder;
};

TEST_F(StudioHelpTest, EveryTopicTheStudioOpensIsWrittenInEveryLanguage) {
  const THelpFiles files(strGetStudioHelpRoot());
  EXPECT_EQ(GetStudioLanguages(), QStringList({"en", "de"}));
  for (const QString& language : GetStudioLanguages())
    for (const QString& topic : GetStudioHelpTopics()) {
      EXPECT_TRUE(files.bHasTopic(topic, language)) << topic.toStdString() << " in " << language.toStdString();
      // A title equal to the topic's own name would mean the page has no title of its own.
      EXPECT_NE(files.strGetTitle(topic, language), topic) << "a page has a title: " << topic.toStdString();
    }
}

// A plain window with one field inside a page that carries a help topic and one field outside it:
// the first must get the page's topic, the second the topic installed for the window.
TEST_F(StudioHelpTest, F1OpensTheTopicOfTheFocusedPage) {
  QMainWindow window;
  auto* central = new QWidget(&window);
  auto* layout = new QVBoxLayout(central);
  auto* page = new QWidget(central);
  page->setProperty(kHelpTopicProperty, QString(kHelpTopicValues));
  auto* inPage = new QLineEdit(page);
  (new QVBoxLayout(page))->addWidget(inPage);
  auto* outside = new QLineEdit(central);
  layout->addWidget(page);
  layout->addWidget(outside);
  window.setCentralWidget(central);
  vInstallStudioHelp(&window, kHelpTopicTransfer);
  EXPECT_EQ(strGetHelpTopic(inPage), kHelpTopicValues);
  EXPECT_EQ(strGetHelpTopic(outside), kHelpTopicTransfer) << "the window's own topic";

  THelpViewer* viewer = pPressF1(&window, inPage);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->strGetTopic(), kHelpTopicValues);
  // F1 must open help and must not reach the field as typed text.
  EXPECT_EQ(inPage->text(), QString()) << "F1 is not typed into the field";
  viewer->close();

  viewer = pPressF1(&window, outside);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->strGetTopic(), kHelpTopicTransfer);

  // F1 in the help window itself gives the contents; the Help menu's Contents as well.
  viewer->pGetBrowser()->setFocus();
  // In the viewer itself, F1 switches the same viewer to the contents.
  QTest::keyClick(viewer->pGetBrowser(), Qt::Key_F1);
  EXPECT_EQ(viewer->strGetTopic(), kHelpTopicContents);
  viewer->close();
  QAction* contents = window.menuBar()->findChild<QAction*>("actionHelpContents");
  ASSERT_NE(contents, nullptr);
  // The check below uses the pointer to the viewer that was closed, so the menu's Contents must
  // show that same viewer again, not a new one.
  contents->trigger();
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_EQ(viewer->strGetTopic(), kHelpTopicContents);

  // The help window goes with the main window.
  window.close();
  // Closing the main window must also hide its help viewer.
  EXPECT_FALSE(viewer->isVisible());
}

TEST_F(StudioHelpTest, F1InTheStudiosPortDialogOpensTheConnectionPage) {
  TStudioMainWindow window(TdPortSetup{}, TdTransferPresets{});
  EXPECT_NE(window.menuBar()->findChild<QAction*>("actionAbout"), nullptr);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // The port dialog opens as a child of the studio's own window and is found from there; F1 in its
  // first line edit must open the connection topic.
  window.pGetPortSettingsAction()->trigger();
  auto* dialog = window.findChild<TPortSetupDialog*>();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  auto* field = dialog->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  THelpViewer* viewer = pPressF1(dialog, field);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->strGetTopic(), kHelpTopicConnection);
  // The dialog and the window are closed so that no window is left open for the next test.
  dialog->reject();
  window.close();
}

TEST_F(StudioHelpTest, TheLanguageComesFromTheArgumentTheSettingsOrTheLocale) {
  struct Case {
    std::vector<String> arguments;
    bool ok;
    const char* language;  // after the argument
    std::vector<String> rest;
  };
  // The language argument is taken out of the list, and the rest stays in order. The key matches
  // in any case even when quoted, "de_AT" comes out as "de", and the last language argument wins.
  // "languages=" is not the key, so it is left in the list. An unknown or empty language is
  // refused.
  const Case cases[] = {
      {{"comport=3", "language=de", "timeout=2"}, true, "de", {"comport=3", "timeout=2"}},
      {{"'LANGUAGE=de_AT'"}, true, "de", {}},
      {{"language=de", "language=en"}, true, "en", {}},
      {{"languages=de"}, true, "", {"languages=de"}},
      {{"language=fr"}, false, "", {}},
      {{"language="}, false, "", {}},
  };
  for (const Case& c : cases) {
    std::vector<String> arguments = c.arguments;
    QString language;
    String error;
    SCOPED_TRACE(c.arguments.front());
    EXPECT_EQ(bTakeLanguageArgument(arguments, language, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find("Invalid argument"), String::npos) << error;
      continue;
    }
    EXPECT_EQ(language, c.language);
    EXPECT_EQ(arguments, c.rest);
  }

  const QString ini = QString::fromStdString(folder / "studio.ini");
  // The order is the argument, then the setting in studio.ini, then the locale. A locale with no
  // studio language ("fr_FR") gives English.
  EXPECT_EQ(strChooseStudioLanguage("", QLocale("de_DE"), ini), "de") << "no setting: the locale";
  EXPECT_EQ(strChooseStudioLanguage("", QLocale("fr_FR"), ini), "en");
  QSettings(ini, QSettings::IniFormat).setValue("language", "de");
  EXPECT_EQ(strChooseStudioLanguage("", QLocale("en_US"), ini), "de") << "the setting over the locale";
  EXPECT_EQ(strChooseStudioLanguage("en", QLocale("de_DE"), ini), "en") << "the argument over the setting";
  QSettings(ini, QSettings::IniFormat).setValue("language", "xx");
  // The setting "xx" fits no language, so the choice falls through to the locale: "de_CH" gives
  // "de".
  EXPECT_EQ(strChooseStudioLanguage("", QLocale("de_CH"), ini), "de") << "a setting no language fits is passed over";
}

TEST_F(StudioHelpTest, TheGermanInterfaceAndItsHelp) {
  ASSERT_TRUE(bSetStudioLanguage("de"));
  EXPECT_EQ(strGetStudioLanguage(), "de");
  {
    // This window is built and destroyed inside the block, while German is set.
    TStudioMainWindow window(TdPortSetup{}, TdTransferPresets{});
    EXPECT_EQ(window.pGetConnectAction()->text(), "Verbinden");
    EXPECT_EQ(window.pGetPortSettingsAction()->text(), "Porteinstellungen…");
    THelpViewer* viewer = pShowStudioHelp(&window, kHelpTopicTransfer);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->strGetShownLanguage(), "de");
    EXPECT_EQ(viewer->strGetTitle(), "Dateiübertragung");
    EXPECT_EQ(viewer->findChild<QToolButton*>("helpBack")->text(), "Zurück");
    // "%n" texts go through the plural forms of the translation: 1 gives "Wert" and 3 gives
    // "Werte".
    EXPECT_EQ(TValueTableModel::tr("%n value(s)", nullptr, 1), "1 Wert");
    EXPECT_EQ(TValueTableModel::tr("%n value(s)", nullptr, 3), "3 Werte");
  }
  // Back to English: the translators are removed again.
  ASSERT_TRUE(bSetStudioLanguage("en"));
  // A new window is built after the switch back, to read its texts in English.
  TStudioMainWindow window(TdPortSetup{}, TdTransferPresets{});
  EXPECT_EQ(window.pGetConnectAction()->text(), "Connect");
  EXPECT_EQ(pShowStudioHelp(&window, kHelpTopicTransfer)->strGetTitle(), "File transfer");
  // Counted texts read as English counts them.
  EXPECT_EQ(TValueTableModel::tr("%n value(s)", nullptr, 1), "1 value");
  EXPECT_EQ(TValueTableModel::tr("%n value(s)", nullptr, 3), "3 values");
  // English uses the plural for zero: "0 values".
  EXPECT_EQ(TValueTableModel::tr("Not readable: %n value(s)", nullptr, 0), "Not readable: 0 values");
}

}  // namespace
