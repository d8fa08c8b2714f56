// Texts in the user's language: Qt's own dialogs through Qt's translations,
// interface files through their bundle's strings tables.
#pragma once

#include <QString>

#include <memory>

class QApplication;
class QTranslator;

namespace ns::toolkit::qt {

/// While it lives, Qt's loader takes the texts of the interface file at
/// `uiPath` from the strings table of the same name ("JDBCSignbox.strings")
/// in the language folders of the bundle holding the file, in the user's
/// language order. A file outside a bundle keeps its texts.
class InterfaceTranslation {
public:
    explicit InterfaceTranslation(const QString& uiPath);
    ~InterfaceTranslation();
    InterfaceTranslation(const InterfaceTranslation&) = delete;
    InterfaceTranslation& operator=(const InterfaceTranslation&) = delete;

private:
    std::unique_ptr<QTranslator> m_translator;
};

/// Loads Qt's translations of its own dialogs for the user's language.
void installQtTranslations(QApplication& app);

}  // namespace ns::toolkit::qt
