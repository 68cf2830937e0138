#pragma once

#include <cstddef>
#include <string>

#include "velmora/application/services/valuation/attendance_cycle_row.h"
#include "velmora/application/services/valuation/cycle_export_cells.h"
#include "velmora/application/services/valuation/results_view.h"

namespace velmora::application {

/// Writes rows of a ResultsDailyTexts before it is shared. One writer a thread.
class DailyTextsWriter
{
public:
    explicit DailyTextsWriter(ResultsDailyTexts& texts);

    /// Forms row `row` from the cycle as loaded and as compensated.
    void set(std::size_t row, const AttendanceCycleRow& loaded, const AttendanceCycleRow& adjusted);

    /// "employee id|work date|cycle|check-in|check-out".
    static std::string key_of(const AttendanceCycleRow& row);

private:
    void form(const AttendanceCycleRow& row, const std::string& key, std::string& block);

    ResultsDailyTexts& m_texts;
    CycleCells m_cells{false, true};
    std::string m_loaded;
    std::string m_adjusted;
};

} // namespace velmora::application
