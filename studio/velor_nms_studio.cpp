// velor-nms-studio: the desktop studio. Sets up the port, shows the link and sends files to
// an NMS radio modem with a map of every block.
#include <QApplication>
#include <iostream>

#include "frontend/Interruption.h"
#include "frontend/ToolSupport.h"
#include "gui/TPortSetupStore.h"
#include "studio/core/StudioLanguage.h"
#include "studio/core/StudioPortSetup.h"
#include "studio/window/TStudioMainWindow.h"

int main(int argc, char** argv) {
  // --help and --version answer without a display.
  for (int i = 1; i < argc; ++i) {
    const String argument = argv[i];
    if (argument == "--help") {
      std::cout << strGetStudioUsage();
      return 0;
    }
    if (argument == "--version") {
      std::cout << strGetVersionLine("velor-nms-studio") << "\n";
      return 0;
    }
  }
  // First, before any thread exists (Qt starts its own): Ctrl-C, SIGTERM and SIGHUP reach
  // the window as a request to end, as they end the tool: a running transfer stops with
  // 7010 and its logs, then the studio closes. A second signal ends it at once.
  TInterruption interruption;
  QApplication application(argc, argv);
  QApplication::setApplicationName("velor-nms-studio");
  QApplication::setApplicationDisplayName("Velor NMS Studio");
  QApplication::setDesktopFileName("velor-nms-studio");

  // Qt has taken its own options; the rest are the tools' arguments.
  std::vector<String> arguments;
  const QStringList all = QApplication::arguments();
  for (qsizetype i = 1; i < all.size(); ++i) arguments.push_back(all[i].toStdString());

  // The interface language before any window is made: every tr() sees the translator.
  String error;
  QString language;
  if (!bTakeLanguageArgument(arguments, language, error)) {
    std::cerr << error << "\n\n" << strGetStudioUsage();
    return 2;
  }
  language = strChooseStudioLanguage(language);
  if (!bSetStudioLanguage(language))
    std::cerr << "The translation into \"" << language.toStdString() << "\" is missing; the studio speaks English.\n";

  TdPortSetup setup;
  TPortSetupStore store;
  if (!store.bLoad(setup, error) && !error.empty()) std::cerr << error << "\n";
  TdTransferPresets transfer;
  if (!bParseStudioArguments(arguments, setup, transfer, error)) {
    std::cerr << error << "\n\n" << strGetStudioUsage();
    return 2;
  }
  TStudioMainWindow window(setup, transfer);
  window.show();
  const TInterruption::TGuard guard = interruption.OnInterrupt(
      [&window] { QMetaObject::invokeMethod(&window, &TStudioMainWindow::vEndOnRequest, Qt::QueuedConnection); });
  const int code = QApplication::exec();
  return interruption.iGetExitCode(code);
}
