// The build check of the shipped languages, and the translator's helper.
//
//   velor_translation_check check --lupdate LUPDATE --root SOURCE_ROOT --dir DIR... --help HELP_ROOT TS...
//     Runs lupdate over the sources into a copy of each .ts file (the files themselves stay
//     as they are) and fails when a text of the interface has no translation there, or when
//     a shipped language lacks a help page that English has. Each missing text is listed as
//     a line "context<TAB>source<TAB>" under the file's name, with where it is used, ready to
//     be filled in and given to `apply`.
//   velor_translation_check apply TS TSV
//     Puts the translations of TSV (lines "context<TAB>source<TAB>translation", a numerus
//     text with one more column per plural form; \t, \n and \\ stand for themselves) into
//     TS, marked finished. Other entries and the file's layout stay as they are.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cstdio>

#include "gui/THelpFiles.h"

namespace {

QTextStream& out() {
  static QTextStream stream(stdout);
  return stream;
}

QTextStream& err() {
  static QTextStream stream(stderr);
  return stream;
}

struct TdMessage {
  QString strContext;
  QString strSource;
  QStringList Locations;  // "file:line", relative to the source root
  bool bFinished = false;
};

/// The messages of a .ts file; false with `error` when it is not one.
bool bReadMessages(const QString& path, const QString& root, QString& language, QList<TdMessage>& messages,
                   QString& error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error = path + ": " + file.errorString();
    return false;
  }
  QXmlStreamReader xml(&file);
  QString context;
  TdMessage message;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      const auto name = xml.name();
      if (name == QLatin1String("TS")) {
        language = xml.attributes().value("language").toString();
      } else if (name == QLatin1String("name")) {
        context = xml.readElementText();
      } else if (name == QLatin1String("message")) {
        message = TdMessage();
        message.strContext = context;
      } else if (name == QLatin1String("source")) {
        message.strSource = xml.readElementText();
      } else if (name == QLatin1String("location")) {
        // lupdate writes the file relative to the .ts file.
        QString where = QDir::cleanPath(
            QFileInfo(path).absoluteDir().absoluteFilePath(xml.attributes().value("filename").toString()));
        if (where.startsWith(root)) where = where.mid(root.size());
        message.Locations << where + ':' + xml.attributes().value("line").toString();
      } else if (name == QLatin1String("translation")) {
        const QString type = xml.attributes().value("type").toString();
        if (type == QLatin1String("vanished") || type == QLatin1String("obsolete")) {
          message.strSource.clear();  // no longer used: not shipped
          xml.skipCurrentElement();
          continue;
        }
        // A plain text, or one form per plural; every one must be there.
        bool filled = true;
        QString text;
        bool forms = false;
        while (!xml.atEnd()) {
          xml.readNext();
          if (xml.isCharacters()) text += xml.text();
          if (xml.isStartElement() && xml.name() == QLatin1String("numerusform")) {
            forms = true;
            if (xml.readElementText().isEmpty()) filled = false;
          }
          if (xml.isEndElement() && xml.name() == QLatin1String("translation")) break;
        }
        if (!forms && text.isEmpty()) filled = false;
        message.bFinished = filled && type != QLatin1String("unfinished");
      }
    } else if (xml.isEndElement() && xml.name() == QLatin1String("message") && !message.strSource.isEmpty()) {
      messages << message;
    }
  }
  if (xml.hasError()) {
    error = QString("%1:%2: %3").arg(path).arg(xml.lineNumber()).arg(xml.errorString());
    return false;
  }
  return true;
}

QString strEscape(QString text) { return text.replace('\\', "\\\\").replace('\t', "\\t").replace('\n', "\\n"); }

QString strUnescape(const QString& text) {
  QString result;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const QChar next = text[++i];
      result += next == 't' ? QChar('\t') : next == 'n' ? QChar('\n') : next;
    } else {
      result += text[i];
    }
  }
  return result;
}

