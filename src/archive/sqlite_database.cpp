// SPDX-License-Identifier: GPL-3.0-or-later
// The archive on a file of SQLite: the embedded engine of a single station.
//
// Statements are prepared once and kept by their text. PostgreSQL's $N
// become SQLite's ?N, which number the values the same way. The file is in
// write-ahead mode, so the live program and a query read and write it at
// the same time; a writer waits for another one's transaction as long as
// its wait limit says (10 s unless told).
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "archive/archive_location.h"
#include "archive/database.h"

namespace archive {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kDefaultBusy{10000};
// How often a writer held up by a lock looks at it again and runs its
// waiting hook.
constexpr std::chrono::milliseconds kBusyStep{20};

std::string SqliteForm(const std::string& sql) {
    std::string form = sql;
    for (size_t i = 0; i + 1 < form.size(); ++i) {
        if (form[i] == '$' && form[i + 1] >= '0' && form[i + 1] <= '9') form[i] = '?';
    }
    return form;
}

class SqliteDatabase final : public Database {
public:
    SqliteDatabase(const std::string& path, const WaitLimit& wait, Access access)
        : shown_(MaskedLocation(path)), wait_(wait) {
        if (wait_.limit <= std::chrono::milliseconds(0)) wait_.limit = kDefaultBusy;
        const int flags = access == Access::ReadOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX
                                                     : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw exporter::Failure("cannot open " + shown_ + ": " + message);
        }
        sqlite3_busy_handler(db_, &SqliteDatabase::Busy, this);
        sqlite3_extended_result_codes(db_, 1);
        try {
            if (access == Access::ReadOnly) {
                // The journal mode and page size are the writer's; a reader
                // only checks that the file is a database at all.
                Query("SELECT count(*) FROM sqlite_master", {});
                Query("PRAGMA temp_store=MEMORY", {});
                return;
            }
            // Only a new file takes it: pages of 16 KiB keep the readings'
            // tree a level shallower than the default 4 KiB.
            Query("PRAGMA page_size=16384", {});
            // A file that is not a database (a text file, a capture) fails here.
            Query("PRAGMA journal_mode=WAL", {});
            Query("PRAGMA synchronous=NORMAL", {});
            // A file's import is one transaction: the pages it changes stay
            // in memory until the commit rather than spilling on the way.
            Query("PRAGMA cache_size=-65536", {});
            // A statement of many rows keeps what it would undo on a failure
            // in a journal of its own, which belongs in memory, not on disk.
            Query("PRAGMA temp_store=MEMORY", {});
            Query("PRAGMA wal_autocheckpoint=4096", {});
        } catch (...) {
            Close();
            throw;
        }
    }
    ~SqliteDatabase() override { Close(); }
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    Engine Kind() const override { return Engine::Sqlite; }

    std::vector<Row> Query(const std::string& sql, const Values& values) override {
        std::vector<Row> rows;
        Run(sql, values, [&](const Row& row) { rows.push_back(row); });
        return rows;
    }

    int64_t Insert(const std::string& sql, const Values& values) override {
        Run(sql, values, [](const Row&) {});
        return sqlite3_changes(db_) > 0 ? static_cast<int64_t>(sqlite3_last_insert_rowid(db_)) : 0;
    }

    void Send(const std::string& sql, const Values& values) override {
        Run(sql, values, [&](const Row&) { ++sentRows_; });
    }

    int64_t Sync() override {
        const int64_t rows = sentRows_;
        sentRows_ = 0;
        return rows;
    }

    void Copy(const std::string&, const std::string&) override {
        throw exporter::Failure("an archive in a file has no COPY: its rows go in as statements");
    }

    void Each(const std::string& sql, const Values& values, const std::function<void(const Row&)>& take) override {
        Run(sql, values, take);
    }

