// SPDX-License-Identifier: GPL-3.0-or-later
// The three-decimal text of page 1's figures against printf's "%*.3f",
// which it stands in for: hand-picked values where rounding, sign or width
// could go wrong, and a sweep over floats of every magnitude.
#include "telemetry/decimal_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace {

std::string Formatted(float value, size_t width) {
    char text[telemetry::kDecimalTextSize];
    const size_t length = telemetry::FormatThreeDecimals(text, sizeof text, value, width);
    EXPECT_LE(length, sizeof text);
    return std::string(text, length);
}

std::string Printed(float value, size_t width) {
    char text[64];
    std::snprintf(text, sizeof text, "%*.3f", static_cast<int>(width), static_cast<double>(value));
    return text;
}

TEST(DecimalTextTest, EdgeValuesReadAsPrintfWritesThem) {
    const float kLargest = std::numeric_limits<float>::max();
    const float values[] = {
        0.0f,
        -0.0f,
        12.3f,
        -5.5f,
        // Exact ties go to the even neighbour: 0.062, 0.188, 1.062.
        0.0625f,
        0.1875f,
        -0.0625f,
        1.0625f,
        // Negative values that round to zero keep their sign.
        -0.0004f,
        -0.0005f,
        0.0005f,
        0.0004999f,
        999.9995f,
        -999.9995f,
        9999999.0f,
        -100000.0f,
        // Around 2^52 thousandths, where the library's conversion takes over.
        4503599627370.0f,
        4503599627371.0f,
        1e20f,
        -1e30f,
        kLargest,
        -kLargest,
        std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::min(),
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(),
        -std::numeric_limits<float>::quiet_NaN(),
    };
    for (const float value : values) {
        for (const size_t width : {size_t{0}, size_t{5}, size_t{6}, size_t{7}}) {
            EXPECT_EQ(Formatted(value, width), Printed(value, width)) << "width " << width;
        }
    }
}

TEST(DecimalTextTest, FloatsOfEveryMagnitudeReadAsPrintfWritesThem) {
    // A prime stride over the bit patterns meets every exponent and sign,
    // many significands of each, and the nans and infinities.
    int differences = 0;
    for (uint64_t bits = 0; bits <= UINT32_MAX; bits += 7919) {
        const float value = std::bit_cast<float>(static_cast<uint32_t>(bits));
        if (Formatted(value, 7) != Printed(value, 7) && ++differences <= 10) {
            ADD_FAILURE() << "bits " << std::hex << bits << ": " << Formatted(value, 7) << " against "
                          << Printed(value, 7);
        }
    }
    EXPECT_EQ(differences, 0);
}

}  // namespace