int iCheck(const QStringList& arguments) {
  QString lupdate, root, help;
  QStringList dirs, tsFiles;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    const bool more = i + 1 < arguments.size();
    if (a == "--lupdate" && more)
      lupdate = arguments[++i];
    else if (a == "--root" && more)
      root = QDir(arguments[++i]).absolutePath() + '/';
    else if (a == "--dir" && more)
      dirs << arguments[++i];
    else if (a == "--help" && more)
      help = arguments[++i];
    else
      tsFiles << a;
  }
  if (lupdate.isEmpty() || root.isEmpty() || dirs.isEmpty() || help.isEmpty() || tsFiles.isEmpty()) {
    err() << "usage: velor_translation_check check --lupdate LUPDATE --root DIR --dir DIR... --help HELP_ROOT TS...\n";
    return 2;
  }
  QTemporaryDir temp;
  if (!temp.isValid()) {
    err() << "no temporary folder: " << temp.errorString() << "\n";
    return 2;
  }
  int faults = 0;
  QStringList languages;  // of the .ts files, then those of the help as well
  for (const QString& ts : tsFiles) {
    // lupdate over a copy: what it finds new comes in unfinished, and the file in the
    // sources is left for the translator.
    const QString copy = temp.filePath(QFileInfo(ts).fileName());
    QFile::remove(copy);
    if (!QFile::copy(ts, copy)) {
      err() << ts << ": cannot be copied to " << copy << "\n";
      return 2;
    }
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    QProcess process;
    process.setWorkingDirectory(root);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList lupdateArguments = dirs;
    lupdateArguments << "-I" << root << "-extensions"
                     << "cpp,h"
                     << "-no-obsolete"
                     << "-locations"
                     << "absolute"
                     << "-silent"
                     << "-ts" << copy;
    process.start(lupdate, lupdateArguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
      err() << lupdate << " failed on " << ts << ": " << process.errorString() << "\n" << process.readAll() << "\n";
      return 2;
    }
    QString language, error;
    QList<TdMessage> messages;
    if (!bReadMessages(copy, root, language, messages, error)) {
      err() << error << "\n";
      return 2;
    }
    languages << THelpFiles::strGetLanguagePart(language);
    QList<TdMessage> missing;
    for (const TdMessage& message : messages)
      if (!message.bFinished) missing << message;
    if (missing.isEmpty()) {
      out() << ts << ": all " << messages.size() << " texts translated into " << language << "\n";
      continue;
    }
    faults += static_cast<int>(missing.size());
    out() << ts << ": " << missing.size() << " of " << messages.size() << " texts not translated into " << language
          << " (context, source, translation to fill in; where used):\n";
    for (const TdMessage& message : missing)
      out() << strEscape(message.strContext) << '\t' << strEscape(message.strSource) << "\t\t# "
            << message.Locations.join(", ") << "\n";
  }

  const THelpFiles files(help);
  const QStringList helpLanguages = files.GetLanguages();
  if (!helpLanguages.contains(THelpFiles::strGetFallbackLanguage()) || files.GetTopics("en").isEmpty()) {
    out() << help << ": no English help pages\n";
    ++faults;
  }
  for (const QString& language : helpLanguages)
    if (language != THelpFiles::strGetFallbackLanguage() && !languages.contains(language)) {
      out() << help << '/' << language << ": help pages in a language the interface is not translated into\n";
      ++faults;
      languages << language;
    }
  for (const QString& language : languages) {
    if (!helpLanguages.contains(language)) {
      out() << help << ": no help pages in " << language << "\n";
      ++faults;
      continue;
    }
    const QStringList lacking = files.GetMissingTopics(language);
    if (!lacking.isEmpty()) {
      out() << help << '/' << language << ": lacks the help pages " << lacking.join(", ")
            << " (written in English under " << help << "/en)\n";
      faults += static_cast<int>(lacking.size());
    }
    const QStringList extra = [&] {
      QStringList topics;
      for (const QString& topic : files.GetTopics(language))
        if (!files.bHasTopic(topic, THelpFiles::strGetFallbackLanguage())) topics << topic;
      return topics;
    }();
    if (!extra.isEmpty()) {
      out() << help << '/' << language << ": pages English does not have: " << extra.join(", ") << "\n";
      faults += static_cast<int>(extra.size());
    }
  }
  if (faults > 0) {
    out() << "\nTo fix: scripts/update-translations.sh, then translate what it lists (Qt Linguist, or the lines\n"
             "above with their translation filled in, given to scripts/update-translations.sh --apply TS FILE),\n"
             "and write the missing help pages. See docs/translations.md.\n";
    return 1;
  }
  out() << "Every shipped language has every text and every help page.\n";
  return 0;
}

