#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "platform/appkit/qt/qt_translations_p.h"
#include "platform/foundation/bundle.h"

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

namespace ns::toolkit::qt {

namespace {

/// Answers Qt's loader from a bundle's strings table.
class StringsTableTranslator final : public QTranslator {
public:
    StringsTableTranslator(const Bundle& bundle, std::string table) : m_bundle(bundle), m_table(std::move(table)) {}

    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override {
        if (!sourceText || !*sourceText) return {};
        std::string text = m_bundle.localizedStringForKey(sourceText, "", m_table);
        // The key itself comes back when no table has it: Qt keeps its text.
        if (text == sourceText) return {};
        return QString::fromStdString(text);
    }
    bool isEmpty() const override { return false; }

private:
    const Bundle& m_bundle;
    std::string m_table;
};

}  // namespace

InterfaceTranslation::InterfaceTranslation(const QString& uiPath) {
    // <X.bundle>/Resources/<name>.ui, or a language folder's copy of it.
    QFileInfo file(uiPath);
    QDir dir = file.absoluteDir();
    while (dir.dirName() != QLatin1String("Resources")) {
        if (!dir.cdUp() || dir.isRoot()) return;
    }
    if (!dir.cdUp()) return;
    Bundle* bundle = Bundle::bundleWithPath(dir.absolutePath().toStdString());
    if (!bundle || !QCoreApplication::instance()) return;
    m_translator = std::make_unique<StringsTableTranslator>(*bundle, file.completeBaseName().toStdString());
    QCoreApplication::installTranslator(m_translator.get());
}

InterfaceTranslation::~InterfaceTranslation() {
    if (m_translator) QCoreApplication::removeTranslator(m_translator.get());
}

}  // namespace ns::toolkit::qt
