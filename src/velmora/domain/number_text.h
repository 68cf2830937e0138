#pragma once

#include <string>

#include "velmora/domain/date_time.h"

namespace velmora::domain {

// The texts of format_hm, format_minutes, format_money and percent_text (text.h) appended to `out`, for writers that
// form many of them into one reused buffer. They are the same functions: those return what these append.
void append_hm(std::string& out, long long minutes);
void append_minutes(std::string& out, long long minutes);
/// Throws ValueError on NaN or infinity, as format_money does.
void append_money(std::string& out, double amount);
void append_percent_text(std::string& out, double fraction);
/// format_date and format_storage (date_time.h) appended the same way.
void append_date(std::string& out, const LocalDate& date);
void append_storage(std::string& out, const LocalDateTime& value);

} // namespace velmora::domain
