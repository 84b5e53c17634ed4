// SPDX-License-Identifier: GPL-3.0-or-later
// The archive's location: which engine, the default file, the masked name.
#include "archive/archive_location.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace archive {

namespace {

constexpr const char* kMask = "***";

// A stretch of a location that is a password.
struct Span {
    size_t begin;
    size_t end;
};

std::string PercentDecoded(const std::string& text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

bool IsKeyCharacter(char character) {
    return std::isalnum(static_cast<unsigned char>(character)) || character == '_' || character == '%';
}

// The values of every "password" key: KEY=VALUE pairs of a URL's query
// (its keys may be percent-encoded) and of a libpq keyword string
// ("password = 'a b'"), wherever they stand in `text`. A value ends at the
// next '&' or blank, or at its closing quote.
void AddPasswordValues(const std::string& text, size_t from, std::vector<Span>& spans) {
    for (size_t key = from; key < text.size(); ++key) {
        if (!IsKeyCharacter(text[key]) || (key > from && IsKeyCharacter(text[key - 1]))) continue;
        size_t keyEnd = key;
        while (keyEnd < text.size() && IsKeyCharacter(text[keyEnd])) ++keyEnd;
        std::string name = PercentDecoded(text.substr(key, keyEnd - key));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        size_t at = keyEnd;
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        if (name != "password" || at == text.size() || text[at] != '=') {
            key = keyEnd - 1;
            continue;
        }
        ++at;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        size_t end = at;
        if (end < text.size() && text[end] == '\'') {
            for (++end; end < text.size() && text[end] != '\''; ++end) {
                if (text[end] == '\\') ++end;
            }
            end = std::min(end + 1, text.size());
        } else {
            while (end < text.size() && text[end] != '&' &&
                   !std::isspace(static_cast<unsigned char>(text[end])))
                ++end;
        }
        if (end > at) spans.push_back(Span{at, end});
        key = end;
    }
}

// Where the passwords of a location stand. The user's part of a URL runs
// to its last '@': a password with a '?', '/' or '@' of its own that was
// not percent-encoded is still all masked, and an '@' further on (in the
// query) only masks more than the password, never less.
std::vector<Span> PasswordSpans(const std::string& location) {
    std::vector<Span> spans;
    size_t query = 0;
    if (IsServerLocation(location)) {
        const size_t scheme = location.find("://") + 3;
        const size_t firstAt = location.find('@', scheme);
        const size_t lastAt = location.rfind('@');
        const size_t colon = location.find(':', scheme);
        if (firstAt != std::string::npos && colon < firstAt && colon + 1 < lastAt) {
            spans.push_back(Span{colon + 1, lastAt});
        }
        query = lastAt != std::string::npos && lastAt >= scheme ? lastAt : scheme;
    }
    AddPasswordValues(location, query, spans);
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    return spans;
}

// `text` with each span as the mask.
std::string Masked(const std::string& text, const std::vector<Span>& spans) {
    std::string masked = text;
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
        masked.replace(span->begin, span->end - span->begin, kMask);
    }
    return masked;
}

}  // namespace

bool IsServerLocation(const std::string& location) {
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::string MaskedLocation(const std::string& location) { return Masked(location, PasswordSpans(location)); }

std::string WithoutPasswords(const std::string& text, const std::string& location) {
    // The secrets as the location holds them, as libpq reads them
    // (percent-decoded), and the pieces libpq may take a password with an
    // '@', ':', '/' or '?' of its own apart into (a host, a port).
    std::vector<std::string> secrets;
    std::vector<std::string> pieces;
    for (const Span& span : PasswordSpans(location)) {
        const std::string raw = location.substr(span.begin, span.end - span.begin);
        for (const std::string& form : {raw, PercentDecoded(raw)}) {
            // A short password is taken out where it stands as a word, so
            // the rest of the text still reads.
            if (!form.empty()) (form.size() >= 4 ? secrets : pieces).push_back(form);
            size_t piece = 0;
            for (size_t at = 0; at <= form.size(); ++at) {
                if (at < form.size() && std::strchr("@:/?#&='", form[at]) == nullptr) continue;
                if (at - piece >= 2 && at - piece < form.size())
                    pieces.push_back(form.substr(piece, at - piece));
                piece = at + 1;
            }
        }
    }
    const auto longestFirst = [](const std::string& a, const std::string& b) { return a.size() > b.size(); };
    std::sort(secrets.begin(), secrets.end(), longestFirst);
    std::sort(pieces.begin(), pieces.end(), longestFirst);
    std::string clean = text;
    const std::string masked = MaskedLocation(location);
    for (size_t at = clean.find(location); !location.empty() && at != std::string::npos;
         at = clean.find(location, at)) {
        clean.replace(at, location.size(), masked);
        at += masked.size();
    }
    clean = Masked(clean, [&] {
        std::vector<Span> spans;
        AddPasswordValues(clean, 0, spans);
        return spans;
    }());
    for (const std::string& secret : secrets) {
        for (size_t at = clean.find(secret); at != std::string::npos; at = clean.find(secret, at + 3)) {
            clean.replace(at, secret.size(), kMask);
        }
    }
    // A piece stands as a word of its own where libpq repeats it (a host, a
    // port); inside a longer word it is only a part of that word.
    const auto wordCharacter = [&](size_t at) {
        return at < clean.size() && std::isalnum(static_cast<unsigned char>(clean[at]));
    };
    for (const std::string& piece : pieces) {
        for (size_t at = clean.find(piece); at != std::string::npos; at = clean.find(piece, at + 1)) {
            if ((at > 0 && wordCharacter(at - 1)) || wordCharacter(at + piece.size())) continue;
            clean.replace(at, piece.size(), kMask);
        }
    }
    return clean;
}

std::string DefaultArchivePath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    // The XDG rule: a relative value is not a data home.
    if (data != nullptr && data[0] == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return std::string();
    }
    return (base / "quorven" / "archive.sqlite").string();
}

std::string DefaultStationName() {
    const char* station = std::getenv("QUORVEN_STATION");
    if (station != nullptr && station[0] != '\0') return station;
    char name[256] = "";
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "station";
    return name;
}

std::unique_ptr<Database> OpenLocation(const std::string& location, const WaitLimit& wait, Access access) {
    if (IsServerLocation(location)) return OpenPostgres(location, wait, access);
    if (!location.empty()) return OpenSqlite(location, wait, access);
    const std::string path = DefaultArchivePath();
    if (path.empty()) throw exporter::Failure("no archive named, and neither XDG_DATA_HOME nor HOME is set");
    if (access == Access::ReadOnly) return OpenSqlite(path, wait, access);
    std::error_code code;
    const std::filesystem::path directory = std::filesystem::path(path).parent_path();
    std::filesystem::create_directories(directory, code);
    if (code) throw exporter::Failure("cannot make " + directory.string() + ": " + code.message());
    return OpenSqlite(path, wait);
}

}  // namespace archive
