// SPDX-License-Identifier: GPL-3.0-or-later
// The PostgreSQL client library, loaded when a server archive is first
// opened rather than with the program: the terminal and the SQLite archive
// never need it, and the library with what it brings (TLS, Kerberos, LDAP)
// would be half of the terminal's resident memory.
#pragma once

#include <libpq-fe.h>

namespace archive {

#define QUORVEN_POSTGRES_FUNCTIONS(X)                                                                       \
    X(PQclear) X(PQconnectPoll) X(PQconnectStartParams) X(PQconninfo) X(PQconninfoFree) X(PQconsumeInput) X(PQenterPipelineMode)           \
    X(PQerrorMessage) X(PQexitPipelineMode) X(PQfinish) X(PQflush) X(PQfreemem) X(PQftype) X(PQgetResult)  \
    X(PQgetisnull) X(PQgetlength) X(PQgetvalue) X(PQisBusy) X(PQnfields) X(PQntuples) X(PQpipelineStatus)  \
    X(PQpipelineSync) X(PQputCopyData) X(PQputCopyEnd) X(PQresultErrorMessage) X(PQresultStatus) X(PQsendPrepare) X(PQsendQuery)            \
    X(PQsendQueryParams) X(PQsendQueryPrepared) X(PQsetNoticeProcessor) X(PQsetSingleRowMode)              \
    X(PQsetnonblocking) X(PQsocket) X(PQstatus) X(PQunescapeBytea)

struct PostgresLibrary {
#define QUORVEN_POSTGRES_POINTER(name) decltype(&::name) name;
    QUORVEN_POSTGRES_FUNCTIONS(QUORVEN_POSTGRES_POINTER)
#undef QUORVEN_POSTGRES_POINTER
};

// The library's functions, loaded on the first call from any thread;
// throws exporter::Failure naming the library when it cannot be loaded.
const PostgresLibrary& PostgresClient();

}  // namespace archive
