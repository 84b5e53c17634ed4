// SPDX-License-Identifier: GPL-3.0-or-later
// The archive on a PostgreSQL server, shared by a network of stations.
//
// Statements are prepared once per connection and kept by their text;
// values go as text, blobs in the server's hexadecimal form. Statements
// that are only counted (Send) go in pipeline mode: the client sends them
// one after the other and reads their answers at Sync, so a run of inserts
// costs one round trip; the answer to a COPY of SendCopy is read likewise,
// at the next call. The server's notices are not printed: a message of
// ours says what went wrong.
//
// The connection is non-blocking and every wait for the server is a poll
// with a limit, so a server that stops answering (frozen, or its network
// gone) fails the call as a server that refuses it does, instead of holding
// the caller for ever. libpq's own texts are shown with the URL's password
// taken out: they may repeat the URL or a piece of it.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include "archive/archive_location.h"
#include "archive/database.h"
#include "archive/postgres_library.h"

namespace archive {

namespace {

using Clock = std::chrono::steady_clock;

// Answers read before the client sends more: the server's answers to a
// longer run could fill the socket while the client still writes to it.
constexpr int kPipelineDepth = 256;
// COPY's rows go to libpq in pieces of this size, so its buffer stays small.
constexpr size_t kCopyPiece = 1 << 16;

constexpr std::chrono::milliseconds kDefaultConnect{10000};
// How often a wait for the server runs its waiting hook.
constexpr std::chrono::milliseconds kPollStep{50};
// A server that lives but waits (on a lock) ends the statement itself a
// little before the client would give up on it, so it keeps no backend
// waiting for a client that has gone.
constexpr std::chrono::milliseconds kClientMargin{1000};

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
    PostgresDatabase(const std::string& url, const WaitLimit& wait, Access access)
        : url_(url), where_(MaskedLocation(url)), wait_(wait) {
        const bool limited = wait_.limit > std::chrono::milliseconds(0);
        std::chrono::milliseconds connectLimit = limited ? wait_.limit : kDefaultConnect;
        if (limited) answerLimit_ = wait_.limit + kClientMargin;
        // Given before the URL, so that the URL's own values win.
        const std::string seconds = std::to_string(std::max<long long>(2, (connectLimit.count() + 999) / 1000));
        const std::string options = "-c statement_timeout=" + std::to_string(wait_.limit.count());
        std::vector<const char*> keywords{"connect_timeout"};
        std::vector<const char*> values{seconds.c_str()};
        if (limited) {
            keywords.push_back("options");
            values.push_back(options.c_str());
        }
        keywords.insert(keywords.end(), {"dbname", nullptr});
        values.insert(values.end(), {url.c_str(), nullptr});
        connection_ = PostgresClient().PQconnectStartParams(keywords.data(), values.data(), 1);
        // Without a limit of the caller's, the URL's connect_timeout is the
        // limit (libpq leaves it to the caller of its non-blocking start).
        if (connection_ != nullptr && !limited) connectLimit = UrlConnectLimit(connectLimit);
        std::string failure;
        if (connection_ == nullptr) {
            failure = "out of memory";
        } else if (!Connected(Clock::now() + connectLimit)) {
            failure = timedOut_.empty() ? ConnectionMessage() : timedOut_;
        } else if (PostgresClient().PQsetnonblocking(connection_, 1) != 0) {
            failure = ConnectionMessage();
        }
        if (!failure.empty()) {
            PostgresClient().PQfinish(connection_);
            connection_ = nullptr;
            throw exporter::Failure("cannot connect to " + where_ + ": " + WithoutPasswords(failure, url_));
        }
        PostgresClient().PQsetNoticeProcessor(connection_, IgnoreNotice, nullptr);
        // Set on the session, not among the connection's options, which
        // the URL's own "options" would replace.
        if (access == Access::ReadOnly) {
            try {
                Query("SET default_transaction_read_only = on", {});
            } catch (...) {
                PostgresClient().PQfinish(connection_);
                connection_ = nullptr;
                throw;
            }
        }
    }
    ~PostgresDatabase() override { PostgresClient().PQfinish(connection_); }
    PostgresDatabase(const PostgresDatabase&) = delete;
    PostgresDatabase& operator=(const PostgresDatabase&) = delete;

