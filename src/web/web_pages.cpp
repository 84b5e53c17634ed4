// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/web_pages.h"

#include "export/pass_decoder.h"
#include "export/table_output.h"
#include "web/html_text.h"
#include "web/page_grid.h"

namespace web {

namespace {

// Turns archive rows, replayed screens and form values into HTML text, without reading the archive
// or running a replay itself. The functions ending in Body, and LiveFragment, make the inside of a
// page, and PageHtml wraps a body in the head, the link bar and the script tags. Plain text is
// escaped at the point where it is joined in, so callers pass it unescaped; bodies, fragments,
// page grids and the SVG are already markup and go in as they are. FormOf keeps the request's raw
// values so that a form can show them again, even beside an error.
std::string Value(const Parameters& parameters, const char* name) {
    const auto found = parameters.find(name);
    return found == parameters.end() ? std::string() : found->second;
}

// The test is whether a time is held, so 0 milliseconds is written as a time and not as a dash.
std::string TimeOrDash(const std::optional<int64_t>& ms) { return ms ? exporter::TimeText(*ms) : "-"; }

// Only `value` is escaped; label, name and hint go in as they are and have to be fixed texts. The
// maxlength is the bound the server applies itself, so a browser stops typing where a request
// would be refused.
std::string Input(const char* label, const char* name, const std::string& value, const char* hint) {
    return "<label>" + std::string(label) + " <input name=\"" + name + "\" value=\"" + HtmlText(value) +
           "\" maxlength=\"" + std::to_string(kLongestParameter) + "\" placeholder=\"" + hint + "\"></label>";
}

// The options carry no value attribute, so the browser sends their text, which ReadSelection looks
// up again. With no option marked, a browser shows the first one: "any" where it is offered, else
// PACSAT.
std::string SatelliteChoice(const std::string& chosen, bool any) {
    std::string html = "<label>satellite <select name=\"satellite\">";
    if (any) html += "<option value=\"\">any</option>";
    for (const char* name : {"PACSAT", "DOVE", "WEBER", "LUSAT", "ITMSAT", "IY2SAT"}) {
        // Both sides go through SatelliteNamed, so the choice is kept for each spelling that it
        // maps to the same satellite.
        const bool selected = exporter::SatelliteNamed(chosen) == exporter::SatelliteNamed(name);
        html += "<option" + std::string(selected ? " selected" : "") + ">" + name + "</option>";
    }
    return html + "</select></label>";
}

std::string TimeInputs(const FilterForm& form) {
    return Input("from (UTC)", "from", form.from, "2026-12-22") +
           Input("to (UTC)", "to", form.to, "2026-12-22T13:11");
}

// `frame` counts from 1, as the pass page reads it; both parts are numbers, so the link needs no
// escaping.
std::string PassLink(int64_t id, size_t frame) {
    return "/pass/" + std::to_string(id) + "?frame=" + std::to_string(frame);
}

}  // namespace

FilterForm FormOf(const Parameters& parameters) {
    return FilterForm{Value(parameters, "station"), Value(parameters, "satellite"), Value(parameters, "from"),
                      Value(parameters, "to"), Value(parameters, "channels")};
}

// `title` is escaped here but `body` is not. `current` is compared as text with the paths of the
// bar, and "" marks none of them.
std::string PageHtml(const std::string& title, const char* current, const std::string& body,
                     const std::vector<const char*>& scripts) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>" +
        HtmlText(title) +
        " - QUORVEN</title>"
        "<link rel=\"stylesheet\" href=\"/assets/view.css\">";
    // With defer a script runs once the document is parsed; the live script looks for its element
    // at once and would give up if it ran from the head earlier.
    for (const char* script : scripts) html += "<script src=\"" + std::string(script) + "\" defer></script>";
    html += "</head><body><header><strong>QUORVEN</strong>";
    for (const auto& [path, name] :
         {std::pair{"/", "Passes"}, std::pair{"/live", "Live"}, std::pair{"/plot", "Plot"}}) {
        html += "<a href=\"" + std::string(path) + "\"" +
                (std::string(current) == path ? " aria-current=\"page\"" : "") + ">" + name + "</a>";
    }
    html += "</header><main>" + body + "</main></body></html>\n";
    return html;
}

