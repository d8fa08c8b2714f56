/*
 * Forwards the calls of text fields and pop-up buttons to the toolkit objects behind them. Each
 * method asks f() or p() for the object, a dynamic_cast of the shared pointer the handle keeps,
 * and does nothing or returns a default when that yields null. The methods are const because they
 * change the control, not the handle. Copies of a handle therefore act on the same control.
 */
#include "platform/appkit/view.h"

#include <charconv>
#include <cmath>
#include <string>

namespace ns {

void TextField::setObjectValue(const Value& value) const {
    if (!f()) return;
    if (const std::string* s = value.string()) {
        f()->setStringValue(*s);
    } else if (value.isNone()) {
        // A field handed no value shows nothing.
        f()->setStringValue(std::string());
    } else if (const double* r = value.real()) {
        // Written as %.17g would in the C locale, whatever the process's
        // locale is now: the JVM's creation sets it for the whole process
        // for a moment, and may do so on another thread.
        char buf[32];
        // At 17 significant digits the longest text is 24 characters, as in a sign, 17 digits, a
        // point and "e-308", so 32 always suffice. 3.0 gives "3" and 0.1 gives
        // "0.10000000000000001". to_chars writes no terminating null, hence the string built from
        // two pointers.
        auto written = std::to_chars(buf, buf + sizeof buf, *r, std::chars_format::general, 17);
        f()->setStringValue(std::string(buf, written.ptr));
    } else {
        f()->setStringValue(value.description());
    }
}

void PopUpButton::removeAllItems() const {
    if (p()) p()->removeAllItems();
}
void PopUpButton::addItemsWithTitles(const std::vector<std::string>& titles) const {
    if (p()) p()->addItemsWithTitles(titles);
}
void PopUpButton::addItemWithTitle(std::string_view title) const {
    if (p()) p()->addItemWithTitle(std::string(title));
}
void PopUpButton::insertItemWithTitle(std::string_view title, int index) const {
    if (p()) p()->insertItemWithTitle(std::string(title), index);
}
void PopUpButton::removeItemAtIndex(int index) const {
    if (p()) p()->removeItemAtIndex(index);
}
void PopUpButton::selectItemAtIndex(int index) const {
    if (p()) p()->selectItemAtIndex(index);
}
void PopUpButton::selectItemWithTitle(std::string_view title) const {
    if (!p()) return;
    // The index found is what gets selected, so of two items with equal titles the later one can
    // only be reached by selectItemAtIndex.
    int n = p()->numberOfItems();
    for (int i = 0; i < n; ++i) {
        if (p()->itemTitleAtIndex(i) == title) {
            p()->selectItemAtIndex(i);
            return;
        }
    }
}
void PopUpButton::synchronizeTitleAndSelectedItem() const {
    if (p()) p()->synchronizeTitleAndSelectedItem();
}
// An absent pop-up's 0 is also the index of a first item; isAbsent tells the two apart.
int PopUpButton::indexOfSelectedItem() const { return p() ? p()->indexOfSelectedItem() : 0; }
std::string PopUpButton::titleOfSelectedItem() const {
    if (!p()) return {};
    int i = p()->indexOfSelectedItem();
    return i < 0 ? std::string() : p()->itemTitleAtIndex(i);
}
int PopUpButton::numberOfItems() const { return p() ? p()->numberOfItems() : 0; }
std::vector<std::string> PopUpButton::itemTitles() const {
    std::vector<std::string> titles;
    if (!p()) return titles;
    int n = p()->numberOfItems();
    for (int i = 0; i < n; ++i) titles.push_back(p()->itemTitleAtIndex(i));
    return titles;
}
std::string PopUpButton::itemTitleAtIndex(int index) const { return p() ? p()->itemTitleAtIndex(index) : std::string(); }
std::string PopUpButton::displayedTitle() const { return p() ? p()->displayedTitle() : std::string(); }

}  // namespace ns
