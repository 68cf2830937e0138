#pragma once

#include <QDate>

#include "velmora/domain/date_time.h"

namespace velmora::ui {

/// The Qt date of a calendar date, for the date fields and the calendar grid.
inline QDate to_qdate(const domain::LocalDate& date)
{
    return QDate(date.year, date.month, date.day);
}

inline domain::LocalDate to_local_date(const QDate& date)
{
    return domain::make_date(date.year(), date.month(), date.day());
}

} // namespace velmora::ui
