#pragma once

// ICU conversions shared by the domain's text rules; only domain .cpp files include this, as only they link ICU.

#include <string_view>

#include <unicode/unistr.h>

namespace velmora::domain {

/// UTF-8 to ICU text; malformed bytes become U+FFFD so that ICU always sees well-formed text.
icu::UnicodeString to_unicode(std::string_view text);

} // namespace velmora::domain
