// The page's files, compiled in from page/ (EmbedPage.cmake), so the server
// serves them from itself and nothing is fetched from elsewhere.
#pragma once

namespace kova::example {

extern const char kPageHtml[];
extern const char kPageCss[];
extern const char kPageJs[];

}  // namespace kova::example