// Takes plain text; a message escaped beforehand would show its entities to the reader.
std::string ErrorBody(const std::string& message) {
    return "<h1>Not answered</h1><p class=\"error\">" + HtmlText(message) + "</p>";
}

std::string PassesBody(const FilterForm& form, const std::vector<archive::PassRow>& passes, int64_t limit,
                       const std::string& error) {
    std::string html = "<h1>Passes, newest first</h1><form class=\"filters\" method=\"get\" action=\"/\">" +
                       Input("station", "station", form.station, "any") +
                       SatelliteChoice(form.satellite, true) + TimeInputs(form) +
                       "<button type=\"submit\">Show</button></form>";
    // Comes before the empty check, since a refused request has no rows either and would otherwise
    // read as "No pass matches". The form stays above the message so the values can be corrected.
    if (!error.empty()) return html + "<p class=\"error\">" + HtmlText(error) + "</p>";
    if (passes.empty()) return html + "<p class=\"note\">No pass matches.</p>";
    html +=
        "<div class=\"scroll\"><table id=\"passes\"><thead><tr><th class=\"n\">pass</th><th>station</th>"
        "<th>satellite</th><th>first reception (UTC)</th><th>last reception (UTC)</th><th "
        "class=\"n\">frames</th>"
        "<th>source</th></tr></thead><tbody>";
    for (const archive::PassRow& pass : passes) {
        // The link asks for the last frame by the pass's count: a pass of 40 frames opens at
        // ?frame=40, its final screen.
        html += "<tr><td class=\"n\"><a href=\"" + PassLink(pass.id, static_cast<size_t>(pass.frames)) +
                "\">" + std::to_string(pass.id) + "</a></td><td>" + HtmlText(pass.station) + "</td><td>" +
                HtmlText(pass.satellite.empty() ? "-" : pass.satellite) + "</td><td>" +
                TimeOrDash(pass.firstMs) + "</td><td>" + TimeOrDash(pass.lastMs) + "</td><td class=\"n\">" +
                std::to_string(pass.frames) + "</td><td>" + HtmlText(pass.source) + "</td></tr>";
    }
    html += "</tbody></table></div>";
    // A full table is the only sign here that older passes may exist: 500 rows at a limit of 500
    // bring the note, 499 do not.
    if (static_cast<int64_t>(passes.size()) == limit) {
        html += "<p class=\"note\">The newest " + std::to_string(limit) +
                " passes; a range of dates shows older ones.</p>";
    }
    return html;
}

// `frame` has to lie in 1..frames, and `pages` has to be the replay up to that same frame, as the
// captions name it.
std::string PassBody(const archive::PassRow& pass, const ReplayedPages& pages, size_t frame, size_t frames,
                     const std::string& header) {
    std::string html = "<h1>Pass " + std::to_string(pass.id) + ": " +
                       HtmlText(pass.satellite.empty() ? "no satellite" : pass.satellite) + " heard by " +
                       HtmlText(pass.station) + "</h1><p class=\"note\">" + TimeOrDash(pass.firstMs) +
                       " to " + TimeOrDash(pass.lastMs) + ", " + std::to_string(frames) + " frames from " +
                       HtmlText(pass.source) + "</p>";
    html += "<nav class=\"steps\" aria-label=\"frames\">";
    // A target of 0 stands for no such step. At frame 1 of 5 the targets are 1, 0, 2 and 5, so
    // "first" and "previous" are off while "next" and "last" are links.
    const std::pair<const char*, size_t> steps[] = {{"first", 1},
                                                    {"previous", frame > 1 ? frame - 1 : 0},
                                                    {"next", frame < frames ? frame + 1 : 0},
                                                    {"last", frames}};
    for (const auto& [name, target] : steps) {
        if (target == 0 || target == frame) {
            html += "<span class=\"off\">" + std::string(name) + "</span>";
        } else {
            // The arrow, Home and End keys find these links by data-step; an off step has none, so
            // its key does nothing.
            html += "<a data-step=\"" + std::string(name) + "\" href=\"" + PassLink(pass.id, target) + "\">" +
                    name + "</a>";
        }
    }
    html += "<span id=\"position\">frame " + std::to_string(frame) + " of " + std::to_string(frames) +
            "</span></nav>";
    // missingFrame has a meaning only when this test holds. The screens below then show the frames
    // before it, even where `frame` is a later one.
    if (pages.missingEquations != decode::kNoSatellite) {
        html += "<p class=\"error\">Frame " + std::to_string(pages.missingFrame) + " names " +
                HtmlText(exporter::SatelliteName(pages.missingEquations)) +
                ", whose equation file this server cannot open: the program would have stopped there.</p>";
    }
    // The header is that of the frame asked for, whether or not the replay got that far; the style
    // sheet keeps the blanks inside code elements.
    html += "<p class=\"note\">Frame " + std::to_string(frame) + ": <code id=\"header\">" + HtmlText(header) +
            "</code></p>";
    html += "<div class=\"screens\"><figure><figcaption>telemetry page (page 1) after frame " +
            std::to_string(frame) + "</figcaption>" + PageGridHtml(pages.telemetry, "telemetry page") +
            "</figure><figure><figcaption>console page (page 0), the same frames</figcaption>" +
            PageGridHtml(pages.console, "console page") + "</figure></div>";
    html +=
        "<p class=\"note\">Keys: left and right arrows step, Home and End go to the first and last "
        "frame.</p>";
    return html;
}

