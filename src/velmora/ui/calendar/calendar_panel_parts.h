#pragma once

#include <QString>

class QFrame;
class QLabel;
class QTableView;
class QWidget;

namespace velmora::ui {

class RecordsTableBase;

// The pieces the calendar's panels are built of.

/// A framed surface of the side panel.
QFrame* calendar_surface_frame(QWidget* parent);
/// A plain-text label that wraps and lets its panel narrow it.
QLabel* calendar_wrapping_label(const QString& object_name, QWidget* parent, const QString& text = {});
/// A read-only table of whole rows, one selected at a time, without row numbers.
QTableView* calendar_records_table(RecordsTableBase* model, QWidget* parent);

} // namespace velmora::ui
