/*
 * Forms the display texts behind FormedText from their stored numbers, raising negative minutes to
 * zero before they are written.
 */
#include "velmora/domain/formed_text.h"

#include <algorithm>

#include "velmora/domain/text.h"

namespace velmora::domain {

std::string MoneyForm::form(Value value)
{
    return format_money(value);
}

std::string MinutesForm::form(Value value)
{
    return format_minutes(static_cast<long long>(std::max<std::int64_t>(value, 0)));
}

std::string PercentForm::form(Value value)
{
    return percent_text(value) + "%";
}

} // namespace velmora::domain
