#pragma once
// The studio's interface language: chosen once at start from the command line (language=de),
// studio.ini's "language" or the system's locale, English when none of them names a language
// the studio ships; then the translators of the studio and of Qt's own dialogs are installed
// and the help shows its pages in the same language.
#include <QLocale>
#include <QString>
#include <QStringList>
#include <vector>

#include "base/VelorTypes.h"

/// The root of the studio's help pages (embedded in the executable).
QString strGetStudioHelpRoot();

/// The languages the studio ships: those its help is written in, English first.
QStringList GetStudioLanguages();

/// Takes the language=NAME arguments out of `arguments` (apostrophes around them are dropped,
/// the name may be "de", "de_DE" or "de-AT"); the last one given is put into `language`.
/// False with `error` set when one names no language the studio ships.
bool bTakeLanguageArgument(std::vector<String>& arguments, QString& language, String& error);

/// The interface language: `argument` when given, else the "language" of `settingsFile`
/// (default: studio.ini in the config folder), else `locale`'s, else English.
QString strChooseStudioLanguage(const QString& argument, const QLocale& locale = QLocale::system(),
                                const QString& settingsFile = QString());

/// Makes `language` the interface language: installs the studio's translation and Qt's own
/// (standard buttons and dialogs) into the application, replacing those of an earlier call.
/// English needs none. False when the studio's translation for `language` is missing; the
/// interface then stays English.
bool bSetStudioLanguage(const QString& language);

/// The language set by bSetStudioLanguage; English before.
QString strGetStudioLanguage();
