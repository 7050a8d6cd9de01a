#include "studio/core/StudioLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>
#include <algorithm>
#include <memory>

#include "base/VelorBase.h"
#include "gui/THelpFiles.h"
#include "studio/core/TStudioSettings.h"

namespace {

/// The translators installed now, owned here so that a second call replaces them. The
/// interface language is one per process, as the application's translators are.
struct TdInstalled {
  QString strLanguage = THelpFiles::strGetFallbackLanguage();
  std::unique_ptr<QTranslator> Studio;
  std::unique_ptr<QTranslator> Qt;
  std::unique_ptr<QTranslator> Plurals;
};

/// The English interface's counted texts: the sources write "%n value(s)", which reads "1
/// value" or "3 values". Every counted noun of the interface takes a plain "s".
class TEnglishPlurals : public QTranslator {
public:
  bool isEmpty() const override { return false; }
  QString translate(const char*, const char* source, const char*, int n) const override {
    if (n < 0 || !source) return {};
    QString text = QString::fromUtf8(source);
    if (!text.contains(QLatin1String("(s)"))) return {};
    return text.replace(QLatin1String("(s)"), n == 1 ? QString() : QStringLiteral("s"));
  }
};

TdInstalled& rInstalled() {
  static TdInstalled installed;
  return installed;
}

void vRemove(std::unique_ptr<QTranslator>& translator) {
  if (translator) QCoreApplication::removeTranslator(translator.get());
  translator.reset();
}

}  // namespace

QString strGetStudioHelpRoot() { return QStringLiteral(":/help"); }

QStringList GetStudioLanguages() { return THelpFiles(strGetStudioHelpRoot()).GetLanguages(); }

bool bTakeLanguageArgument(std::vector<String>& arguments, QString& language, String& error) {
  const QStringList shipped = GetStudioLanguages();
  for (auto it = arguments.begin(); it != arguments.end();) {
    String argument = *it;
    std::erase(argument, '\'');
    const auto equals = argument.find('=');
    if (equals == String::npos || UpperCase(argument.substr(0, equals)) != "LANGUAGE") {
      ++it;
      continue;
    }
    const QString wanted = THelpFiles::strGetLanguagePart(QString::fromStdString(argument.substr(equals + 1)));
    if (!shipped.contains(wanted)) {
      error = "Invalid argument: '" + argument + "' (languages: " + shipped.join(", ").toStdString() + ")";
      return false;
    }
    language = wanted;
    it = arguments.erase(it);
  }
  return true;
}

QString strChooseStudioLanguage(const QString& argument, const QLocale& locale, const QString& settingsFile) {
  const QStringList shipped = GetStudioLanguages();
  QString setting = argument;
  if (THelpFiles::strGetLanguagePart(setting).isEmpty()) {
    const QSettings settings(
        settingsFile.isEmpty() ? TStudioSettings::strGetConfigFolder() + QStringLiteral("studio.ini") : settingsFile,
        QSettings::IniFormat);
    setting = settings.value(QStringLiteral("language")).toString();
  }
  return THelpFiles::strChooseLanguage(setting, locale, shipped);
}

bool bSetStudioLanguage(const QString& language) {
  TdInstalled& installed = rInstalled();
  vRemove(installed.Studio);
  vRemove(installed.Qt);
  vRemove(installed.Plurals);
  installed.strLanguage = THelpFiles::strGetFallbackLanguage();
  if (language == THelpFiles::strGetFallbackLanguage()) {
    installed.Plurals = std::make_unique<TEnglishPlurals>();
    QCoreApplication::installTranslator(installed.Plurals.get());
    return true;
  }

  auto studio = std::make_unique<QTranslator>();
  if (!studio->load(QStringLiteral(":/i18n/velor-nms-studio_") + language)) return false;
  QCoreApplication::installTranslator(studio.get());
  installed.Studio = std::move(studio);
  // Qt's own texts (Yes, No, Cancel, the file dialogs) where the system has them; without
  // them those stay English and the rest is still translated.
  auto qt = std::make_unique<QTranslator>();
  if (qt->load(QStringLiteral("qtbase_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qt.get());
    installed.Qt = std::move(qt);
  }
  installed.strLanguage = language;
  return true;
}

QString strGetStudioLanguage() { return rInstalled().strLanguage; }
