// SPDX-License-Identifier: GPL-3.0-or-later
// Command-line words and the values of their options.
#include "export/option_reader.h"

namespace exporter {

bool OptionReader::Next() {
    if (next_ >= arguments_.size()) return false;
    name_ = arguments_[next_++];
    value_.clear();
    hasValue_ = false;
    const size_t equals = name_.find('=');
    if (name_.rfind("--", 0) == 0 && equals != std::string::npos) {
        value_ = name_.substr(equals + 1);
        name_.resize(equals);
        hasValue_ = true;
    }
    return true;
}

bool OptionReader::TakeValue(std::string& into, std::string& error) {
    if (!hasValue_) {
        if (next_ >= arguments_.size()) {
            error = "option " + name_ + " needs a value";
            return false;
        }
        value_ = arguments_[next_++];
    }
    into = value_;
    return true;
}

}  // namespace exporter
