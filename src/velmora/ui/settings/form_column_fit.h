#pragma once

#include <vector>

#include <QObject>
#include <QPointer>

class QFormLayout;
class QWidget;

namespace velmora::ui {

/// Lines up several forms of one window: every label column as wide as the widest label, so the fields of all of
/// them start at one edge; with `size_number_fields`, their number and time fields share one width, the widest
/// content's, instead of stretching across the window. Redone when the host's font or style changes (a zoom, a
/// profile). A child of the host.
class FormColumnFit : public QObject
{
public:
    FormColumnFit(QWidget* host, std::vector<QFormLayout*> forms, bool size_number_fields);

    void apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_host;
    std::vector<QPointer<QFormLayout>> m_forms;
    bool m_size_number_fields;
    bool m_queued = false;
};

} // namespace velmora::ui
