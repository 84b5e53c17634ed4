// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/postgres_server.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace postgres_server {

namespace {

const std::string kScript = std::string(QUORVEN_EXAMPLES_DIR) + "/../tests/support/postgres_cluster.sh";

struct Server {
    bool tried = false;
    bool running = false;
    std::string directory;
    std::string why;
    int databases = 0;
    pid_t owner = 0;  // the process that started it; a death test's child is another
};

Server& TheServer() {
    static Server server;
    return server;
}

// The script's output and exit status.
int RunScript(const std::string& arguments, std::string& output) {
    const std::string command = "bash '" + kScript + "' " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[512];
    output.clear();
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = pclose(pipe);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void StopAtExit() {
    Server& server = TheServer();
    if (!server.running || getpid() != server.owner) return;
    std::string ignored;
    // A test that failed while the server was frozen left it so.
    RunScript("thaw '" + server.directory + "'", ignored);
    RunScript("stop '" + server.directory + "'", ignored);
    server.running = false;
}

}  // namespace

std::optional<std::string> FreshDatabase(std::string& why) {
    Server& server = TheServer();
    if (!server.tried) {
        server.tried = true;
        std::string url;
        const int status = RunScript("start", url);
        if (status == 0) {
            // postgresql:///archive?host=DIR&user=archive
            const size_t host = url.find("host=") + 5;
            server.directory = url.substr(host, url.find('&', host) - host);
            server.running = true;
            server.owner = getpid();
            std::atexit(StopAtExit);
        } else if (status == 77) {
            server.why = "the PostgreSQL server is not installed (apt-get install postgresql)";
        } else {
            server.why = "the PostgreSQL test server did not start";
            ADD_FAILURE() << server.why;
        }
    }
    if (!server.running) {
        why = server.why;
        return std::nullopt;
    }
    std::string url;
    const std::string name = "test" + std::to_string(++server.databases);
    if (RunScript("createdb '" + server.directory + "' " + name, url) != 0) {
        why = "cannot make a database on the test server";
        ADD_FAILURE() << why;
        return std::nullopt;
    }
    return url;
}

void Halt() {
    std::string ignored;
    EXPECT_EQ(RunScript("halt '" + TheServer().directory + "'", ignored), 0) << ignored;
}

void Resume() {
    std::string ignored;
    EXPECT_EQ(RunScript("resume '" + TheServer().directory + "'", ignored), 0) << ignored;
}

void Freeze() {
    std::string ignored;
    EXPECT_EQ(RunScript("freeze '" + TheServer().directory + "'", ignored), 0) << ignored;
}

void Thaw() {
    std::string ignored;
    EXPECT_EQ(RunScript("thaw '" + TheServer().directory + "'", ignored), 0) << ignored;
}

}  // namespace postgres_server
