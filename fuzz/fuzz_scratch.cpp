// SPDX-License-Identifier: GPL-3.0-or-later
// The fuzz targets' scratch directory. The examples directory is the one of
// the source tree this build came from (QUORVEN_EXAMPLES_DIR).
#include "fuzz_scratch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fuzz_scratch {

void EnterScratchDirectory() {
    // mkdtemp fills in the six X's in place, so pattern then names the new directory for the copy
    // and the chdir.
    std::string pattern = std::filesystem::temp_directory_path() / "quorven-fuzz.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("quorven fuzz: mkdtemp");
        std::abort();
    }
    // Copied before the chdir, while a relative examples path still resolves; copy_file throws on
    // a subdirectory, so the examples must be plain files.
    for (const auto& entry : std::filesystem::directory_iterator(QUORVEN_EXAMPLES_DIR)) {
        std::filesystem::copy_file(entry.path(), std::filesystem::path(pattern) / entry.path().filename());
    }
    if (chdir(pattern.c_str()) != 0) {
        std::perror("quorven fuzz: chdir");
        std::abort();
    }
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

// "wb" empties an existing file first, so nothing of a longer earlier input remains.
void WriteFile(const char* name, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) std::abort();
    // Zero bytes skip fwrite, where data may be null, and leave an empty file.
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzz_scratch