int iApply(const QStringList& arguments) {
  if (arguments.size() != 2) {
    err() << "usage: velor_translation_check apply TS TSV\n";
    return 2;
  }
  const QString& tsPath = arguments[0];
  QFile tsv(arguments[1]);
  if (!tsv.open(QIODevice::ReadOnly | QIODevice::Text)) {
    err() << arguments[1] << ": " << tsv.errorString() << "\n";
    return 2;
  }
  QHash<QPair<QString, QString>, QStringList> wanted;
  int lineNumber = 0;
  while (!tsv.atEnd()) {
    ++lineNumber;
    QString line = QString::fromUtf8(tsv.readLine());
    line.chop(line.endsWith('\n') ? 1 : 0);
    // A comment (as the check writes the places) ends the line.
    const qsizetype comment = line.indexOf("\t# ");
    if (comment >= 0) line.truncate(comment);
    while (line.endsWith('\t')) line.chop(1);
    if (line.trimmed().isEmpty() || line.startsWith('#')) continue;
    const QStringList columns = line.split('\t');
    if (columns.size() < 3) {
      err() << arguments[1] << ':' << lineNumber << ": no translation (context, source, translation)\n";
      return 2;
    }
    QStringList forms;
    for (qsizetype i = 2; i < columns.size(); ++i) forms << strUnescape(columns[i]);
    wanted.insert({strUnescape(columns[0]), strUnescape(columns[1])}, forms);
  }

  QFile input(tsPath);
  if (!input.open(QIODevice::ReadOnly)) {
    err() << tsPath << ": " << input.errorString() << "\n";
    return 2;
  }
  QByteArray result;
  QXmlStreamReader xml(&input);
  QXmlStreamWriter writer(&result);
  QString context, source;
  bool numerus = false;
  int applied = 0;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == QLatin1String("translation")) {
      const auto found = wanted.constFind({context, source});
      if (found != wanted.constEnd()) {
        // The whole element is replaced: finished, with the given text or forms.
        xml.skipCurrentElement();
        writer.writeStartElement("translation");
        if (numerus) {
          for (const QString& form : *found) writer.writeTextElement("numerusform", form);
        } else {
          writer.writeCharacters(found->join(QString()));
        }
        writer.writeEndElement();
        wanted.remove({context, source});
        ++applied;
        continue;
      }
    }
    if (xml.isStartElement() && xml.name() == QLatin1String("message"))
      numerus = xml.attributes().value("numerus") == QLatin1String("yes");
    writer.writeCurrentToken(xml);
    // Context names and sources are read as they pass.
    if (xml.isStartElement() && (xml.name() == QLatin1String("name") || xml.name() == QLatin1String("source"))) {
      const bool isName = xml.name() == QLatin1String("name");
      QString text;
      while (!xml.atEnd()) {
        xml.readNext();
        writer.writeCurrentToken(xml);
        if (xml.isCharacters()) text += xml.text();
        if (xml.isEndElement()) break;
      }
      (isName ? context : source) = text;
    }
  }
  if (xml.hasError()) {
    err() << tsPath << ':' << xml.lineNumber() << ": " << xml.errorString() << "\n";
    return 2;
  }
  input.close();
  for (auto it = wanted.constBegin(); it != wanted.constEnd(); ++it)
    err() << "not in " << tsPath << ": " << strEscape(it.key().first) << '\t' << strEscape(it.key().second) << "\n";
  QFile output(tsPath);
  if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate) || output.write(result) != result.size()) {
    err() << tsPath << ": " << output.errorString() << "\n";
    return 2;
  }
  out() << tsPath << ": " << applied << " translations applied\n";
  return wanted.isEmpty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QStringList arguments = QCoreApplication::arguments().mid(1);
  const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();
  if (command == "check") return iCheck(arguments);
  if (command == "apply") return iApply(arguments);
  err() << "usage: velor_translation_check check ... | apply TS TSV\n";
  return 2;
}