    Engine Kind() const override { return Engine::Postgres; }

    std::vector<Row> Query(const std::string& sql, const Values& values) override {
        Usable();
        CopyAnswer();
        FlushPipeline();
        const std::string& name = Prepared(sql);
        const TextValues texts(values);
        if (PostgresClient().PQsendQueryPrepared(connection_, name.c_str(), texts.Count(), texts.Pointers(), nullptr,
                                                 nullptr, 0) != 1) {
            Fail(ConnectionMessage());
        }
        PGresult* result = Answer();
        const ExecStatusType status = PostgresClient().PQresultStatus(result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            const std::string message = ResultMessage(result);
            PostgresClient().PQclear(result);
            Fail(message);
        }
        std::vector<Row> rows;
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
        Usable();
        CopyAnswer();
        if (PostgresClient().PQpipelineStatus(connection_) == PQ_PIPELINE_OFF &&
            PostgresClient().PQenterPipelineMode(connection_) != 1) {
            Fail(ConnectionMessage());
        }
        const auto found = names_.find(sql);
        std::string name;
        if (found == names_.end()) {
            // Prepared inside the pipeline; its answer comes first.
            name = NewName();
            preparedInPipeline_.push_back(sql);
            if (PostgresClient().PQsendPrepare(connection_, name.c_str(), sql.c_str(), 0, nullptr) != 1) {
                Fail(ConnectionMessage());
            }
            names_.emplace(sql, name);
            ++pending_;
        } else {
            name = found->second;
        }
        const TextValues texts(values);
        if (PostgresClient().PQsendQueryPrepared(connection_, name.c_str(), texts.Count(), texts.Pointers(), nullptr,
                                                 nullptr, 0) != 1) {
            Fail(ConnectionMessage());
        }
        if (++pending_ >= kPipelineDepth) sentRows_ += ReadPipeline();
    }

    int64_t Sync() override {
        CopyAnswer();
        sentRows_ += ReadPipeline();
        const int64_t rows = sentRows_;
        sentRows_ = 0;
        return rows;
    }

    void Copy(const std::string& target, const std::string& rows) override {
        SendCopy(target, rows);
        CopyAnswer();
    }

    void SendCopy(const std::string& target, const std::string& rows) override {
        Usable();
        CopyAnswer();
        FlushPipeline();
        const std::string sql = "COPY " + target + " FROM STDIN";
        if (PostgresClient().PQsendQuery(connection_, sql.c_str()) != 1) Fail(ConnectionMessage());
        PGresult* started = NextResult();
        if (PostgresClient().PQresultStatus(started) != PGRES_COPY_IN) {
            const std::string message = ResultMessage(started);
            PostgresClient().PQclear(started);
            for (PGresult* rest = NextResult(); rest != nullptr; rest = NextResult()) PostgresClient().PQclear(rest);
            Fail(message);
        }
        PostgresClient().PQclear(started);
        // A failure on the way ends the COPY with it, so the server undoes
        // the rows and the connection is ready for the rollback.
        std::string failure;
        started_ = Clock::now();
        for (size_t at = 0; at < rows.size();) {
            const size_t piece = std::min(kCopyPiece, rows.size() - at);
            const int put = PostgresClient().PQputCopyData(connection_, rows.data() + at, static_cast<int>(piece));
            if (put < 0) {
                failure = ConnectionMessage();
                break;
            }
            if (put == 1) {
                at += piece;
            } else {
                AwaitWritable();
            }
        }
        for (;;) {
            const int ended = PostgresClient().PQputCopyEnd(connection_, failure.empty() ? nullptr : failure.c_str());
            if (ended < 0) Fail(ConnectionMessage());
            if (ended == 1) break;
            AwaitWritable();
        }
        // All of it on its way, so the server has the whole load to work on.
        while (PostgresClient().PQflush(connection_) > 0) AwaitWritable();
        copyFailure_ = failure;
        copyAnswerDue_ = true;
        if (!failure.empty()) CopyAnswer();
    }

