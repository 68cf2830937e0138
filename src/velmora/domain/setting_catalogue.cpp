/*
 * Turns a setting's fallback value into the text a new installation stores, with one overload per
 * value type and the formats its header promises.
 */
#include "velmora/domain/setting_catalogue.h"

#include "velmora/domain/text.h"

namespace velmora::domain {

namespace {

void append_two_digits(std::string& out, int value)
{
    // Pads to two digits: 6 gives "06" and 19 gives "19". The modulo drops hundreds, so 123 would
    // give "23".
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

} // namespace

std::string seed_text(const IntSetting& setting)
{
    return std::to_string(setting.fallback);
}

std::string seed_text(const DecimalSetting& setting)
{
    return fixed_decimal_text(setting.fallback, setting.seed_decimals);
}

std::string seed_text(const FlagSetting& setting)
{
    return setting.fallback ? "1" : "0";
}

std::string seed_text(const TextSetting& setting)
{
    return std::string(setting.fallback);
}

std::string seed_text(const DateSetting& setting)
{
    return format_date(setting.fallback);
}

std::string seed_text(const TimeSetting& setting)
{
    std::string text;
    append_two_digits(text, setting.fallback.hour);
    text += ':';
    append_two_digits(text, setting.fallback.minute);
    return text;
}

} // namespace velmora::domain