// The result has to stand complete by itself, as the live script replaces everything inside the
// "live" element with it. Each satellite must hold its pages, which are used without a null check.
std::string LiveFragment(const std::vector<LiveSatellite>& satellites, const std::vector<HeardFrame>& heard) {
    std::string html;
    if (satellites.empty()) html += "<p class=\"note\">No satellite heard yet.</p>";
    html += "<div class=\"screens\">";
    for (const LiveSatellite& s : satellites) {
        // The link uses the number of frames that went through the replay, so the pass page opens
        // at the screen shown here.
        html += "<figure data-satellite=\"" + HtmlText(s.satellite) + "\"><figcaption>" +
                HtmlText(s.satellite) + ": <a href=\"" + PassLink(s.pass.id, s.pages->frames) + "\">pass " +
                std::to_string(s.pass.id) + "</a>, " + HtmlText(s.pass.station) + ", last " +
                TimeOrDash(s.pass.lastMs) + "</figcaption>" +
                PageGridHtml(s.pages->telemetry, "telemetry page") + "</figure>";
    }
    html +=
        "</div><h2>Last frames heard</h2><div class=\"scroll\"><table id=\"heard\"><thead><tr>"
        "<th class=\"n\">frame</th><th>time (UTC)</th><th>station</th><th>satellite</th><th>header</th>"
        "</tr></thead><tbody>";
    for (const HeardFrame& f : heard) {
        html += "<tr><td class=\"n\">" + std::to_string(f.id) + "</td><td>" +
                HtmlText(f.time.empty() ? "-" : f.time) + "</td><td>" + HtmlText(f.station) + "</td><td>" +
                HtmlText(f.satellite.empty() ? "-" : f.satellite) + "</td><td><code>" + HtmlText(f.header) +
                "</code></td></tr>";
    }
    return html + "</tbody></table></div>";
}

// The id "live" is what the script looks up; the fragment inside it makes the page readable
// without scripts.
std::string LiveBody(const std::string& fragment) {
    return "<h1>Live</h1><p class=\"note\">The latest telemetry page of each satellite; with scripts on, it "
           "follows "
           "the archive as frames come in, else a reload shows the news.</p><div id=\"live\">" +
           fragment + "</div>";
}

// Three states share the form: an error, no picture yet, which brings the hint, and the drawn SVG,
// which is put in as markup.
std::string PlotBody(const FilterForm& form, const std::string& svg, const std::string& error) {
    std::string html = "<h1>Plot</h1><form class=\"filters\" method=\"get\" action=\"/plot\">" +
                       Input("channels", "channels", form.channels, "30,Battery Volts") +
                       SatelliteChoice(form.satellite, false) +
                       Input("station", "station", form.station, "any") + TimeInputs(form) +
                       "<button type=\"submit\">Draw</button></form>";
    if (!error.empty()) return html + "<p class=\"error\">" + HtmlText(error) + "</p>";
    if (svg.empty()) {
        return html +
               "<p class=\"note\">Channels by number or name, separated by commas, of one satellite.</p>";
    }
    return html + "<div class=\"plot\">" + svg + "</div>";
}

}  // namespace web
