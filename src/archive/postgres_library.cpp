// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/postgres_library.h"

#include <dlfcn.h>

#include <string>

#include "archive/database.h"

namespace archive {

namespace {

// The soname of the library the program was built against.
constexpr const char* kLibraryName = "libpq.so.5";

// Filled whole or not at all; the error says why not.
struct Loaded {
    PostgresLibrary functions{};
    std::string error;
};

Loaded Load() {
    Loaded loaded;
    void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        loaded.error = std::string("cannot load the PostgreSQL client library: ") + (why != nullptr ? why : kLibraryName);
        return loaded;
    }
#define QUORVEN_POSTGRES_LOOK_UP(name)                                                                  \
    loaded.functions.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                \
    if (loaded.functions.name == nullptr) {                                                             \
        loaded.error = std::string("the PostgreSQL client library ") + kLibraryName + " has no " #name; \
        return loaded;                                                                                  \
    }
    QUORVEN_POSTGRES_FUNCTIONS(QUORVEN_POSTGRES_LOOK_UP)
#undef QUORVEN_POSTGRES_LOOK_UP
    // The library stays loaded for the life of the process.
    return loaded;
}

}  // namespace

const PostgresLibrary& PostgresClient() {
    static const Loaded loaded = Load();
    if (!loaded.error.empty()) throw exporter::Failure(loaded.error);
    return loaded.functions;
}

}  // namespace archive
