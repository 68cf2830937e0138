/*
 * Brings a page request into range; the floor of 1 wins even over a smaller maximum.
 */
#include "velmora/application/pagination.h"

namespace velmora::application {

PageRequest normalize_page(int page, int page_size, int maximum_page_size)
{
    return PageRequest{std::max(1, page), std::max(1, std::min(page_size, maximum_page_size))};
}

} // namespace velmora::application
