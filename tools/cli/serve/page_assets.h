// The dashboard's files, built into the tool: the page, its script and style, and Chart.js.
#pragma once
#include <string_view>
#include <vector>

namespace kavcli::serve {

struct PageAsset {
  const char* name;  // "index.html", "app.js", "style.css", "chart.min.js"
  std::string_view content;
};

const std::vector<PageAsset>& pageAssets();

}  // namespace kavcli::serve
