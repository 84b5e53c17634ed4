#include "decode/time_compare.h"

namespace decode {

platform::Stream* TimeDiffStream;
const char* const MonthTable[13] = {" ",   "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void ResetTimeCompare() { TimeDiffStream = nullptr; }

}  // namespace decode