    void Each(const std::string& sql, const Values& values, const std::function<void(const Row&)>& take) override {
        Usable();
        CopyAnswer();
        FlushPipeline();
        const TextValues texts(values);
        if (PostgresClient().PQsendQueryParams(connection_, sql.c_str(), texts.Count(), nullptr, texts.Pointers(),
                                               nullptr, nullptr, 0) != 1 ||
            PostgresClient().PQsetSingleRowMode(connection_) != 1) {
            Fail(ConnectionMessage());
        }
        std::string failure;
        bool taking = true;
        for (PGresult* result = NextResult(); result != nullptr; result = NextResult()) {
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
            CopyAnswer();
        } catch (const exporter::Failure&) {
            // Its rows are undone below all the same.
        }
        try {
            FlushPipeline();
        } catch (const exporter::Failure&) {
            // The statements are undone below all the same.
        }
        sentRows_ = 0;
        if (givenUp_ || PostgresClient().PQstatus(connection_) != CONNECTION_OK) return;
        try {
            if (PostgresClient().PQsendQuery(connection_, "ROLLBACK") == 1) PostgresClient().PQclear(Answer());
        } catch (const exporter::Failure&) {
            // A server that gave no answer undoes the transaction when the
            // connection ends.
        }
    }

private:
    [[noreturn]] void Fail(const std::string& message) {
        throw exporter::Failure(where_ + ": " + WithoutPasswords(message, url_));
    }

    // A connection given up on is not used again: what it would answer is
    // no longer known.
    void Usable() {
        if (givenUp_) Fail(givenUpWhy_);
    }

    // The connect_timeout the connection was started with, in libpq's
    // sense: 0 waits as long as it takes.
    std::chrono::milliseconds UrlConnectLimit(std::chrono::milliseconds otherwise) const {
        PQconninfoOption* options = PostgresClient().PQconninfo(connection_);
        std::chrono::milliseconds limit = otherwise;
        for (const PQconninfoOption* option = options; option != nullptr && option->keyword != nullptr; ++option) {
            if (std::strcmp(option->keyword, "connect_timeout") != 0 || option->val == nullptr) continue;
            const long long seconds = std::strtoll(option->val, nullptr, 10);
            limit = seconds > 0 ? std::chrono::seconds(std::max(2LL, seconds)) : std::chrono::milliseconds(std::chrono::hours(24 * 365));
        }
        PostgresClient().PQconninfoFree(options);
        return limit;
    }

    // Drives the connection's start to its end; false when it failed or
    // had not finished by `until`.
    bool Connected(Clock::time_point until) {
        if (PostgresClient().PQstatus(connection_) == CONNECTION_BAD) return false;
        started_ = Clock::now();
        PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
        for (;;) {
            if (polling == PGRES_POLLING_OK) return true;
            if (polling == PGRES_POLLING_FAILED) return false;
            timedOut_.clear();
            if (PollSocket(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT, until)) {
                polling = PostgresClient().PQconnectPoll(connection_);
            } else if (!timedOut_.empty()) {
                return false;
            }
        }
    }

    // Waits up to one step for the socket to be ready for `events`: true
    // when it is. When it is not and the wait is over (the time is past
    // `until`, or the waiting hook ended it), timedOut_ says why.
    bool PollSocket(short events, Clock::time_point until) {
        pollfd socket{PostgresClient().PQsocket(connection_), events, 0};
        if (socket.fd < 0) {
            timedOut_ = "the connection has no socket";
            return false;
        }
        const int ready = ::poll(&socket, 1, static_cast<int>(kPollStep.count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) {
            timedOut_ = std::string("cannot wait for the server: ") + std::strerror(errno);
        } else if (Clock::now() >= until) {
            timedOut_ = "no answer from the server within " + std::to_string(Seconds(until - started_)) + " s";
        } else if (wait_.waiting && !wait_.waiting()) {
            timedOut_ = "the wait for the server was cut short";
        }
        return false;
    }

    static long long Seconds(Clock::duration duration) {
        return std::max<long long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(duration).count() / 1000);
    }

