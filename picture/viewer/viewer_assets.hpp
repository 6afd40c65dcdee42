#pragma once

// The viewer page's own files, built into the program from
// picture/viewer/page (embed_page.cmake).

#include <string_view>

namespace diskcompact::picture {

// The page, with a marker where each of the others goes in.
extern const std::string_view viewerHtml;
extern const std::string_view viewerCss;
extern const std::string_view viewerJs;

}  // namespace diskcompact::picture
