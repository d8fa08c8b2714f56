#include "platform/appkit/qt/qt_file_panel_p.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>

#include "platform/appkit/toolkit/open_panel_choice.h"

namespace ns::toolkit::qt {

namespace {

QStringList patternsFor(const std::vector<std::string>& types) {
    QStringList patterns;
    for (const std::string& t : types) patterns << QStringLiteral("*.") + QString::fromStdString(t);
    return patterns;
}

}  // namespace

FilePanelDialog::FilePanelDialog(FilePanelRequest::Type type) {
    // Qt's own dialog everywhere: it behaves the same on every desktop and in
    // tests, which operate it through its widgets.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(type == FilePanelRequest::Type::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    setWindowModality(Qt::ApplicationModal);
    m_request.type = type;
}

void FilePanelDialog::configure(const FilePanelRequest& request) {
    m_request = request;
    m_chosen.clear();
    if (request.type == FilePanelRequest::Type::Save) {
        setWindowTitle(QApplication::translate("QFileDialog", "Save As"));
        setFileMode(QFileDialog::AnyFile);
        if (!request.requiredFileType.empty())
            setNameFilter(QStringLiteral("*.") + QString::fromStdString(request.requiredFileType));
        else
            setNameFilter(QString());
    } else {
        setWindowTitle(QApplication::translate("QFileDialog", "Open"));
        const bool files = listsFiles(request);
        if (files)
            setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        else
            setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly, !files);
        if (files && !request.types.empty())
            setNameFilter(patternsFor(request.types).join(u' '));
        else
            setNameFilter(QString());
    }
    if (request.directory) setDirectory(QString::fromStdString(*request.directory));
    // Nothing chosen yet: what the last run left selected is no choice of this one.
    clearChoice();
    // A name proposed for this run, or none: the last run's name must not
    // come back as a suggestion.
    selectFile(request.file ? QString::fromStdString(*request.file) : QString());
}

bool FilePanelDialog::offers(const QString& path) const {
    if (m_request.type == FilePanelRequest::Type::Save) return !QFileInfo(path).isDir();
    return openChoiceOf(m_request, path.toStdString()) == OpenChoice::Offered;
}

void FilePanelDialog::accept() {
    dropStaleSelection();
    QStringList files = selectedFiles();
    if (m_request.type == FilePanelRequest::Type::Save) {
        // The required type becomes the name's extension before Qt checks
        // for a file to replace, so that the question comes for the file
        // that will be written, and a "No" writes nothing. The name goes
        // into the name field itself: Qt's selectFile leaves a field that
        // has the focus (the user has just pressed Enter in it) as it is,
        // and Qt would then check the name without the extension.
        if (!files.isEmpty() && !m_request.requiredFileType.empty()) {
            const QString type = QString::fromStdString(m_request.requiredFileType);
            const QFileInfo chosen(files.first());
            auto* nameField = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (chosen.suffix() != type && !chosen.isDir() && nameField) {
                if (chosen.absolutePath() != QFileInfo(directory().absolutePath()).absoluteFilePath())
                    setDirectory(chosen.absolutePath());
                clearChoice();
                nameField->setText(chosen.fileName() + u'.' + type);
            }
        }
        QFileDialog::accept();
        return;
    }
    if (files.isEmpty()) return;
    // Qt's dialog would step into a directory on OK; a panel that may choose
    // directories chooses it instead.
    bool anyDirectory = false;
    for (const QString& f : files) {
        if (!QFileInfo::exists(f)) {
            QFileDialog::accept();  // Qt tells the user the file does not exist
            return;
        }
        anyDirectory = anyDirectory || QFileInfo(f).isDir();
    }
    if (anyDirectory && !m_request.canChooseDirectories) {
        QFileDialog::accept();  // steps into the directory
        return;
    }
    for (const QString& f : files) {
        if (!offers(f)) {
            QApplication::beep();
            return;
        }
    }
    if (anyDirectory) {
        m_chosen = files;
        QDialog::accept();
        return;
    }
    QFileDialog::accept();
}

void FilePanelDialog::done(int result) {
    if (result == QDialog::Accepted && m_chosen.isEmpty()) m_chosen = selectedFiles();
    if (result != QDialog::Accepted) m_chosen.clear();
    hideCompletions();
    QFileDialog::done(result);
}

void FilePanelDialog::clearChoice() {
    for (QAbstractItemView* view : findChildren<QAbstractItemView*>())
        if (view->selectionModel()) view->selectionModel()->clearSelection();
}

void FilePanelDialog::dropStaleSelection() {
    // As a path is typed, Qt selects each folder on the way in its views,
    // and lets go of it only while the name field has the focus; after a
    // refused choice one stays selected beside the file typed next, and
    // Enter then takes that folder, steps into it and empties the field.
    // What is selected outside the folder the list shows, or is a folder the
    // typed path runs through, is no choice of the person's: it is let go,
    // and the typed name stands for itself (Qt reads it when nothing is
    // selected).
    const QString listed = QFileInfo(directory().absolutePath()).absoluteFilePath();
    QString typed;
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); name && !name->text().isEmpty())
        typed = QDir::cleanPath(QDir(listed).absoluteFilePath(name->text()));
    for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) {
        QItemSelectionModel* selection = view->selectionModel();
        if (!selection) continue;
        for (const QModelIndex& row : selection->selectedRows()) {
            const QString path = row.data(QFileSystemModel::FilePathRole).toString();
            const bool unlisted = QFileInfo(path).absolutePath() != listed;
            const bool onTheWay = !typed.isEmpty() && typed.startsWith(path + u'/');
            if (unlisted || onTheWay) selection->select(row, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        }
    }
}

void FilePanelDialog::hideCompletions() {
    // The list of names that complete what was typed is a window of its own,
    // and Qt leaves it open when Enter closes the dialog: it then covers the
    // window below and takes the next key the user types there.
    for (QCompleter* completer : findChildren<QCompleter*>())
        if (QAbstractItemView* list = completer->popup(); list && list->isVisible()) list->hide();
}

}  // namespace ns::toolkit::qt