    // Sends what libpq still holds and waits until it holds a whole answer
    // (or knows the connection failed). A server silent for the limit, or a
    // waiting hook that says no, gives the connection up: the call fails,
    // and so does every later one.
    void Await() {
        Usable();
        started_ = Clock::now();
        for (;;) {
            const int unsent = PostgresClient().PQflush(connection_);
            if (unsent < 0) return;  // PQgetResult tells the failure
            if (unsent == 0 && PostgresClient().PQisBusy(connection_) == 0) return;
            const Clock::time_point until =
                answerLimit_.count() > 0 ? started_ + answerLimit_ : Clock::time_point::max();
            timedOut_.clear();
            const auto events = static_cast<short>(POLLIN | (unsent != 0 ? POLLOUT : 0));
            if (PollSocket(events, until)) {
                // Any word from the server starts the silence afresh.
                started_ = Clock::now();
                if (PostgresClient().PQconsumeInput(connection_) != 1) return;
            } else if (!timedOut_.empty()) {
                givenUp_ = true;
                givenUpWhy_ = timedOut_;
                Fail(givenUpWhy_);
            }
        }
    }

    // Waits, within the same limit as an answer, until libpq may take more
    // of a COPY's rows.
    void AwaitWritable() {
        if (PostgresClient().PQflush(connection_) <= 0) return;
        const Clock::time_point until = answerLimit_.count() > 0 ? started_ + answerLimit_ : Clock::time_point::max();
        timedOut_.clear();
        if (PollSocket(POLLOUT, until)) {
            started_ = Clock::now();
        } else if (!timedOut_.empty()) {
            givenUp_ = true;
            givenUpWhy_ = timedOut_;
            Fail(givenUpWhy_);
        }
    }

    PGresult* NextResult() {
        Await();
        return PostgresClient().PQgetResult(connection_);
    }

    // The answer to the one statement just sent, as PQexec gives it: its
    // result, or the first failure among its results.
    PGresult* Answer() {
        PGresult* kept = nullptr;
        try {
            for (PGresult* result = NextResult(); result != nullptr; result = NextResult()) {
                const ExecStatusType status = PostgresClient().PQresultStatus(kept);
                if (kept != nullptr && status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
                    PostgresClient().PQclear(result);
                    continue;
                }
                PostgresClient().PQclear(kept);
                kept = result;
            }
        } catch (const exporter::Failure&) {
            PostgresClient().PQclear(kept);
            throw;
        }
        return kept;
    }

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
        Usable();
        const std::string name = NewName();
        if (PostgresClient().PQsendPrepare(connection_, name.c_str(), sql.c_str(), 0, nullptr) != 1) {
            Fail(ConnectionMessage());
        }
        PGresult* result = Answer();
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

    // Reads the answer to the COPY last sent, if it is still due; its
    // failure, or the one that ended it on the way, is thrown here.
    void CopyAnswer() {
        if (!copyAnswerDue_) return;
        copyAnswerDue_ = false;
        std::string failure = std::move(copyFailure_);
        copyFailure_.clear();
        PGresult* result = Answer();
        if (PostgresClient().PQresultStatus(result) != PGRES_COMMAND_OK && failure.empty()) {
            failure = ResultMessage(result);
        }
        PostgresClient().PQclear(result);
        if (!failure.empty()) Fail(failure);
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
            PGresult* result = NextResult();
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

    const std::string url_;  // only to take its password out of libpq's texts
    const std::string where_;
    const WaitLimit wait_;
    std::chrono::milliseconds answerLimit_{0};  // 0: none
    Clock::time_point started_{};
    std::string timedOut_;
    bool givenUp_ = false;
    std::string givenUpWhy_;
    PGconn* connection_ = nullptr;
    std::map<std::string, std::string> names_;
    std::vector<std::string> preparedInPipeline_;
    int preparedCount_ = 0;
    bool copyAnswerDue_ = false;  // a COPY's rows are sent, its answer not read yet
    std::string copyFailure_;     // what ended that COPY on the client's side
    int pending_ = 0;
    int64_t sentRows_ = 0;
};

}  // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& url, const WaitLimit& wait, Access access) {
    return std::make_unique<PostgresDatabase>(url, wait, access);
}

}  // namespace archive
