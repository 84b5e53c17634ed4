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

// A lot's rows as a table of SQLite's own, read in place: `lot_rows(?1)`
// with the rows bound as a pointer gives their values as columns c0, c1,
// ... A statement of many rows keeps each page it changes in a journal of
// its own the first time it changes it (a foreign key may undo it), so a
// lot's rows go in by one statement a table, not many small ones.
constexpr const char* kRowsPointer = "quorven lot rows";
constexpr int kRowsColumns = 16;  // more than any table of the archive has

struct RowsCursor : sqlite3_vtab_cursor {
    const std::vector<Values>* rows = nullptr;
    size_t at = 0;
};

int RowsConnect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** table, char**) {
    std::string columns;
    for (int c = 0; c < kRowsColumns; ++c) {
        columns += 'c';
        columns += std::to_string(c);
        columns += ", ";
    }
    const int status = sqlite3_declare_vtab(db, ("CREATE TABLE x(" + columns + "rows HIDDEN)").c_str());
    if (status != SQLITE_OK) return status;
    *table = new sqlite3_vtab{};
    return SQLITE_OK;
}

int RowsDisconnect(sqlite3_vtab* table) {
    delete table;
    return SQLITE_OK;
}

// Only a scan of the rows it is given: without them there is nothing to read.
int RowsBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& constraint = info->aConstraint[i];
        if (constraint.iColumn == kRowsColumns && constraint.op == SQLITE_INDEX_CONSTRAINT_EQ && constraint.usable) {
            info->aConstraintUsage[i].argvIndex = 1;
            info->aConstraintUsage[i].omit = 1;
            info->estimatedCost = 1;
            return SQLITE_OK;
        }
    }
    return SQLITE_CONSTRAINT;
}

int RowsOpen(sqlite3_vtab*, sqlite3_vtab_cursor** cursor) {
    *cursor = new RowsCursor{};
    return SQLITE_OK;
}

int RowsClose(sqlite3_vtab_cursor* cursor) {
    delete static_cast<RowsCursor*>(cursor);
    return SQLITE_OK;
}

int RowsFilter(sqlite3_vtab_cursor* base, int, const char*, int argc, sqlite3_value** argv) {
    auto* cursor = static_cast<RowsCursor*>(base);
    cursor->rows = argc > 0 ? static_cast<const std::vector<Values>*>(sqlite3_value_pointer(argv[0], kRowsPointer))
                            : nullptr;
    cursor->at = 0;
    return SQLITE_OK;
}

int RowsNext(sqlite3_vtab_cursor* base) {
    ++static_cast<RowsCursor*>(base)->at;
    return SQLITE_OK;
}

int RowsEof(sqlite3_vtab_cursor* base) {
    const auto* cursor = static_cast<RowsCursor*>(base);
    return cursor->rows == nullptr || cursor->at >= cursor->rows->size();
}

