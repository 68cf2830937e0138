#pragma once

#include <memory>
#include <optional>

#include <QFileDialog>
#include <QString>

class QWidget;

// Every file and folder chooser of the desktop is built here, so Qt's own chooser (used where the desktop offers no
// native one) shows its path, columns and filter whole at every zoom.

namespace velmora::ui {

enum class FileChoice
{
    /// An existing file to read.
    Open,
    /// A file to write; `directory` may end in the suggested file name.
    Save,
    /// An existing folder.
    Folder,
};

/// A chooser as the real prompts show it: the caption, the starting folder (and suggested name), the filters, and
/// fitted to what it shows (`fit_file_dialog`).
std::unique_ptr<QFileDialog> make_file_dialog(
    QWidget* parent, FileChoice choice, const QString& caption, const QString& directory, const QString& filter = {});

/// Runs the chooser; the chosen path, none when cancelled.
std::optional<QString> run_file_dialog(std::unique_ptr<QFileDialog> dialog);

/// Each time the chooser shows, reads a folder or shows other rows: its detail columns as wide as their titles and
/// their texts, and the chooser as wide as its columns, path and filter need, as far as its screen allows; the names
/// take what the view's room leaves whenever it changes. It opens as tall as the zoom asks, within the screen's free
/// area, its side pane's icons zoomed. Installing twice does nothing more.
void fit_file_dialog(QFileDialog& dialog);

} // namespace velmora::ui
