// A source of the translation check's fixture: one text translated, one not yet.
#include <QCoreApplication>

QString strConnect() { return QCoreApplication::translate("Page", "Connect"); }
QString strReload() { return QCoreApplication::translate("Page", "Reload"); }
