// The items of a pop-up button on Qt: one title per row, nothing more.
#pragma once

#include <QAbstractListModel>

#include <string>
#include <vector>

namespace ns::toolkit::qt {

/// The model behind a pop-up button's combo box. Qt's own model makes a
/// QStandardItem for every item, each with a few allocations of its own
/// (about 300 bytes in all); with 10,000 templates making them, and freeing
/// them at every rebuild of the list, cost more than anything else the
/// templates add to the panel's start-up. A pop-up item has a title and
/// nothing else, so the titles are kept as the program gave them, and the
/// text a view shows is made when the view asks for it.
///
/// Titles are the display and edit roles; every other role is empty, as
/// for an item given only a text. The combo box's own calls (insertItem,
/// removeItem, clear, setItemText) work through insertRows, removeRows and
/// setData; insertTitles adds many rows as one change.
class PopUpItems final : public QAbstractListModel {
public:
    explicit PopUpItems(std::vector<std::string> titles, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    /// Inserts `titles` before `row` (0 to rowCount()) as one change of the
    /// model, which a view and the combo box hear of once.
    void insertTitles(int row, const std::vector<std::string>& titles);
    /// The title of `row`, which must exist.
    const std::string& title(int row) const { return m_titles[static_cast<std::size_t>(row)]; }

private:
    bool isRow(const QModelIndex& index) const;

    std::vector<std::string> m_titles;
};

}  // namespace ns::toolkit::qt
