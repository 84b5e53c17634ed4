// SPDX-License-Identifier: GPL-3.0-or-later
// The options of a command line through getopt_long.
//
// getopt_long keeps its place in the C library's globals (optind, optarg,
// optopt), so a reading starts them afresh and is not to run on two
// threads at once.
#include "export/option_reader.h"

#include <getopt.h>

#include "export/failure.h"

namespace exporter {

namespace {

// A long option without a letter answers with a value above every letter.
constexpr int kFirstLongOnly = 256;

int AnswerOf(const OptionSpec& option, size_t index) {
    return option.letter != 0 ? static_cast<unsigned char>(option.letter)
                              : kFirstLongOnly + static_cast<int>(index);
}

}  // namespace

std::vector<std::string> ReadOptions(const std::vector<std::string>& arguments,
                                     const std::vector<OptionSpec>& options) {
    std::vector<std::string> operands;
    // "-": every operand answers in its place, whatever POSIXLY_CORRECT
    // says; ":": a missing value answers apart from an unknown option.
    std::string letters = "-:";
    std::vector<option> table;
    for (size_t i = 0; i < options.size(); ++i) {
        const OptionSpec& spec = options[i];
        table.push_back({spec.name, spec.value != nullptr ? required_argument : no_argument, nullptr,
                         AnswerOf(spec, i)});
        if (spec.letter != 0) {
            letters += spec.letter;
            if (spec.value != nullptr) letters += ':';
        }
    }
    table.push_back({nullptr, 0, nullptr, 0});

    // getopt_long permutes the words it is given: a copy of its own.
    std::vector<std::string> words{"program"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    auto specOf = [&](int answer) -> const OptionSpec* {
        for (size_t i = 0; i < options.size(); ++i) {
            if (AnswerOf(options[i], i) == answer) return &options[i];
        }
        return nullptr;
    };
    // The word getopt_long has just read.
    auto lastWord = [&] { return std::string(argv[static_cast<size_t>(optind - 1)]); };
    // The option as the word wrote it: "-o" or "--output", without "=value".
    auto writtenAs = [&](const OptionSpec& spec) {
        const std::string word = lastWord();
        return spec.letter != 0 && word.rfind("--", 0) != 0 ? std::string("-") + spec.letter
                                                             : std::string("--") + spec.name;
    };

    optind = 0;  // glibc: start afresh, its hidden state too
    opterr = 0;
    for (;;) {
        const int answer = getopt_long(argc, argv.data(), letters.c_str(), table.data(), nullptr);
        if (answer == -1) break;
        if (answer == 1) {
            operands.emplace_back(optarg);
            continue;
        }
        const OptionSpec* spec = specOf(answer == '?' || answer == ':' ? optopt : answer);
        if (answer == ':' && spec != nullptr) {
            throw Failure("option " + writtenAs(*spec) + " needs a value", FailureOf::Options);
        }
        if (answer == '?' || spec == nullptr) {
            if (spec != nullptr) {
                // A known option that refused its "=value".
                throw Failure("option --" + std::string(spec->name) + " takes no value", FailureOf::Options);
            }
            if (optopt != 0) {
                throw Failure(std::string("unknown option -") + static_cast<char>(optopt), FailureOf::Options);
            }
            const std::string word = lastWord().substr(0, lastWord().find('='));
            std::string named;  // the options the word begins
            for (const OptionSpec& each : options) {
                if (std::string("--").append(each.name).rfind(word, 0) == 0) {
                    named += (named.empty() ? "--" : ", --") + std::string(each.name);
                }
            }
            throw Failure(named.empty() ? "unknown option " + word : "option " + word + " is ambiguous (" + named + ")",
                          FailureOf::Options);
        }
        if (spec->given != nullptr) *spec->given = true;
        if (spec->value != nullptr) *spec->value = optarg;
    }
    for (int i = optind; i < argc; ++i) operands.emplace_back(argv[static_cast<size_t>(i)]);
    return operands;
}

}  // namespace exporter
