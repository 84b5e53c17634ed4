#include "link/receive_driver.h"

namespace serial {

Ring ReceiveRing[kPortCount];

void ResetReceiveDriver() {
    for (Ring& ring : ReceiveRing) {
        delete[] ring.buffer;
        ring.buffer = nullptr;
        ring.head.store(0);
        ring.tail.store(0);
        ring.installed = false;
    }
}

}  // namespace serial
