// SPDX-License-Identifier: GPL-3.0-or-later
// What each path of the web view answers, apart from the HTTP server: a
// request's path and parameters, and a read-only connection to the archive,
// in; the status, type and body out.
#pragma once

#include <string>

#include "archive/database.h"
#include "web/request_bounds.h"

namespace web {

struct Answer {
    int status = 200;
    std::string type = "text/html; charset=utf-8";
    std::string body;
};

// The answer of a GET of `path` (without its query). Throws exporter::Failure
// when the archive cannot be read.
Answer AnswerRequest(const std::string& path, const Parameters& parameters, archive::Database& database);

// The page of a status the server gives without a route (404, 405, 500).
Answer StatusPage(int status, const std::string& message);

}  // namespace web