    void Rollback() noexcept override {
        sentRows_ = 0;
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

private:
    void Close() {
        for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
        statements_.clear();
        sqlite3_close(db_);
        db_ = nullptr;
    }

    [[noreturn]] void Fail(const std::string& what) {
        throw exporter::Failure(shown_ + ": " + what + ": " + sqlite3_errmsg(db_));
    }

    // SQLite's busy handler: another connection holds the lock. True (go on
    // waiting) until the limit has passed since the lock was first met or
    // the waiting hook says no.
    static int Busy(void* self, int count) {
        auto& database = *static_cast<SqliteDatabase*>(self);
        const Clock::time_point now = Clock::now();
        if (count == 0) database.busySince_ = now;
        if (now - database.busySince_ >= database.wait_.limit) return 0;
        if (database.wait_.waiting && !database.wait_.waiting()) return 0;
        std::this_thread::sleep_for(kBusyStep);
        return 1;
    }

    sqlite3_stmt* Prepared(const std::string& sql) {
        const auto found = statements_.find(sql);
        if (found != statements_.end()) return found->second;
        sqlite3_stmt* statement = nullptr;
        const std::string form = SqliteForm(sql);
        if (sqlite3_prepare_v3(db_, form.c_str(), static_cast<int>(form.size()), SQLITE_PREPARE_PERSISTENT,
                               &statement, nullptr) != SQLITE_OK) {
            Fail("cannot prepare a statement");
        }
        statements_.emplace(sql, statement);
        return statement;
    }

    void Bind(sqlite3_stmt* statement, const Values& values) {
        for (size_t i = 0; i < values.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            const Value& value = values[i];
            int status = SQLITE_OK;
            if (const auto* integer = std::get_if<int64_t>(&value)) {
                status = sqlite3_bind_int64(statement, at, *integer);
            } else if (const auto* real = std::get_if<double>(&value)) {
                status = sqlite3_bind_double(statement, at, *real);
            } else if (const auto* text = std::get_if<std::string>(&value)) {
                status = sqlite3_bind_text64(statement, at, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
            } else if (const auto* blob = std::get_if<Blob>(&value)) {
                status = sqlite3_bind_blob64(statement, at, blob->bytes.data(), blob->bytes.size(), SQLITE_STATIC);
            } else {
                status = sqlite3_bind_null(statement, at);
            }
            if (status != SQLITE_OK) Fail("cannot bind a value");
        }
    }

    static Value Column(sqlite3_stmt* statement, int column) {
        switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return static_cast<int64_t>(sqlite3_column_int64(statement, column));
        case SQLITE_FLOAT:
            return sqlite3_column_double(statement, column);
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            return std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
        }
        case SQLITE_BLOB: {
            Blob blob;
            const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, column));
            blob.bytes.assign(bytes, bytes + sqlite3_column_bytes(statement, column));
            return blob;
        }
        default:
            return std::monostate{};
        }
    }

    template <typename Take>
    void Run(const std::string& sql, const Values& values, const Take& take) {
        sqlite3_stmt* statement = Prepared(sql);
        // Reset before anything can throw, so a failed run leaves the
        // statement ready for the next.
        struct Reset {
            sqlite3_stmt* statement;
            ~Reset() {
                sqlite3_reset(statement);
                sqlite3_clear_bindings(statement);
            }
        } reset{statement};
        Bind(statement, values);
        const int columns = sqlite3_column_count(statement);
        Row row(static_cast<size_t>(columns));
        for (;;) {
            const int status = sqlite3_step(statement);
            if (status == SQLITE_DONE) return;
            if (status != SQLITE_ROW) Fail("a statement failed");
            for (int c = 0; c < columns; ++c) row[static_cast<size_t>(c)] = Column(statement, c);
            take(row);
        }
    }

    std::string shown_;
    WaitLimit wait_;
    Clock::time_point busySince_{};
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
    int64_t sentRows_ = 0;
};

}  // namespace

std::unique_ptr<Database> OpenSqlite(const std::string& path, const WaitLimit& wait, Access access) {
    return std::make_unique<SqliteDatabase>(path, wait, access);
}

}  // namespace archive
