/*
 * Spaces updates out; a refused call leaves m_last alone, so frequent polling cannot put off the
 * next update.
 */
#include "front/Throttle.h"

namespace kelvaro {

bool CThrottle::Due(Clock::time_point now, bool bForce) {
    if (!bForce && m_last && now - *m_last < m_interval) {
        return false;
    }
    m_last = now;
    return true;
}

}  // namespace kelvaro
