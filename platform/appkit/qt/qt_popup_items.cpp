/*
 * Presents a vector of titles to Qt as a one-column list model. Views read it through data and
 * flags, both of which let isRow vet the index first. Calls that add or remove rows check their
 * range, then change the vector between Qt's begin and end notices, so that views and the combo
 * box's current item keep up.
 */
#include "platform/appkit/qt/qt_popup_items_p.h"

#include <iterator>

namespace ns::toolkit::qt {

PopUpItems::PopUpItems(std::vector<std::string> titles, QObject* parent)
    : QAbstractListModel(parent), m_titles(std::move(titles)) {}

int PopUpItems::rowCount(const QModelIndex& parent) const {
    // A list: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(m_titles.size());
}

// Guards the vector: title and setData index it unchecked, so an index of another model or past
// the end must stop here.
bool PopUpItems::isRow(const QModelIndex& index) const {
    return index.isValid() && index.model() == this && index.column() == 0 && index.row() >= 0 &&
           index.row() < rowCount();
}

QVariant PopUpItems::data(const QModelIndex& index, int role) const {
    if (!isRow(index) || (role != Qt::DisplayRole && role != Qt::EditRole)) return QVariant();
    return QString::fromStdString(title(index.row()));
}

bool PopUpItems::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!isRow(index) || (role != Qt::DisplayRole && role != Qt::EditRole)) return false;
    m_titles[static_cast<std::size_t>(index.row())] = value.toString().toStdString();
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags PopUpItems::flags(const QModelIndex& index) const {
    if (!isRow(index)) return Qt::NoItemFlags;
    // Without ItemIsEditable a view offers no editor, though setData still takes a new title from
    // code.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

bool PopUpItems::insertRows(int row, int count, const QModelIndex& parent) {
    if (parent.isValid() || row < 0 || row > rowCount() || count < 0) return false;
    if (count == 0) return true;
    // Qt wants the last new row, not the one after it: three rows at 2 are announced as 2 to 4.
    beginInsertRows(QModelIndex(), row, row + count - 1);
    m_titles.insert(std::next(m_titles.begin(), row), static_cast<std::size_t>(count), std::string());
    endInsertRows();
    return true;
}

bool PopUpItems::removeRows(int row, int count, const QModelIndex& parent) {
    // The end may equal the row count: of five rows, two can go from row 3, but not three.
    if (parent.isValid() || row < 0 || count < 0 || row + count > rowCount()) return false;
    if (count == 0) return true;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    auto first = std::next(m_titles.begin(), row);
    m_titles.erase(first, std::next(first, count));
    endRemoveRows();
    return true;
}

void PopUpItems::insertTitles(int row, const std::vector<std::string>& titles) {
    if (titles.empty() || row < 0 || row > rowCount()) return;
    beginInsertRows(QModelIndex(), row, row + static_cast<int>(titles.size()) - 1);
    m_titles.insert(std::next(m_titles.begin(), row), titles.begin(), titles.end());
    endInsertRows();
}

}  // namespace ns::toolkit::qt
