/*
 * Checks the length of a search text and builds the Spanish refusal that names the list being
 * searched.
 */
#include "velmora/application/search_limit.h"

#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"

namespace velmora::application {

std::string search_too_long_message(std::string_view subject)
{
    return "La búsqueda de " + std::string(subject) + " admite como máximo " +
           std::to_string(kMaximumSearchCharacters) + " caracteres";
}

void require_searchable(std::string_view search, std::string_view subject)
{
    // Code points are counted, not bytes, and after trimming: 500 letters "á" between blanks pass,
    // 501 throw.
    if (domain::code_point_length(domain::trim(search)) > kMaximumSearchCharacters) {
        throw domain::ValueError(search_too_long_message(subject));
    }
}

} // namespace velmora::application
