// SPDX-License-Identifier: GPL-3.0-or-later
// quorven-export: options, the checks made before any work, the decoding
// of the input into the chosen tables, and the plots.
//
// Every file named on the command line is opened in the directory the
// program started in, before it moves into the configuration directory
// (the decoding reads the satellite files by their bare names, as the
// program does). Files it made are removed again when the run fails, so a
// half-written table is never taken for a whole one.
#include "export/export_command.h"


#include <filesystem>
#include <iterator>
#include <memory>

#include "decode/satellite_config.h"
#include "export/frame_source.h"
#include "export/kiss_output.h"
#include "export/option_reader.h"
#include "export/pass_decoder.h"
#include "export/plot.h"
#include "export/table_output.h"
#include "platform/runtime.h"

namespace exporter {

namespace {

constexpr const char* kHelp =
    "Usage: quorven-export [OPTION]... INPUT\n"
    "Decodes the frames of a pass as the decode-file mode of quorven does and writes\n"
    "out what the telemetry page showed, frame by frame. INPUT is a file, a kissutil\n"
    "directory, or - for standard input.\n"
    "\n"
    "  --csv               one row per converted channel: frame, time, satellite,\n"
    "                      channel, name, raw reading, value, units (the default)\n"
    "  --jsonl             one JSON object per frame: its addresses, control field\n"
    "                      and PID, its text, and the fields of its display\n"
    "  -o, --output FILE   write the table to FILE instead of standard output\n"
    "  --config DIR        look for the equation and layout files in DIR first\n"
    "                      (default: the current directory), then in\n"
    "                      $QUORVEN_SATELLITES and the installed share/quorven\n"
    "  --format FORM       read INPUT as FORM instead of the form its content shows:\n"
    "                      kiss, satnogs, kissutil or hex\n"
    "  --satellite NAME    keep the frames of one satellite (PACSAT, DOVE, WEBER,\n"
    "                      LUSAT, ITMSAT or IY2SAT)\n"
    "  --kss FILE          write the frames as a KISS file, each after a KISS frame\n"
    "                      of command 09 holding its reception time\n"
    "  --plot CH[,CH...]   plot these channels, by number (as in the table) or name\n"
    "  --svg FILE          draw the plot as an SVG picture into FILE\n"
    "  --terminal          draw the plot on standard output in braille, 80 columns\n"
    "  --help              show this text\n"
    "  --version           show the version\n"
    "\n"
    "The forms of INPUT:\n"
    "  kiss      a raw capture of quorven; with its time index (the capture's name\n"
    "            and .times) beside it, every frame gets its reception time. KISS\n"
    "            frames of command 09 with an 8-byte big-endian UTC time in\n"
    "            milliseconds in front of a frame give it theirs.\n"
    "  satnogs   SatNOGS DB frame exports: TIME|HEX a line, the time in UTC\n"
    "  kissutil  the files of kissutil -o DIR, or one of them; each file's time\n"
    "            is its frame's reception time\n"
    "  hex       a hex dump of AX.25 frames, one a line\n"
    "With times the tables carry them, clock frames get the ground clock, and the\n"
    "plots run over UTC instead of frame number. With --plot or --kss, a table is\n"
    "written only when --csv or --jsonl is given.\n"
    "\n"
    "Examples:\n"
    "  quorven-export --config examples examples/demo-pass.kiss > pass.csv\n"
    "  quorven-export --jsonl -o pass.jsonl --config examples examples/demo-pass.kiss\n"
    "  quorven-export --config examples --plot 30,35 --svg pass.svg examples/demo-pass.kiss\n"
    "  quorven-export --config examples --kss stamped.kss pass.kiss\n"
    "  quorven-export --config examples --satellite DOVE - < frames.txt\n"
    "\n"
    "Exit status: 0 done, 1 a wrong command line, 2 a failed run (an input that\n"
    "cannot be read or holds no frame, an equation file, a channel, an output).\n";

struct Options {
    bool help = false;
    bool version = false;
    bool csv = false;
    bool jsonl = false;
    bool terminal = false;
    std::string output;
    std::string config;
    std::string plot;
    std::string svg;
    std::string kss;
    std::string format;
    std::string satellite;
    std::string capture;
};


// The options of `arguments`; throws a Failure of the options for a
// command line that cannot be used.
Options ParseOptions(const std::vector<std::string>& arguments) {
    Options options;
    const std::vector<OptionSpec> specs = {
        {"help", 'h', &options.help, nullptr},      {"version", 'V', &options.version, nullptr},
        {"csv", 0, &options.csv, nullptr},          {"jsonl", 0, &options.jsonl, nullptr},
        {"terminal", 0, &options.terminal, nullptr}, {"output", 'o', nullptr, &options.output},
        {"config", 0, nullptr, &options.config},    {"plot", 0, nullptr, &options.plot},
        {"svg", 0, nullptr, &options.svg},          {"kss", 0, nullptr, &options.kss},
        {"format", 0, nullptr, &options.format},    {"satellite", 0, nullptr, &options.satellite},
    };
    const std::vector<std::string> operands = ReadOptions(arguments, specs);
    if (operands.size() > 1) throw Failure("one input only, not also " + operands[1], FailureOf::Options);
    const bool captureGiven = !operands.empty();
    if (captureGiven) options.capture = operands[0];
    if (options.help || options.version) return options;
    std::string error;
    if (!captureGiven) {
        error = "no input given";
    } else if (options.csv && options.jsonl) {
        error = "choose one table: --csv or --jsonl";
    } else if (options.plot.empty() != (options.svg.empty() && !options.terminal)) {
        error = options.plot.empty() ? "--svg and --terminal draw the channels of --plot"
                                     : "--plot needs --svg FILE or --terminal";
    } else if (options.terminal && (options.csv || options.jsonl) && options.output.empty()) {
        error = "the table and --terminal both want standard output; give the table -o FILE";
    } else if (!options.format.empty() && !InputFormatNamed(options.format)) {
        error = "--format " + options.format + " is none of kiss, satnogs, kissutil, hex";
    } else if (!options.satellite.empty() && SatelliteNamed(options.satellite) == decode::kNoSatellite) {
        error = "--satellite " + options.satellite + " is none of PACSAT, DOVE, WEBER, LUSAT, ITMSAT, IY2SAT";
    }
    if (!error.empty()) throw Failure(error, FailureOf::Options);
    return options;
}

int Export(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err, CommandRun& run) {
    const Options options = ParseOptions(arguments);
    if (options.help) {
        std::fputs(kHelp, out);
        return 0;
    }
    if (options.version) return run.ShowVersion(out);

    // Opening an output truncates it, so one that names the input (or
    // another output) would destroy what is about to be read or written.
    std::error_code code;
    const std::string* outputs[] = {&options.output, &options.svg, &options.kss};
    for (size_t i = 0; i < std::size(outputs); ++i) {
        const std::string& path = *outputs[i];
        if (path.empty()) continue;
        const char* overwritten = nullptr;
        if (options.capture != "-" && std::filesystem::equivalent(path, options.capture, code)) {
            overwritten = "input";
        }
        for (size_t j = 0; j < i && overwritten == nullptr; ++j) {
            const std::string& other = *outputs[j];
            if (!other.empty() && (path == other || std::filesystem::equivalent(path, other, code))) {
                overwritten = j == 0 ? "table" : "SVG picture";
            }
        }
        if (overwritten != nullptr) {
            throw Failure(path + " would overwrite the " + overwritten, FailureOf::CommandLine);
        }
    }

    PlotSelection selection;
    if (!options.plot.empty() && !selection.Parse(options.plot)) {
        throw Failure("--plot " + options.plot + " holds an empty channel", FailureOf::CommandLine);
    }
    const uint8_t kept = options.satellite.empty() ? decode::kNoSatellite : SatelliteNamed(options.satellite);
    const InputFormat format = options.format.empty() ? InputFormat::Automatic : *InputFormatNamed(options.format);
    const std::string input = options.capture == "-" ? std::string("standard input") : options.capture;

    const std::unique_ptr<FrameSource> source = OpenFrameSource(options.capture, format);
    const bool table = options.csv || options.jsonl || (options.plot.empty() && options.kss.empty());
    std::FILE* tableOut = nullptr;
    if (table) tableOut = options.output.empty() ? out : run.OpenOutput(options.output);
    std::FILE* svgOut = options.svg.empty() ? nullptr : run.OpenOutput(options.svg);
    std::FILE* kssOut = options.kss.empty() ? nullptr : run.OpenOutput(options.kss);
    if (!options.config.empty()) run.MoveTo(options.config);

    if (table && !options.jsonl) WriteCsvHeader(tableOut);
    int keptFrames = 0;
    const DecodeResult result = DecodePass(*source, [&](const FrameRecord& record) {
        if (kept != decode::kNoSatellite && record.satellite != kept) return;
        ++keptFrames;
        if (table && options.jsonl) {
            WriteJsonLine(tableOut, record);
        } else if (table) {
            WriteCsvRows(tableOut, record);
        }
        if (kssOut != nullptr) WriteStampedKissFrame(kssOut, record);
        selection.Take(record);
    });

    const PassedOver& passed = source->Passed();
    if (passed.count > 0) {
        const bool files = source->Format() == InputFormat::Kissutil;
        std::fprintf(err, "quorven-export: %s: %d %s passed over, the first: %s\n", input.c_str(), passed.count,
                     files ? (passed.count == 1 ? "file" : "files") : (passed.count == 1 ? "line" : "lines"),
                     passed.first.c_str());
    }
    if (result.missingEquations != decode::kNoSatellite) {
        const char* name = decode::SatelliteTable[result.missingEquations];
        const std::string where = options.config.empty() ? "the current directory" : options.config;
        throw Failure("frame " + std::to_string(result.missingFrame) + " is from " + name +
                      ", but its equation file " + name + " is not in " + where);
    }
    if (result.frames == 0) throw Failure(input + " holds no frame");
    if (keptFrames == 0) throw Failure(input + " holds no frame of " + std::string(decode::SatelliteTable[kept]));
    if (!options.plot.empty()) {
        const std::string missing = selection.Unmatched();
        if (!missing.empty()) {
            throw Failure("no telemetry frame of " + input + " converts a channel \"" + missing +
                          "\" (give its number or its name in the equation file)");
        }
    }

    const std::string title = options.capture == "-"
                                  ? input
                                  : std::filesystem::path(options.capture).filename().string();
    if (svgOut != nullptr) {
        std::fputs(RenderSvg(selection.Series(), title).c_str(), svgOut);
        run.Finish(svgOut);
    }
    if (kssOut != nullptr) run.Finish(kssOut);
    if (options.terminal) std::fputs(RenderTerminal(selection.Series(), title, TerminalColour(out)).c_str(), out);
    return run.Succeed(out);
}

}  // namespace

int RunExport(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    CommandRun run("quorven-export", err);
    return run.Guard([&] { return Export(arguments, out, err, run); });
}

}  // namespace exporter
