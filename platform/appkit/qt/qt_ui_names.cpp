/*
 * Reads a Qt Designer file as a plain XML stream, without building a widget, and lists its widget
 * elements in file order with class, object name, action and shortcut. readUiNames opens the file
 * and checks the root element; readWidgets then fills the list in a single pass. A failure at any
 * stage comes back as text starting with the path, and the widget list is then empty.
 */
#include "platform/appkit/qt/qt_ui_names_p.h"

#include <QFile>
#include <QXmlStreamReader>

namespace ns::toolkit::qt {

namespace {

QString positioned(const QString& path, const QXmlStreamReader& xml) {
    return path + QStringLiteral(": line %1, column %2: %3")
                      .arg(xml.lineNumber())
                      .arg(xml.columnNumber())
                      .arg(xml.errorString());
}

// Walks the whole file, keeping the open elements on a stack: a widget's
// "action" property is the one directly inside the widget element.
void readWidgets(QXmlStreamReader& xml, UiNames& out) {
    enum class Open { Widget, ActionProperty, ShortcutProperty, Other };
    struct Frame {
        Open open;
        // An index and not a pointer, since adding a widget to the vector may move the earlier
        // ones.
        qsizetype widget;  // the innermost widget around this element; -1 outside any
    };
    QVector<Frame> stack;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            if (!stack.isEmpty()) stack.pop_back();
            continue;
        }
        if (!xml.isStartElement()) continue;
        // Each frame hands this index down, so for a string inside a property it names the widget
        // that owns the property.
        const qsizetype around = stack.isEmpty() ? -1 : stack.back().widget;
        if (xml.name() == u"widget") {
            out.widgets.push_back(
                {xml.attributes().value(QLatin1StringView("class")).toString(), xml.attributes().value(QLatin1StringView("name")).toString(), {}, {}});
            stack.push_back({Open::Widget, out.widgets.size() - 1});
        } else if (xml.name() == u"property" && !stack.isEmpty() && stack.back().open == Open::Widget &&
                   xml.attributes().value(QLatin1StringView("name")) == u"action") {
            stack.push_back({Open::ActionProperty, around});
        } else if (xml.name() == u"property" && !stack.isEmpty() && stack.back().open == Open::Widget &&
                   xml.attributes().value(QLatin1StringView("name")) == u"shortcut") {
            stack.push_back({Open::ShortcutProperty, around});
        } else if ((xml.name() == u"string" || xml.name() == u"cstring") && !stack.isEmpty() &&
                   (stack.back().open == Open::ActionProperty || stack.back().open == Open::ShortcutProperty)) {
            // Reads through the element's end, so it takes no frame.
            QString& target = stack.back().open == Open::ActionProperty ? out.widgets[around].action
                                                                         : out.widgets[around].shortcut;
            // A child element inside the text raises a reader error, which ends the loop and makes
            // readUiNames reject the file.
            target = xml.readElementText();
        } else {
            // Elements of no interest need a frame too: each end element pops one, and a layout's
            // own property must not look like the widget's.
            stack.push_back({Open::Other, around});
        }
    }
}

}  // namespace

UiNames readUiNames(const QString& path) {
    UiNames out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = path + QStringLiteral(": ") + file.errorString();
        return out;
    }
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement() || xml.name() != u"ui") {
        out.error = xml.hasError() ? positioned(path, xml)
                                   : path + QStringLiteral(": not a Qt Designer interface file (no <ui> element)");
        return out;
    }
    readWidgets(xml, out);
    // The walk also stops at a syntax error, so widgets read up to that point are dropped and no
    // half-read list is returned.
    if (xml.hasError()) {
        out.error = positioned(path, xml);
        out.widgets.clear();
        return out;
    }
    if (out.widgets.isEmpty()) out.error = path + QStringLiteral(": the file describes no widget");
    return out;
}

}  // namespace ns::toolkit::qt
