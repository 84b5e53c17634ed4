// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/web_routes.h"

#include <cstdio>
#include <cstdlib>

#include "archive/archive_queries.h"
#include "export/pass_decoder.h"
#include "export/plot.h"
#include "export/table_output.h"
#include "web/live_feed.h"
#include "web/pass_replay.h"
#include "web/web_pages.h"

namespace web {

namespace {

// Maps a request's path and parameters to an Answer, as an HTML page or as JSON under /api/.
// AnswerRequest picks the handler, which first reads its parameters and goes to the archive only
// when they hold, then passes the rows to the page builders or to a JSON Lines writer.
// ReadAskedSeries serves both /plot and /api/series, so the two refuse the same requests with the
// same status. Refusals are ordinary answers with status 400 or 404, carrying the message in the
// form the path would have used.
constexpr const char* kJson = "application/json; charset=utf-8";

Answer Html(int status, const std::string& title, const char* current, const std::string& body,
            const std::vector<const char*>& scripts = {}) {
    return Answer{status, "text/html; charset=utf-8", PageHtml(title, current, body, scripts)};
}

Answer Refused(const std::string& message) { return Html(400, "Not answered", "", ErrorBody(message)); }

// The status is 400 unless given; the series answer hands on a 404 for a channel without readings.
Answer JsonRefused(const std::string& message, int status = 400) {
    exporter::JsonObject error;
    return Answer{status, kJson, error.Key("error").String(message).Close() + "\n"};
}

// What a writer of the JSON Lines tables writes, as one JSON array: the
// same objects, the same writer.
template <typename Write>
std::string JsonArrayOf(Write write) {
    // open_memstream fills these two, and they are dependable only after a flush or close, so they
    // are read after fclose. The buffer is then the caller's to free.
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    if (out == nullptr) throw std::bad_alloc();
    write(out);
    std::fclose(out);
    std::string lines(text, size);
    std::free(text);
    std::string array = "[";
    size_t start = 0;
    // The lines {a} and {b} become "[{a},", a line break and "{b}]"; no lines at all give "[]".
    while (start < lines.size()) {
        const size_t end = lines.find('\n', start);
        // A size above 1 means that an object already follows the bracket, so a comma is due.
        if (array.size() > 1) array += ",\n";
        // Without a final line break `end` is npos, the length is then huge, and substr cuts it to
        // what is left.
        array += lines.substr(start, end - start);
        start = end == std::string::npos ? lines.size() : end + 1;
    }
    return array + "]\n";
}

Answer Passes(const Parameters& parameters, archive::Database& database) {
    archive::Selection selection;
    std::string error = ReadSelection(parameters, selection);
    // Each step runs only while there is no error, so the first refusal is the one shown.
    // PassesBody returns before it uses the limit in that case.
    if (error.empty()) error = ReadLimit(parameters, kMostPasses, selection.rowLimit);
    std::vector<archive::PassRow> passes;
    if (error.empty()) {
        archive::EachPass(database, selection, archive::PassOrder::NewestFirst,
                          [&](const archive::PassRow& pass) { passes.push_back(pass); });
    }
    // A refused request gets the same page with the form still filled in, only with status 400.
    return Html(error.empty() ? 200 : 400, "Passes", "/",
                PassesBody(FormOf(parameters), passes, selection.rowLimit, error));
}

Answer Pass(const std::string& number, const Parameters& parameters, archive::Database& database) {
    // Text that is no number, or one above the bound, leaves `id` empty and ends in the same 404
    // as a number the archive does not hold.
    const std::optional<int64_t> id = WholeNumber(number, INT64_MAX / 10);
    std::optional<archive::PassRow> pass;
    if (id) pass = archive::FindPass(database, *id);
    if (!pass) return Html(404, "No such pass", "", ErrorBody("The archive holds no pass " + number + "."));
    const std::vector<archive::PassFrame> frames = archive::ReadPassFrames(database, pass->id);
    // This return keeps `frame` at 1 or more from here on, which the index frame - 1 below relies
    // on.
    if (frames.empty()) return Html(404, "Empty pass", "", ErrorBody("Pass " + number + " holds no frame."));
    // Without a frame parameter the page shows the end of the pass.
    size_t frame = frames.size();
    const auto asked = parameters.find("frame");
    if (asked != parameters.end()) {
        const std::optional<int64_t> k = WholeNumber(asked->second, static_cast<int64_t>(frames.size()));
        if (!k) {
            // The value has not been through a length check, so the message quotes at most its
            // first 64 characters. An empty "frame=" is refused too, unlike an empty filter.
            return Refused("frame " + asked->second.substr(0, kLongestParameter) +
                           " is not a number from 1 to " + std::to_string(frames.size()));
        }
        frame = static_cast<size_t>(*k);
    }
    // The screens build up from frame to frame, so each request replays the pass from its first
    // frame to the one asked for, and waits while another replay runs.
    const std::unique_ptr<ReplayedPages> pages = ReplayPass(frames, frame);
    exporter::FrameRecord text{};
    // Frames count from 1 in the request and from 0 in the vector: frame 3 is frames[2].
    const archive::Blob& bytes = frames[frame - 1].bytes;
    exporter::ReadFrameText(bytes.bytes.data(), bytes.bytes.size(), text);
    return Html(200, "Pass " + std::to_string(pass->id), "",
                PassBody(*pass, *pages, frame, frames.size(), exporter::ScreenText(text.header)),
                {"/assets/step.js"});
}

// The readings asked for, or why none: a 400 for the request, a 404 when
// the archive holds none of a channel.
struct SeriesAsked {
    std::vector<exporter::PlotSeries> series;
    archive::Selection selection;
    int status = 200;
    std::string error;
};

// The checks run from the selection to the channels to the satellite, and the first failure ends
// them before the archive is read. `error` and `status` are set together, so a caller may test
// either one.
SeriesAsked ReadAskedSeries(const Parameters& parameters, archive::Database& database) {
    SeriesAsked asked;
    std::vector<std::string> channels;
    asked.error = ReadSelection(parameters, asked.selection);
    if (asked.error.empty()) asked.error = ReadChannels(parameters, channels);
    if (asked.error.empty() && channels.empty())
        asked.error = "channels are needed, such as 30,35 or Battery Volts";
    if (asked.error.empty() && asked.selection.satellite.empty()) asked.error = "a satellite is needed";
    if (!asked.error.empty()) {
        asked.status = 400;
        return asked;
    }
    // The limit is fixed for a series; a limit parameter is not read here.
    asked.selection.rowLimit = kMostReadings;
    std::string unmatched;
    asked.series = archive::ReadSeries(database, channels, asked.selection, unmatched);
    // One channel without readings fails the whole request, even when others were found.
    if (!unmatched.empty()) {
        asked.status = 404;
        asked.error = "the archive holds no timed reading of " + asked.selection.satellite + " channel \"" +
                      unmatched + "\" in the range asked for";
    }
    return asked;
}

Answer Plot(const Parameters& parameters, archive::Database& database) {
    const FilterForm form = FormOf(parameters);
    // Opening /plot without a query shows the empty form; going on would answer 400 for the
    // missing channels.
    if (parameters.empty()) return Html(200, "Plot", "/plot", PlotBody(form, "", ""));
    const SeriesAsked asked = ReadAskedSeries(parameters, database);
    if (!asked.error.empty()) return Html(asked.status, "Plot", "/plot", PlotBody(form, "", asked.error));
    std::string svg =
        exporter::RenderSvg(asked.series, archive::SeriesTitle(asked.selection.satellite, asked.series));
    // The picture goes into the page itself, without its XML declaration.
    const size_t start = svg.find("<svg");
    if (start != std::string::npos) svg.erase(0, start);
    return Html(200, "Plot", "/plot", PlotBody(form, svg, ""));
}

Answer ApiPasses(const Parameters& parameters, archive::Database& database) {
    archive::Selection selection;
    std::string error = ReadSelection(parameters, selection);
    if (error.empty()) error = ReadLimit(parameters, kMostPasses, selection.rowLimit);
    if (!error.empty()) return JsonRefused(error);
    // The lambda holds references to locals, which is sound because JsonArrayOf calls it before it
    // returns.
    return Answer{200, kJson, JsonArrayOf([&](std::FILE* out) {
                      archive::ListPasses(database, selection, archive::TableForm::Jsonl, out);
                  })};
}

Answer ApiSeries(const Parameters& parameters, archive::Database& database) {
    const SeriesAsked asked = ReadAskedSeries(parameters, database);
    // Covers both the 400 of a bad request and the 404 of an unmatched channel.
    if (asked.status != 200) return JsonRefused(asked.error, asked.status);
    return Answer{200, kJson,
                  JsonArrayOf([&](std::FILE* out) { archive::WriteSeriesJsonl(asked.series, out); })};
}

Answer ApiFrames(const Parameters& parameters, archive::Database& database) {
    archive::Selection selection;
    std::string error = ReadSelection(parameters, selection);
    if (error.empty()) error = ReadLimit(parameters, kMostFrames, selection.rowLimit);
    if (!error.empty()) return JsonRefused(error);
    return Answer{200, kJson, JsonArrayOf([&](std::FILE* out) {
                      archive::ExportFrames(database, selection, archive::ExportTable::Everything, out);
                  })};
}

}  // namespace

Answer StatusPage(int status, const std::string& message) {
    return Html(status, "Not answered", "", ErrorBody(message));
}

// Paths match exactly, apart from the prefix /pass/, so "/live/" ends in the 404.
Answer AnswerRequest(const std::string& path, const Parameters& parameters, archive::Database& database) {
    if (path == "/") return Passes(parameters, database);
    // rfind from position 0 tests the prefix only. "/pass/12" hands on "12"; "/pass/" hands on an
    // empty text, which Pass answers with a 404.
    if (path.rfind("/pass/", 0) == 0) return Pass(path.substr(6), parameters, database);
    if (path == "/live") {
        return Html(200, "Live", "/live", LiveBody(MakeLiveFragment(database)), {"/assets/live.js"});
    }
    if (path == "/plot") return Plot(parameters, database);
    if (path == "/api/passes") return ApiPasses(parameters, database);
    if (path == "/api/series") return ApiSeries(parameters, database);
    if (path == "/api/frames") return ApiFrames(parameters, database);
    // The path comes from the request at whatever length, so only its first 64 characters are
    // quoted; ErrorBody escapes them.
    return StatusPage(404, "There is no page " + path.substr(0, kLongestParameter) + ".");
}

}  // namespace web
