// SPDX-License-Identifier: GPL-3.0-or-later
// The archive on a PostgreSQL server, shared by a network of stations.
//
// Statements are prepared once per connection and kept by their text;
// values go as text, blobs in the server's hexadecimal form. Statements
// that are only counted (Send) go in pipeline mode: the client sends them
// one after the other and reads their answers at Sync, so a run of inserts
// costs one round trip. The server's notices are not printed: a message of
// ours says what went wrong.
#include <cstring>
#include <map>

#include "archive/archive_location.h"
#include "archive/database.h"
#include "archive/postgres_library.h"

namespace archive {

namespace {

// Answers read before the client sends more: the server's answers to a
// longer run could fill the socket while the client still writes to it.
constexpr int kPipelineDepth = 256;

constexpr const char* kConnectTimeout = "connect_timeout=10";

// Type numbers of the server's catalogue (pg_type.dat): they never change.
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;

void IgnoreNotice(void*, const char*) {}

std::string TrimmedMessage(const char* message) {
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The values of one statement as libpq takes them: texts or none.
class TextValues {
public:
    explicit TextValues(const Values& values) {
        texts_.reserve(values.size());
        for (const Value& value : values) {
            if (IsNull(value)) {
                texts_.emplace_back();
                nulls_.push_back(true);
                continue;
            }
            if (std::holds_alternative<Blob>(value)) {
                texts_.push_back("\\x" + TextOf(value));
            } else if (const auto* real = std::get_if<double>(&value)) {
                char digits[32];
                std::snprintf(digits, sizeof digits, "%.17g", *real);
                texts_.emplace_back(digits);
            } else {
                texts_.push_back(TextOf(value));
            }
            nulls_.push_back(false);
        }
        for (size_t i = 0; i < texts_.size(); ++i) pointers_.push_back(nulls_[i] ? nullptr : texts_[i].c_str());
    }
    int Count() const { return static_cast<int>(pointers_.size()); }
    const char* const* Pointers() const { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<bool> nulls_;
    std::vector<const char*> pointers_;
};

class PostgresDatabase final : public Database {
public:
    explicit PostgresDatabase(const std::string& url) : where_(MaskedLocation(url)) {
        // A server that does not answer at all would hold a connection
        // attempt for minutes; the URL may say otherwise.
        std::string connect = url;
        if (connect.find("connect_timeout=") == std::string::npos) {
            connect += connect.find('?') == std::string::npos ? "?" : "&";
            connect += kConnectTimeout;
        }
        connection_ = PostgresClient().PQconnectdb(connect.c_str());
        if (connection_ == nullptr || PostgresClient().PQstatus(connection_) != CONNECTION_OK) {
            const std::string message =
                connection_ != nullptr ? TrimmedMessage(PostgresClient().PQerrorMessage(connection_)) : "out of memory";
            PostgresClient().PQfinish(connection_);
            connection_ = nullptr;
            throw DatabaseError("cannot connect to " + where_ + ": " + message);
        }
        PostgresClient().PQsetNoticeProcessor(connection_, IgnoreNotice, nullptr);
    }
    ~PostgresDatabase() override { PostgresClient().PQfinish(connection_); }
    PostgresDatabase(const PostgresDatabase&) = delete;
    PostgresDatabase& operator=(const PostgresDatabase&) = delete;

    Engine Kind() const override { return Engine::Postgres; }

    std::vector<Row> Query(const std::string& sql, const Values& values) override {
        FlushPipeline();
        const std::string& name = Prepared(sql);
        const TextValues texts(values);
        PGresult* result = PostgresClient().PQexecPrepared(connection_, name.c_str(), texts.Count(), texts.Pointers(), nullptr,
                                          nullptr, 0);
        std::vector<Row> rows;
        const ExecStatusType status = PostgresClient().PQresultStatus(result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            const std::string message = ResultMessage(result);
            PostgresClient().PQclear(result);
            Fail(message);
        }
        const int count = PostgresClient().PQntuples(result);
        for (int r = 0; r < count; ++r) rows.push_back(RowOf(result, r));
        PostgresClient().PQclear(result);
        return rows;
    }

    int64_t Insert(const std::string& sql, const Values& values) override {
        const std::vector<Row> rows = Query(sql, values);
        return rows.empty() ? 0 : IntegerOf(rows[0].at(0));
    }

    void Send(const std::string& sql, const Values& values) override {
        if (!(PostgresClient().PQpipelineStatus(connection_) != PQ_PIPELINE_OFF) && PostgresClient().PQenterPipelineMode(connection_) != 1) Fail(ConnectionMessage());
        const auto found = names_.find(sql);
        std::string name;
        if (found == names_.end()) {
            // Prepared inside the pipeline; its answer comes first.
            name = NewName();
            preparedInPipeline_.push_back(sql);
            if (PostgresClient().PQsendPrepare(connection_, name.c_str(), sql.c_str(), 0, nullptr) != 1) Fail(ConnectionMessage());
            names_.emplace(sql, name);
            ++pending_;
        } else {
            name = found->second;
        }
        const TextValues texts(values);
        if (PostgresClient().PQsendQueryPrepared(connection_, name.c_str(), texts.Count(), texts.Pointers(), nullptr, nullptr, 0) !=
            1) {
            Fail(ConnectionMessage());
        }
        if (++pending_ >= kPipelineDepth) sentRows_ += ReadPipeline();
    }

    int64_t Sync() override {
        sentRows_ += ReadPipeline();
        const int64_t rows = sentRows_;
        sentRows_ = 0;
        return rows;
    }

    void Each(const std::string& sql, const Values& values, const std::function<void(const Row&)>& take) override {
        FlushPipeline();
        const TextValues texts(values);
        if (PostgresClient().PQsendQueryParams(connection_, sql.c_str(), texts.Count(), nullptr, texts.Pointers(), nullptr, nullptr,
                              0) != 1 ||
            PostgresClient().PQsetSingleRowMode(connection_) != 1) {
            Fail(ConnectionMessage());
        }
        std::string failure;
        bool taking = true;
        for (PGresult* result = PostgresClient().PQgetResult(connection_); result != nullptr; result = PostgresClient().PQgetResult(connection_)) {
            const ExecStatusType status = PostgresClient().PQresultStatus(result);
            if (status == PGRES_SINGLE_TUPLE && taking) {
                try {
                    take(RowOf(result, 0));
                } catch (const std::exception& error) {
                    // The rest of the answer is read before the connection is used again.
                    failure = error.what();
                    taking = false;
                }
            } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && failure.empty()) {
                failure = ResultMessage(result);
                taking = false;
            }
            PostgresClient().PQclear(result);
        }
        if (!failure.empty()) Fail(failure);
        if (PostgresClient().PQstatus(connection_) != CONNECTION_OK) Fail(ConnectionMessage());
    }

    void Rollback() noexcept override {
        try {
            FlushPipeline();
        } catch (const DatabaseError&) {
            // The statements are undone below all the same.
        }
        sentRows_ = 0;
        if (PostgresClient().PQstatus(connection_) == CONNECTION_OK) PostgresClient().PQclear(PostgresClient().PQexec(connection_, "ROLLBACK"));
    }

private:
    [[noreturn]] void Fail(const std::string& message) { throw DatabaseError(where_ + ": " + message); }

    std::string ConnectionMessage() const {
        const std::string message = TrimmedMessage(PostgresClient().PQerrorMessage(connection_));
        return message.empty() ? "the connection failed" : message;
    }

    static std::string ResultMessage(const PGresult* result) {
        const std::string message = TrimmedMessage(PostgresClient().PQresultErrorMessage(result));
        return message.empty() ? "the connection failed" : message;
    }

    const std::string& Prepared(const std::string& sql) {
        const auto found = names_.find(sql);
        if (found != names_.end()) return found->second;
        const std::string name = NewName();
        PGresult* result = PostgresClient().PQprepare(connection_, name.c_str(), sql.c_str(), 0, nullptr);
        if (PostgresClient().PQresultStatus(result) != PGRES_COMMAND_OK) {
            const std::string message = ResultMessage(result);
            PostgresClient().PQclear(result);
            Fail(message);
        }
        PostgresClient().PQclear(result);
        return names_.emplace(sql, name).first->second;
    }

    // A name never used on this connection: a statement whose preparing
    // failed is prepared again under another.
    std::string NewName() { return "q" + std::to_string(++preparedCount_); }

    static Row RowOf(const PGresult* result, int r) {
        const int columns = PostgresClient().PQnfields(result);
        Row row(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            if (PostgresClient().PQgetisnull(result, r, c)) continue;
            const char* text = PostgresClient().PQgetvalue(result, r, c);
            Value& value = row[static_cast<size_t>(c)];
            switch (PostgresClient().PQftype(result, c)) {
            case kInt2Oid:
            case kInt4Oid:
            case kInt8Oid:
                value = static_cast<int64_t>(std::strtoll(text, nullptr, 10));
                break;
            case kFloat4Oid:
                // The shortest text of a float reads back as that float only
                // when read as one.
                value = double{std::strtof(text, nullptr)};
                break;
            case kFloat8Oid:
                value = std::strtod(text, nullptr);
                break;
            case kByteaOid: {
                size_t length = 0;
                unsigned char* bytes = PostgresClient().PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
                Blob blob;
                if (bytes != nullptr) blob.bytes.assign(bytes, bytes + length);
                PostgresClient().PQfreemem(bytes);
                value = std::move(blob);
                break;
            }
            default:
                value = std::string(text, static_cast<size_t>(PostgresClient().PQgetlength(result, r, c)));
            }
        }
        return row;
    }

    // Ends the pipeline, if one is open, and reads every answer in it.
    void FlushPipeline() {
        if ((PostgresClient().PQpipelineStatus(connection_) != PQ_PIPELINE_OFF)) sentRows_ += ReadPipeline();
    }

    // Reads the answers of every statement sent; the first failure is thrown
    // once they are all read, with the pipeline ended.
    int64_t ReadPipeline() {
        if (!(PostgresClient().PQpipelineStatus(connection_) != PQ_PIPELINE_OFF)) return 0;
        if (PostgresClient().PQpipelineSync(connection_) != 1) Fail(ConnectionMessage());
        int64_t rows = 0;
        std::string failure;
        int empty = 0;
        for (;;) {
            PGresult* result = PostgresClient().PQgetResult(connection_);
            if (result == nullptr) {
                // One empty answer follows each statement's; more in a row
                // than that means the connection is gone.
                if (++empty > 1 && PostgresClient().PQstatus(connection_) != CONNECTION_OK) {
                    failure = failure.empty() ? ConnectionMessage() : failure;
                    break;
                }
                continue;
            }
            empty = 0;
            const ExecStatusType status = PostgresClient().PQresultStatus(result);
            if (status == PGRES_PIPELINE_SYNC) {
                PostgresClient().PQclear(result);
                break;
            }
            if (status == PGRES_TUPLES_OK) {
                rows += PostgresClient().PQntuples(result);
            } else if (status != PGRES_COMMAND_OK && status != PGRES_PIPELINE_ABORTED && failure.empty()) {
                failure = ResultMessage(result);
            }
            PostgresClient().PQclear(result);
        }
        pending_ = 0;
        if (PostgresClient().PQstatus(connection_) == CONNECTION_OK) PostgresClient().PQexitPipelineMode(connection_);
        if (!failure.empty()) {
            // What the pipeline prepared after the failure was never prepared.
            for (const std::string& sql : preparedInPipeline_) names_.erase(sql);
            preparedInPipeline_.clear();
            Fail(failure);
        }
        preparedInPipeline_.clear();
        return rows;
    }

    std::string where_;
    PGconn* connection_ = nullptr;
    std::map<std::string, std::string> names_;
    std::vector<std::string> preparedInPipeline_;
    int preparedCount_ = 0;
    int pending_ = 0;
    int64_t sentRows_ = 0;
};

}  // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& url) { return std::make_unique<PostgresDatabase>(url); }

}  // namespace archive
