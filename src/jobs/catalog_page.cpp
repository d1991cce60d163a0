// Sections: style; cards; the page.
#include "jobs/catalog_page.h"

#include <algorithm>

#include "base/format.h"
#include "jobs/catalog_script.h"

namespace facetry::app {

namespace {

// --- Style ---

// A card is at least about 180 pixels wide: a 256-pixel thumbnail is shown smaller rather than
// leaving one card a row on a narrow window; on a phone two cards stand side by side.
const char* const kStyle = R"(<style>
body { font: 14px/1.4 sans-serif; margin: 1em 1.5em; background: #f3f3f5; color: #222; }
h1 { font-size: 1.4em; margin: 0 0 .2em; }
h2 { font-size: 1.15em; margin: 1.4em 0 .6em; }
.grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(180px, 1fr)); gap: 12px; }
.card { margin: 0; background: #fff; border: 1px solid #ccd; border-radius: 6px; padding: 6px; overflow-wrap: anywhere; }
.card img, .card .none { display: block; width: 100%; height: auto; aspect-ratio: 1; }
.card .none { background: #ddd; color: #a00; overflow: auto; font-size: .85em; box-sizing: border-box; padding: .5em; }
.card.refused { border-color: #c33; }
.card figcaption { margin-top: 4px; }
.name { font: bold 1.05em monospace; }
.counts { color: #555; }
#filter { font: inherit; padding: .2em .4em; width: 16em; max-width: 60vw; }
#sort { font: inherit; }
@media (max-width: 600px) {
  body { margin: .5em; }
  .grid { grid-template-columns: 1fr 1fr; gap: 6px; }
  .card { padding: 3px; font-size: 12px; }
}
#view { position: fixed; inset: 0; background: #223; color: #eee; display: flex; flex-direction: column; }
#view[hidden] { display: none; }
#view .bar { margin: 0; padding: .4em .6em; }
#view button { font: inherit; }
#view canvas { flex: 1; min-height: 0; width: 100%; touch-action: none; cursor: grab; }
#view #large { flex: 1; min-height: 0; object-fit: contain; image-rendering: pixelated; }
</style>
)";

// --- Cards ---

std::string Counted(int32_t count, const char* one, const char* many) {
  // Zero takes the plural, so an empty section reads "0 objects" and a single one "1 object".
  // filter() in the page's script rewrites the section counts by the same rule, so the two
  // wordings must stay alike.
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// `name` arrives already escaped by Card(), because it goes straight into the alt attribute;
// escaping it again would show "&amp;" as text. The width and height attributes give the file's
// own size, while the style stretches the image to the card's width and keeps it square.
void Picture(std::string& page, const CatalogEntry& entry, const std::string& name, int32_t size) {
  // The link changes the page's fragment, which makes the script's route() look up the card with
  // that id and open the 3D view. So `view` needs a non-empty `stem`; without it the card has no
  // id to find.
  if (entry.view) page += "<a href=\"#" + HtmlText(entry.stem) + "\">";
  if (!entry.picture.empty())
    page += "<img src=\"" + HtmlText(entry.picture) + "\" width=\"" + std::to_string(size) +
            "\" height=\"" + std::to_string(size) + "\" alt=\"" + name + "\" loading=\"lazy\">";
  else
    page += "<div class=\"none\">" + HtmlText(entry.note) + "</div>";
  if (entry.view) page += "</a>";
  page += "\n";
}

// The attributes written here are what the script works on: data-name and the label for the
// filter, data-p and data-t for the sort, the id and data-v for the 3D view. Renaming one means
// changing the script too.
void Card(std::string& page, const CatalogEntry& entry, int32_t size) {
  const std::string name = HtmlText(entry.name);
  page += "<figure class=\"card";
  if (entry.refused) page += " refused";
  page += "\" data-name=\"" + name + "\"";
  // The id has to be unique in the whole page, not just in its section, since sections and
  // controls have ids as well and getElementById returns one element.
  if (!entry.stem.empty()) page += " id=\"" + HtmlText(entry.stem) + "\"";
  // A refused card has no counts to sort by. The script reads the absent values as 0, so such
  // cards sink to the end when sorted by polygons or textures.
  if (!entry.refused)
    page += " data-p=\"" + std::to_string(entry.polygons) + "\" data-t=\"" +
            std::to_string(entry.textures) + "\"";
  if (entry.view) page += " data-v";
  page += ">\n";
  Picture(page, entry, name, size);
  page += "<figcaption><span class=\"name\">" + name + "</span>";
  if (!entry.label.empty()) page += " <span class=\"label\">" + HtmlText(entry.label) + "</span>";
  page += "<br>\n";
  if (entry.refused) {
    page += "<span class=\"counts\">refused: nothing written</span>";
  } else {
    page += "<span class=\"counts\">" + Counted(entry.polygons, "polygon", "polygons") + ", " +
            Counted(entry.textures, "texture", "textures");
    // One user is the normal case and is left unsaid; 3 gives "; used by 3 table entries".
    if (entry.users > 1) page += "; used by " + std::to_string(entry.users) + " table entries";
    page += "</span><br>\n";
    bool first = true;
    for (const std::string& file : entry.files) {
      // The link text is what follows the last dot: "a.tar.gz" gives "gz", and a name without a
      // dot is shown whole.
      const size_t dot = file.rfind('.');
      const std::string kind = dot == std::string::npos ? file : file.substr(dot + 1);
      // The std::string in the middle is needed because two plain C strings cannot be added, and
      // the parentheses keep the choice of separator apart from the rest of the sum.
      page += (first ? "" : " &middot; ") + std::string("<a href=\"../") + HtmlText(file) + "\">" +
              HtmlText(kind) + "</a>";
      first = false;
    }
  }
  page += "</figcaption>\n</figure>\n";
}

// The filter and sort stay hidden until the script runs, so that a reader without scripts sees
// no dead control; so does the 3D view.
const char* const kControls =
    "<p id=\"tools\" hidden><input id=\"filter\" type=\"search\" placeholder=\"filter by name or "
    "address\" aria-label=\"filter by name or address\"> <label>sort by <select id=\"sort\">"
    "<option value=\"name\">address</option><option value=\"p\">polygons</option>"
    "<option value=\"t\">textures</option></select></label></p>\n<p id=\"nomatch\" hidden></p>\n";

// The style gives #view display: flex, which would override the hidden attribute, so it also needs
// its #view[hidden] rule to keep this block out of sight.
const char* const kView =
    "<div id=\"view\" hidden><p class=\"bar\"><button id=\"back\" type=\"button\">&larr; back to "
    "the grid</button> <b id=\"viewname\"></b> <span id=\"viewhint\">drag: turn, wheel or pinch: "
    "zoom, Escape: back</span></p><canvas></canvas><p id=\"noview\" class=\"bar\" hidden></p><img "
    "id=\"large\" alt=\"\" hidden></div>\n";

}  // namespace

// Working byte by byte cannot split a character, because the bytes of a multi-byte UTF-8 sequence
// are all 0x80 or above and the five replaced characters are ASCII. The result fits element text
// and quoted attributes. Call it once per value: a second pass turns "&lt;" into "&amp;lt;".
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

// --- The page ---

std::string CatalogPage(const std::string& title, const std::vector<CatalogSection>& sections,
                        int32_t size) {
  // The charset comes before the title because browsers look for it near the start of the file.
  // Without the viewport line a phone would lay the page out at a desktop width, and the style's
  // 600-pixel rule would not apply.
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      HtmlText(title) + "</title>\n" + kStyle + "</head>\n<body>\n<h1>" + HtmlText(title) +
      "</h1>\n<p>";
  bool first = true;
  for (const CatalogSection& section : sections) {
    const auto refused = std::count_if(section.entries.begin(), section.entries.end(),
                                       [](const CatalogEntry& e) { return e.refused; });
    // `section.id` is written unescaped and must match in three places: this link, data-section,
    // and the section element below. It therefore has to be a plain word. The refused count stays
    // outside the span, since filter() replaces the span's whole text.
    page += (first ? "" : "; ") + std::string("<a href=\"#") + section.id + "\">" +
            HtmlText(section.title) + "</a>: <span class=\"count\" data-section=\"" + section.id +
            "\">" + Counted(static_cast<int32_t>(section.entries.size()), "object", "objects") +
            "</span>";
    if (refused > 0) page += " (" + std::to_string(refused) + " refused)";
    first = false;
  }
  page += std::string("</p>\n") + kControls;
  for (const CatalogSection& section : sections) {
    page += "<section id=\"" + section.id + "\">\n<h2>" + HtmlText(section.title) + "</h2>\n";
    // A section without entries gets no grid, so the sort passes over it, and the filter still
    // counts it as "0 objects".
    if (section.entries.empty()) {
      page += "<p>" + HtmlText(section.missing) + "</p>\n</section>\n";
      continue;
    }
    page += "<div class=\"grid\">\n";
    // The order of the entries is also the sort by "address": the script does not compare names
    // but returns the cards to the order they were written in.
    for (const CatalogEntry& entry : section.entries) Card(page, entry, size);
    page += "</div>\n</section>\n";
  }
  // The script runs as soon as it is parsed and looks up the controls, cards and view at once, so
  // it must follow them. It is inserted unescaped and must not contain a closing script tag.
  page += std::string(kView) + "<script>\n" + kCatalogScript + "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace facetry::app