// The values stay in the caller's rows for the whole statement, so SQLite
// reads texts and blobs where they are.
int RowsColumn(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
    const auto* cursor = static_cast<RowsCursor*>(base);
    const Values& row = (*cursor->rows)[cursor->at];
    if (column < 0 || static_cast<size_t>(column) >= row.size()) {
        sqlite3_result_null(context);
        return SQLITE_OK;
    }
    const Value& value = row[static_cast<size_t>(column)];
    if (const auto* integer = std::get_if<int64_t>(&value)) {
        sqlite3_result_int64(context, *integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
        sqlite3_result_double(context, *real);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        sqlite3_result_text64(context, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
    } else if (const auto* blob = std::get_if<Blob>(&value)) {
        sqlite3_result_blob64(context, blob->bytes.data(), blob->bytes.size(), SQLITE_STATIC);
    } else {
        sqlite3_result_null(context);
    }
    return SQLITE_OK;
}

int RowsRowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
    *rowid = static_cast<sqlite3_int64>(static_cast<RowsCursor*>(base)->at);
    return SQLITE_OK;
}

sqlite3_module RowsModule() {
    sqlite3_module module{};
    // No xCreate: the table is there on every connection without being made.
    module.xConnect = RowsConnect;
    module.xBestIndex = RowsBestIndex;
    module.xDisconnect = RowsDisconnect;
    module.xOpen = RowsOpen;
    module.xClose = RowsClose;
    module.xFilter = RowsFilter;
    module.xNext = RowsNext;
    module.xEof = RowsEof;
    module.xColumn = RowsColumn;
    module.xRowid = RowsRowid;
    return module;
}

const sqlite3_module kRowsModule = RowsModule();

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
        if (sqlite3_create_module_v2(db_, "lot_rows", &kRowsModule, nullptr, nullptr) != SQLITE_OK) {
            const std::string message = sqlite3_errmsg(db_);
            Close();
            throw exporter::Failure("cannot open " + shown_ + ": " + message);
        }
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

    void InsertRows(const std::string& target, const std::vector<Values>& rows) override {
        if (rows.empty()) return;
        const size_t columns = rows.front().size();
        for (const Values& row : rows) {
            if (row.size() != columns || columns > kRowsColumns) {
                throw exporter::Failure(shown_ + ": rows of unequal length for " + target);
            }
        }
        sqlite3_stmt* statement = RowsStatement(target, columns);
        const Reset reset{statement};
        // The rows are only read, through the table's cursor.
        if (sqlite3_bind_pointer(statement, 1, const_cast<std::vector<Values>*>(&rows), kRowsPointer, nullptr) !=
            SQLITE_OK) {
            Fail("cannot bind a value");
        }
        if (sqlite3_step(statement) != SQLITE_DONE) Fail("a statement failed");
    }

    void Each(const std::string& sql, const Values& values, const std::function<void(const Row&)>& take) override {
        Run(sql, values, take);
    }

    void Rollback() noexcept override {
        sentRows_ = 0;
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

private:
    // Reset before anything can throw, so a failed run leaves the statement
    // ready for the next.
    struct Reset {
        sqlite3_stmt* statement;
        ~Reset() {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    };

    void Close() {
        for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
        statements_.clear();
        for (auto& [key, statement] : rowsStatements_) sqlite3_finalize(statement);
        rowsStatements_.clear();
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

    sqlite3_stmt* Prepare(const std::string& form) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(db_, form.c_str(), static_cast<int>(form.size()), SQLITE_PREPARE_PERSISTENT,
                               &statement, nullptr) != SQLITE_OK) {
            Fail("cannot prepare a statement");
        }
        return statement;
    }

    sqlite3_stmt* Prepared(const std::string& sql) {
        const auto found = statements_.find(sql);
        if (found != statements_.end()) return found->second;
        sqlite3_stmt* statement = Prepare(SqliteForm(sql));
        statements_.emplace(sql, statement);
        return statement;
    }

    // An INSERT into `target` of the rows of `lot_rows`, kept by its table.
    sqlite3_stmt* RowsStatement(const std::string& target, size_t columns) {
        const auto found = rowsStatements_.find(target);
        if (found != rowsStatements_.end()) return found->second;
        std::string form = "INSERT INTO " + target + " SELECT c0";
        for (size_t column = 1; column < columns; ++column) {
            form += ", c";
            form += std::to_string(column);
        }
        form += " FROM lot_rows(?1)";
        sqlite3_stmt* statement = Prepare(form);
        rowsStatements_.emplace(target, statement);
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
        const Reset reset{statement};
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
    std::map<std::string, sqlite3_stmt*> rowsStatements_;
    int64_t sentRows_ = 0;
};

}  // namespace

std::unique_ptr<Database> OpenSqlite(const std::string& path, const WaitLimit& wait, Access access) {
    return std::make_unique<SqliteDatabase>(path, wait, access);
}

}  // namespace archive
