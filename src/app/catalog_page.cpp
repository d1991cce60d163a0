/*
 * Builds the catalogue page as one string, with its style and script inline, and touches no files
 * itself. CatalogPage writes the head, a line of links with counts, the filter box and then the
 * sections, handing each entry to Card, which appends to the same string. Names, titles, notes and
 * file paths pass through HtmlText on their way into the markup, while section ids go in as they
 * stand. The script relies on the card class and the data-name attribute that Card writes, so the
 * two have to change together.
 */
#include "app/catalog_page.h"

#include <algorithm>

#include "base/format.h"

namespace facetry::app {

namespace {

// A card is at least about 180 pixels wide: a 256-pixel thumbnail is shown smaller rather than
// leaving one card a row on a narrow window.
const char* const kStyle = R"(<style>
body { font: 14px/1.4 sans-serif; margin: 1em 1.5em; background: #f3f3f5; color: #222; }
h1 { font-size: 1.4em; margin: 0 0 .2em; }
h2 { font-size: 1.15em; margin: 1.4em 0 .6em; }
.grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(180px, 1fr)); gap: 12px; }
.card { margin: 0; background: #fff; border: 1px solid #ccd; border-radius: 6px; padding: 6px; }
.card img, .card .none { display: block; width: 100%; height: auto; aspect-ratio: 1; }
.card .none { background: #ddd; color: #a00; overflow: auto; font-size: .85em; box-sizing: border-box; padding: .5em; }
.card.refused { border-color: #c33; }
.card figcaption { margin-top: 4px; }
.name { font: bold 1.05em monospace; }
.counts { color: #555; }
#filter { font: inherit; padding: .2em .4em; width: 16em; }
</style>
)";

// Hidden until the script runs, so that a reader without scripts sees no dead control.
const char* const kScript = R"(<script>
(function () {
  var box = document.getElementById('filter');
  box.hidden = false;
  box.addEventListener('input', function () {
    var text = box.value.trim().toUpperCase();
    document.querySelectorAll('.card').forEach(function (card) {
      card.hidden = text !== '' && card.dataset.name.indexOf(text) < 0;
    });
  });
})();
</script>
)";

// Zero takes the plural as well: 0 polygons, 1 polygon, 2 polygons.
std::string Counted(int32_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void Card(std::string& page, const CatalogEntry& entry, int32_t size) {
  const std::string name = HtmlText(entry.name);
  page += "<figure class=\"card";
  if (entry.refused) page += " refused";
  // The filter script searches this attribute with upper-cased text, so a name needs its letters
  // in upper case to be found.
  page += "\" data-name=\"" + name + "\">\n";
  // The missing picture, not the refusal, decides this branch: the note then fills a box of the
  // same square shape, which keeps the grid even.
  if (!entry.picture.empty())
    page += "<img src=\"" + HtmlText(entry.picture) + "\" width=\"" + std::to_string(size) +
            "\" height=\"" + std::to_string(size) + "\" alt=\"" + name + "\" loading=\"lazy\">\n";
  else
    page += "<div class=\"none\">" + HtmlText(entry.note) + "</div>\n";
  page += "<figcaption><span class=\"name\">" + name + "</span><br>\n";
  if (entry.refused) {
    page += "<span class=\"counts\">refused: nothing written</span>";
  } else {
    page += "<span class=\"counts\">" + Counted(entry.polygons, "polygon", "polygons") + ", " +
            Counted(entry.textures, "texture", "textures") + "</span><br>\n";
    bool first = true;
    for (const std::string& file : entry.files) {
      const size_t dot = file.rfind('.');
      // The link text is what follows the last dot, so a file ending in .glb is labelled glb; a
      // name without a dot is shown whole.
      const std::string kind = dot == std::string::npos ? file : file.substr(dot + 1);
      // The page lies in the catalogue folder, one level below the output folder, hence the step
      // up before each file path.
      page += (first ? "" : " &middot; ") + std::string("<a href=\"../") + HtmlText(file) + "\">" +
              HtmlText(kind) + "</a>";
      first = false;
    }
  }
  page += "</figcaption>\n</figure>\n";
}

}  // namespace

// Escapes for element text and for attributes in either kind of quote, so one function serves both
// places. Each input character is looked at once, which keeps the ampersand of an added escape
// from being escaped again.
std::string HtmlText(std::string_view raw) {
  // The page declares UTF-8; folder names and messages may hold bytes that are not.
  const std::string text = ValidUtf8(raw);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string CatalogPage(const std::string& title, const std::vector<CatalogSection>& sections,
                        int32_t size) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      HtmlText(title) + "</title>\n" + kStyle + "</head>\n<body>\n<h1>" + HtmlText(title) +
      "</h1>\n<p>";
  bool first = true;
  for (const CatalogSection& section : sections) {
    const auto refused = std::count_if(section.entries.begin(), section.entries.end(),
                                       [](const CatalogEntry& e) { return e.refused; });
    // The link target must equal the id that the section's heading gets below.
    page += (first ? "" : "; ") + std::string("<a href=\"#") + section.id + "\">" +
            HtmlText(section.title) +
            "</a>: " + Counted(static_cast<int32_t>(section.entries.size()), "object", "objects");
    if (refused > 0) page += " (" + std::to_string(refused) + " refused)";
    first = false;
  }
  page +=
      "</p>\n<p><input id=\"filter\" type=\"search\" placeholder=\"filter by name\" "
      "aria-label=\"filter by name\" hidden></p>\n";
  for (const CatalogSection& section : sections) {
    page += "<h2 id=\"" + section.id + "\">" + HtmlText(section.title) + "</h2>\n";
    // An empty section keeps its heading, so its link above still leads somewhere, and explains
    // itself with the missing text instead of a grid.
    if (section.entries.empty()) {
      page += "<p>" + HtmlText(section.missing) + "</p>\n";
      continue;
    }
    page += "<div class=\"grid\">\n";
    for (const CatalogEntry& entry : section.entries) Card(page, entry, size);
    page += "</div>\n";
  }
  page += std::string(kScript) + "</body>\n</html>\n";
  return page;
}

}  // namespace facetry::app
