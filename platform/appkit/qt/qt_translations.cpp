#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "platform/appkit/qt/qt_translations_p.h"
#include "platform/appkit/interface_texts.h"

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

/// Answers Qt's loader from an interface file's strings table.
class StringsTableTranslator final : public QTranslator {
public:
    explicit StringsTableTranslator(const std::string& uiPath) : m_texts(uiPath) {}

    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override {
        if (!sourceText) return {};
        // A text no table has keeps Qt's own.
        std::optional<std::string> text = m_texts.translated(sourceText);
        return text ? QString::fromStdString(*text) : QString();
    }
    bool isEmpty() const override { return false; }

private:
    InterfaceTexts m_texts;
};

}  // namespace

InterfaceTranslation::InterfaceTranslation(const QString& uiPath) {
    if (!QCoreApplication::instance()) return;
    m_translator = std::make_unique<StringsTableTranslator>(uiPath.toStdString());
    QCoreApplication::installTranslator(m_translator.get());
}

InterfaceTranslation::~InterfaceTranslation() {
    if (m_translator) QCoreApplication::removeTranslator(m_translator.get());
}

}  // namespace ns::toolkit::qt
