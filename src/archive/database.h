// SPDX-License-Identifier: GPL-3.0-or-later
// A connection to the archive's database, SQLite or PostgreSQL, behind one
// small interface.
//
// Statements are written once, in PostgreSQL's form: values stand as $1,
// $2, ... and are always bound, never spliced into the text, so nothing read
// from a file or a command line can change what a statement does. Every
// failure throws exporter::Failure with the engine's own words; the location
// of a server is named with its password masked.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "export/failure.h"

namespace archive {

struct Blob {
    std::vector<uint8_t> bytes;
};

using Value = std::variant<std::monostate, int64_t, double, std::string, Blob>;
using Row = std::vector<Value>;
using Values = std::vector<Value>;

enum class Engine { Sqlite, Postgres };

class Database {
public:
    virtual ~Database() = default;

    virtual Engine Kind() const = 0;

    // Runs one statement (after every statement sent) and returns its rows.
    virtual std::vector<Row> Query(const std::string& sql, const Values& values = {}) = 0;

    // Runs an INSERT of one row: the new row's id, or 0 when it stored none
    // (a conflict it was told to pass over). PostgreSQL's statement must
    // end in RETURNING id.
    virtual int64_t Insert(const std::string& sql, const Values& values) = 0;

    // Runs one statement whose rows are only counted. PostgreSQL sends it
    // and reads its answer at the next Sync, so a run of them costs one
    // round trip to the server, not one each.
    virtual void Send(const std::string& sql, const Values& values) = 0;
    // Waits for every statement sent since the last Sync; the rows they
    // returned, in all. The first failure among them is thrown here.
    virtual int64_t Sync() = 0;

    // PostgreSQL's bulk load: `rows` (COPY's text form, see AppendCopyRow)
    // into `target`, "table (columns)", after every statement sent. SQLite
    // has none and refuses it.
    virtual void Copy(const std::string& target, const std::string& rows) = 0;
    // The same, but its answer is read at the next call, as a statement
    // sent is: the caller goes on while the server loads the rows, and their
    // failure is thrown by that call.
    virtual void SendCopy(const std::string& target, const std::string& rows) { Copy(target, rows); }

    // Rows of one table at once into `target`, "table (columns)", each row
    // with a value for each column: PostgreSQL by COPY, SQLite by one
    // statement reading them in place.
    virtual void InsertRows(const std::string& target, const std::vector<Values>& rows);

    // The rows of a query handed over one by one as they come, for results
    // too large to hold.
    virtual void Each(const std::string& sql, const Values& values, const std::function<void(const Row&)>& take) = 0;

    // SQLite's writer takes the file's write lock at the start: a deferred
    // transaction that read first could not write after another one had.
    void Begin() { Query(Kind() == Engine::Sqlite ? "BEGIN IMMEDIATE" : "BEGIN"); }
    void Commit() { Query("COMMIT"); }
    // Never throws: it runs on the way out of a failure.
    virtual void Rollback() noexcept = 0;
};

// A transaction that is rolled back unless it was committed, however its
// scope is left.
class Transaction {
public:
    explicit Transaction(Database& database) : database_(database) { database_.Begin(); }
    ~Transaction() {
        if (!committed_) database_.Rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit() {
        database_.Commit();
        committed_ = true;
    }

private:
    Database& database_;
    bool committed_ = false;
};

// How long one call may wait on the database before it fails as the
// database's own failure: for a server, its connection and each answer; for
// a file, a lock another connection holds. While it waits, `waiting` runs
// every few tens of milliseconds; returning false ends the wait at once.
// A limit of 0 is the engine's own: 10 s for a lock and for a connection,
// and no limit for a server's answer (a long query of the tools).
struct WaitLimit {
    std::chrono::milliseconds limit{0};
    std::function<bool()> waiting;
};

// ReadOnly is the engine's own refusal of every change, not a promise of
// the caller's: a file opened so is never written, and a server's session
// starts each transaction read-only.
enum class Access { ReadWrite, ReadOnly };

// A file of SQLite, made when it is not there (read-write only).
std::unique_ptr<Database> OpenSqlite(const std::string& path, const WaitLimit& wait = {},
                                     Access access = Access::ReadWrite);
// A server by its connection URL ("postgresql://USER:PASSWORD@HOST:PORT/DB").
std::unique_ptr<Database> OpenPostgres(const std::string& url, const WaitLimit& wait = {},
                                       Access access = Access::ReadWrite);

// The text of a value as a table shows it: "" for none, integers in
// decimal, reals with up to 17 digits, blobs in hexadecimal.
int64_t IntegerOf(const Value& value);  // 0 for none
double RealOf(const Value& value);      // 0 for none
std::string TextOf(const Value& value);
bool IsNull(const Value& value);

// One row of COPY's text form appended to `rows`: its values apart by tabs,
// \N for none, a blob as bytea's hexadecimal, and the backslash, tab, line
// feed and carriage return of a text escaped, so any text reads back as it
// was.
void AppendCopyRow(std::string& rows, const Values& values);

}  // namespace archive
