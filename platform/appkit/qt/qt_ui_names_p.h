// The named widgets of a Qt Designer interface file, read from the file
// itself: Qt's loader builds the widgets, but only the file says which of
// them are the file's own (a combo box, say, makes children of its own) and
// which action each control sends.
#pragma once

#include <QString>
#include <QVector>

#include <memory>

class QApplication;
class QTranslator;

namespace ns::toolkit::qt {

struct UiNames {
    struct Widget {
        QString className;
        QString name;
        QString action;    // the "action" property; empty when the control sends none
        QString shortcut;  // a button's key ("Esc"), which Qt's loader drops when it translates
    };
    QVector<Widget> widgets;  // in file order, the top-level widget first
    QString error;            // why the file cannot be used; empty when it can
};

UiNames readUiNames(const QString& path);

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

/// The dynamic property that tells which answer an alert's button gives.
inline constexpr char kAlertReturnProperty[] = "nsAlertReturn";

}  // namespace ns::toolkit::qt
