// SPDX-License-Identifier: GPL-3.0-or-later
// quorven-archive: the options, the opening of the archive, and the four
// commands.
#include "archive/archive_command.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "archive/archive_import.h"
#include "archive/archive_location.h"
#include "archive/archive_queries.h"
#include "archive/archive_redecode.h"
#include "archive/archive_stations.h"
#include "archive/archive_schema.h"
#include "export/frame_source.h"
#include "export/option_reader.h"
#include "export/pass_decoder.h"
#include "export/plot.h"
#include "export/table_output.h"
#include "decode/satellite_config.h"

namespace archive {

namespace {

constexpr const char* kHelp =
    "Usage: quorven-archive [OPTION]... COMMAND [ARGUMENT]...\n"
    "Keeps every decoded frame of every pass in one archive: a file of SQLite, or a\n"
    "PostgreSQL server that a network of stations shares.\n"
    "\n"
    "Commands:\n"
    "  import FILE...       decode each file in any form quorven-export reads and\n"
    "                       store its frames (\"-\": standard input); a frame\n"
    "                       already stored is kept once\n"
    "  passes               a table of the passes, by time\n"
    "  series CH[,CH...]    the readings of channels (numbers or names) of the\n"
    "                       --satellite over time, across passes\n"
    "  export               the frames and their readings\n"
    "  redecode             decode the stored frames again with today's equation\n"
    "                       and layout files (--config), one pass at a time\n"
    "  station NAME         add a station or change what is known of it\n"
    "                       (--callsign, --latitude, --longitude, --notes); with\n"
    "                       --role ROLE the server's role that may add that\n"
    "                       station's receptions and passes, and no other's\n"
    "  viewer ROLE          let the server's role ROLE read the archive, and no more\n"
    "  serve                show the archive as web pages, read-only (--listen)\n"
    "\n"
    "Options:\n"
    "  --archive WHERE      the archive: a file, or a server's URL such as\n"
    "                       postgresql://USER:PASSWORD@HOST/DB\n"
    "                       (default: $QUORVEN_ARCHIVE, else\n"
    "                       $XDG_DATA_HOME/quorven/archive.sqlite, else\n"
    "                       ~/.local/share/quorven/archive.sqlite)\n"
    "  --station NAME       import: the station that heard the frames (default:\n"
    "                       $QUORVEN_STATION, else the host name); queries: only\n"
    "                       that station's\n"
    "  --listen ADDR:PORT   serve: where to take requests (default 127.0.0.1:8080);\n"
    "                       an address beyond loopback shows the archive to its\n"
    "                       network\n"
    "  --config DIR         import, redecode, serve: look for the equation and\n"
    "                       layout files in DIR first, then in\n"
    "                       $QUORVEN_SATELLITES and share/quorven\n"
    "  --format FORM        import: read the files as FORM (kiss, satnogs, kissutil,\n"
    "                       hex) instead of the form their content shows\n"
    "  --quiet              import: no progress and no line per file\n"
    "  --satellite NAME     only this satellite's passes, frames or readings\n"
    "  --from TIME          from this UTC time on (2026-12-22, 2026-12-22T13:11:36)\n"
    "  --to TIME            up to this UTC time; a date alone: to its end\n"
    "  --csv, --jsonl       the table as CSV or JSON Lines (passes: a text table\n"
    "                       by default; series and export: CSV)\n"
    "  --frames             export: one CSV row per frame instead of per reading\n"
    "  --svg FILE           series: draw the channels as an SVG picture into FILE\n"
    "  --callsign CALL, --latitude DEG, --longitude DEG, --notes TEXT, --role ROLE\n"
    "                       station: what is known of it (degrees north and east)\n"
    "  --terminal           series: draw them on standard output in braille\n"
    "  -o, --output FILE    write the table to FILE instead of standard output\n"
    "  --help, --version    this text, the version\n"
    "\n"
    "Examples:\n"
    "  quorven-archive import --config examples examples/demo-pass.kiss\n"
    "  quorven-archive passes --satellite DOVE --from 2026-01-01\n"
    "  quorven-archive series 'Battery Volts' --satellite PACSAT --svg battery.svg\n"
    "  quorven-archive export --jsonl --satellite LUSAT -o lusat.jsonl\n"
    "  quorven-archive redecode --config examples --satellite DOVE\n"
    "  quorven-archive serve --config examples --listen 127.0.0.1:8080\n"
    "\n"
    "Exit status: 0 done, 1 a wrong command line, 2 a failed run.\n";

struct Options {
    bool help = false;
    bool version = false;
    bool quiet = false;
    bool csv = false;
    bool jsonl = false;
    bool frames = false;
    bool terminal = false;
    std::string archive;
    bool archiveGiven = false;
    std::string station;
    std::string config;
    std::string format;
    std::string satellite;
    std::string from;
    std::string to;
    std::string svg;
    std::string output;
    std::string callsign;
    std::string latitude;
    std::string longitude;
    std::string notes;
    std::string role;
    std::string listen;
    std::string command;
    std::vector<std::string> arguments;
};

constexpr const char* kCommands = "import, passes, series, export, redecode, station, viewer or serve";
constexpr const char* kDefaultListen = "127.0.0.1:8080";

// A number of degrees within +-limit, in full: "48.137", not "48.1x".
bool Degrees(const std::string& text, double limit) {
    char* end = nullptr;
    const double degrees = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && degrees >= -limit && degrees <= limit;
}

// The options of `arguments`; throws a Failure of the options for a
// command line that cannot be used.
Options ParseOptions(const std::vector<std::string>& arguments) {
    Options options;
    const std::vector<exporter::OptionSpec> specs = {
        {"help", 'h', &options.help, nullptr},
        {"version", 'V', &options.version, nullptr},
        {"quiet", 0, &options.quiet, nullptr},
        {"csv", 0, &options.csv, nullptr},
        {"jsonl", 0, &options.jsonl, nullptr},
        {"frames", 0, &options.frames, nullptr},
        {"terminal", 0, &options.terminal, nullptr},
        {"archive", 0, &options.archiveGiven, &options.archive},
        {"station", 0, nullptr, &options.station},
        {"config", 0, nullptr, &options.config},
        {"format", 0, nullptr, &options.format},
        {"satellite", 0, nullptr, &options.satellite},
        {"from", 0, nullptr, &options.from},
        {"to", 0, nullptr, &options.to},
        {"svg", 0, nullptr, &options.svg},
        {"output", 'o', nullptr, &options.output},
        {"callsign", 0, nullptr, &options.callsign},
        {"latitude", 0, nullptr, &options.latitude},
        {"longitude", 0, nullptr, &options.longitude},
        {"notes", 0, nullptr, &options.notes},
        {"role", 0, nullptr, &options.role},
        {"listen", 0, nullptr, &options.listen},
    };
    options.arguments = exporter::ReadOptions(arguments, specs);
    if (!options.arguments.empty()) {
        options.command = options.arguments.front();
        options.arguments.erase(options.arguments.begin());
    }
    if (options.help || options.version) return options;
    std::string error;
    const std::string& c = options.command;
    const bool describes = !options.callsign.empty() || !options.latitude.empty() || !options.longitude.empty() ||
                           !options.notes.empty() || !options.role.empty();
    if (c.empty()) {
        error = "no command given (" + std::string(kCommands) + ")";
    } else if (c != "import" && c != "passes" && c != "series" && c != "export" && c != "redecode" &&
               c != "station" && c != "viewer" && c != "serve") {
        error = "unknown command " + c + " (" + kCommands + ")";
    } else if ((c == "station" || c == "viewer") && options.arguments.size() != 1) {
        error = c + (c == "station" ? " needs one NAME" : " needs one ROLE");
    } else if (describes && c != "station") {
        error = "--callsign, --latitude, --longitude, --notes and --role describe a station";
    } else if (!options.latitude.empty() && !Degrees(options.latitude, 90)) {
        error = "--latitude " + options.latitude + " is not a number of degrees from -90 to 90";
    } else if (!options.longitude.empty() && !Degrees(options.longitude, 180)) {
        error = "--longitude " + options.longitude + " is not a number of degrees from -180 to 180";
    } else if (!options.satellite.empty() && exporter::SatelliteNamed(options.satellite) == decode::kNoSatellite) {
        error = "--satellite " + options.satellite + " is none of PACSAT, DOVE, WEBER, LUSAT, ITMSAT, IY2SAT";
    } else if (c == "import" && options.arguments.empty()) {
        error = "import needs at least one FILE";
    } else if (c == "series" && options.arguments.size() != 1) {
        error = "series needs one list of channels, such as 30,35 or \"Battery Volts\"";
    } else if (c == "series" && options.satellite.empty()) {
        error = "series needs --satellite NAME";
    } else if (!options.listen.empty() && c != "serve") {
        error = "--listen is for serve";
    } else if ((c == "passes" || c == "export" || c == "redecode" || c == "serve") && !options.arguments.empty()) {
        error = c + " takes no argument, not " + options.arguments[0];
    } else if (options.csv && options.jsonl) {
        error = "choose one table: --csv or --jsonl";
    } else if (options.frames && (c != "export" || options.jsonl)) {
        error = "--frames is a CSV table of export";
    } else if ((!options.svg.empty() || options.terminal) && c != "series") {
        error = "--svg and --terminal draw the channels of series";
    } else if (c == "series" && options.terminal && (options.csv || options.jsonl) && options.output.empty()) {
        error = "the table and --terminal both want standard output; give the table -o FILE";
    } else if ((c == "import" || c == "redecode" || c == "station" || c == "viewer" || c == "serve") &&
               (options.csv || options.jsonl || !options.output.empty())) {
        error = c + " writes no table";
    } else if (!options.format.empty() && !exporter::InputFormatNamed(options.format)) {
        error = "--format " + options.format + " is none of kiss, satnogs, kissutil, hex";
    } else if (!options.format.empty() && c != "import") {
        error = "--format is for import";
    }
    if (!error.empty()) throw exporter::Failure(error, exporter::FailureOf::Options);
    return options;
}

std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        items.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

int Import(Database& database, const Options& options, const std::vector<std::string>& files,
           const std::vector<std::string>& shown, std::FILE* err) {
    const std::string station = options.station.empty() ? DefaultStationName() : options.station;
    int failed = 0;
    const exporter::InputFormat format =
        options.format.empty() ? exporter::InputFormat::Automatic : *exporter::InputFormatNamed(options.format);
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& name = shown[i] == "-" ? std::string("standard input") : shown[i];
        const ImportResult result = ImportFile(database, files[i], format, name, station, options.quiet ? nullptr : err);
        if (!result.ok) {
            ++failed;
            std::fprintf(err, "quorven-archive: %s (nothing of it stored)\n", result.error.c_str());
        }
    }
    if (failed > 0) throw exporter::Failure(std::to_string(failed) + " of " + std::to_string(files.size()) +
                                            " files not imported");
    return 0;
}

// The web view on an archive that only its writers change: it is opened
// here read-only once, so a missing file or a schema of another version is
// told before anything listens.
int Serve(const ServeCommand& serve, const Options& options, const std::string& location, const std::string& shown,
          exporter::CommandRun& run, std::FILE* err) {
    if (!serve) {
        throw exporter::Failure("this quorven-archive was built without its web view",
                                exporter::FailureOf::CommandLine);
    }
    {  // closed again before the web view opens its own connections
        const std::unique_ptr<Database> database = OpenLocation(location, {}, Access::ReadOnly);
        const int version = SchemaVersion(*database);
        if (version != kSchemaVersion) {
            throw exporter::Failure(shown + " holds schema version " + std::to_string(version) + ", not " +
                                    std::to_string(kSchemaVersion) + " (quorven-archive passes brings it forward)");
        }
    }
    if (!options.config.empty()) run.MoveTo(options.config);
    return serve(ServeRequest{location, shown, options.listen.empty() ? kDefaultListen : options.listen}, err);
}

int Archive(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err, const ServeCommand& serve,
            exporter::CommandRun& run) {
    const Options options = ParseOptions(arguments);
    if (options.help) {
        std::fputs(kHelp, out);
        return 0;
    }
    if (options.version) return run.ShowVersion(out);

    Selection selection;
    if (!options.satellite.empty()) {
        selection.satellite = exporter::SatelliteName(exporter::SatelliteNamed(options.satellite));
    }
    if (options.command != "import") selection.station = options.station;
    for (const auto& [text, end] : {std::pair{&options.from, false}, std::pair{&options.to, true}}) {
        if (text->empty()) continue;
        const std::optional<int64_t> ms = ParseTime(*text, end);
        if (!ms) {
            throw exporter::Failure(*text + " is not a UTC time such as 2026-12-22 or 2026-12-22T13:11:36",
                                    exporter::FailureOf::CommandLine);
        }
        (end ? selection.toMs : selection.fromMs) = ms;
    }

    std::string location = options.archive;
    if (!options.archiveGiven && std::getenv("QUORVEN_ARCHIVE") != nullptr) location = std::getenv("QUORVEN_ARCHIVE");
    const std::string shown = MaskedLocation(location.empty() ? DefaultArchivePath() : location);

    // Names on the command line are the caller's, wherever --config moves to.
    std::vector<std::string> files;
    for (const std::string& file : options.arguments) {
        files.push_back(options.command == "import" && file != "-" ? std::filesystem::absolute(file).string() : file);
    }
    if (!IsServerLocation(location) && !location.empty()) location = std::filesystem::absolute(location).string();
    if (options.command != "import" && options.command != "station") {
        const std::string file = location.empty() ? DefaultArchivePath() : location;
        std::error_code code;
        if (!IsServerLocation(file) && !std::filesystem::exists(file, code)) {
            throw exporter::Failure("there is no archive " + MaskedLocation(file) +
                                    " (quorven-archive import makes it)");
        }
    }

    if (options.command == "serve") return Serve(serve, options, location, shown, run, err);

    const std::unique_ptr<Database> database = OpenLocation(location);
    PrepareSchema(*database, shown);

    if (options.command == "import") {
        if (!options.config.empty()) run.MoveTo(options.config);
        return Import(*database, options, files, options.arguments, err);
    }
    if (options.command == "redecode") {
        if (!options.config.empty()) run.MoveTo(options.config);
        const RedecodeResult done = Redecode(*database, selection);
        std::fprintf(err,
                     "quorven-archive: redecode: %lld passes, %lld frames decoded again, %lld readings changed,"
                     " %lld frames current already\n",
                     static_cast<long long>(done.passes), static_cast<long long>(done.frames),
                     static_cast<long long>(done.readings), static_cast<long long>(done.current));
        return run.Succeed(out);
    }
    if (options.command == "station") {
        StationFacts facts{options.arguments[0], options.callsign, options.latitude, options.longitude,
                           options.notes, options.role};
        DescribeStation(*database, facts);
        return run.Succeed(out);
    }
    if (options.command == "viewer") {
        AllowViewer(*database, options.arguments[0]);
        return run.Succeed(out);
    }

    std::vector<exporter::PlotSeries> series;
    if (options.command == "series") {
        const std::vector<std::string> items = SplitList(options.arguments[0]);
        for (const std::string& item : items) {
            if (item.empty()) {
                throw exporter::Failure(options.arguments[0] + " holds an empty channel",
                                        exporter::FailureOf::CommandLine);
            }
        }
        std::string unmatched;
        series = ReadSeries(*database, items, selection, unmatched);
        if (!unmatched.empty()) {
            throw exporter::Failure("the archive holds no timed reading of " + options.satellite + " channel \"" +
                                    unmatched + "\" in the range asked for");
        }
    }

    const bool table = options.command != "series" || options.csv || options.jsonl ||
                       (options.svg.empty() && !options.terminal);
    std::FILE* tableOut = nullptr;
    if (table) tableOut = options.output.empty() ? out : run.OpenOutput(options.output);
    if (options.command == "passes") {
        const TableForm form = options.csv ? TableForm::Csv : options.jsonl ? TableForm::Jsonl : TableForm::Text;
        ListPasses(*database, selection, form, tableOut);
    } else if (options.command == "export") {
        const ExportTable what = options.jsonl   ? ExportTable::Everything
                                 : options.frames ? ExportTable::Frames
                                                  : ExportTable::Readings;
        ExportFrames(*database, selection, what, tableOut);
    } else if (table) {
        if (options.jsonl) {
            WriteSeriesJsonl(series, tableOut);
        } else {
            WriteSeriesCsv(series, tableOut);
        }
    }

    const std::string title = SeriesTitle(options.satellite, series);
    if (!options.svg.empty()) {
        std::FILE* svgOut = run.OpenOutput(options.svg);
        std::fputs(exporter::RenderSvg(series, title).c_str(), svgOut);
        run.Finish(svgOut);
    }
    if (options.terminal) {
        std::fputs(exporter::RenderTerminal(series, title, exporter::TerminalColour(out)).c_str(), out);
    }
    return run.Succeed(out);
}

}  // namespace

int RunArchive(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err, const ServeCommand& serve) {
    exporter::CommandRun run("quorven-archive", err);
    return run.Guard([&] { return Archive(arguments, out, err, serve, run); });
}

int RunArchive(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    return RunArchive(arguments, out, err, ServeCommand());
}

}  // namespace archive
