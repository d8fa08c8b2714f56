// The named widgets of a Qt Designer interface file, read from the file
// itself: Qt's loader builds the widgets, but only the file says which of
// them are the file's own (a combo box, say, makes children of its own) and
// which action each control sends.
#pragma once

#include <QString>
#include <QVector>

namespace ns::toolkit::qt {

struct UiNames {
    struct Widget {
        QString className;
        QString name;
        QString action;    // the "action" property; empty when the control sends none
        // A button's key ("Esc"). Set again after loading: Qt resets a
        // button's shortcut whenever its text is set, and the file may set
        // the text after the shortcut.
        QString shortcut;
    };
    QVector<Widget> widgets;  // in file order, the top-level widget first
    QString error;            // why the file cannot be used; empty when it can
};

UiNames readUiNames(const QString& path);

}  // namespace ns::toolkit::qt
