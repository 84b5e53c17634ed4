// SPDX-License-Identifier: GPL-3.0-or-later
// The words of a command line one by one, as quorven-export and
// quorven-archive read them: an option's value follows it as the next word
// or, for a long option, after '=' in the same word ("--config=DIR").
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace exporter {

class OptionReader {
public:
    explicit OptionReader(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    // Moves to the next word; false after the last.
    bool Next();

    // The word, a long option without its "=value".
    const std::string& Name() const { return name_; }

    // The word was a long option with "=value".
    bool HasValue() const { return hasValue_; }

    // The option's value into `into`; false, with the reason in `error`,
    // when the command line ends before it.
    bool TakeValue(std::string& into, std::string& error);

private:
    const std::vector<std::string>& arguments_;
    size_t next_ = 0;
    std::string name_;
    std::string value_;
    bool hasValue_ = false;
};

}  // namespace exporter
