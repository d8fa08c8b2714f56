#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "platform/appkit/qt/qt_ui_names_p.h"

namespace ns::toolkit::qt {

void installQtTranslations(QApplication& app) {
    // Qt's dialogs (file panels, the buttons of alerts) speak the language
    // the user's settings ask for, as the panel's own texts do. QLocale reads
    // LANGUAGE before LC_ALL, LC_MESSAGES and LANG.
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
    else
        delete translator;
}

}  // namespace ns::toolkit::qt
