// The wall clock of the synchronised panels: a recorded instant (ms since the
// epoch, UTC) that runs at a rate while the clock runs.
#pragma once

#include <cstdint>

class SyncClock {
public:
    // `wall` is any steady millisecond count; the clock only compares its values.
    int64_t Now(int64_t wall) const {
        if (!m_running) return m_anchor;
        return m_anchor + static_cast<int64_t>(static_cast<double>(wall - m_anchorWall) * m_rate);
    }
    bool Running() const { return m_running; }
    double Rate() const { return m_rate; }

    void Start(int64_t wall) {
        if (m_running) return;
        m_anchorWall = wall;
        m_running = true;
    }
    void Stop(int64_t wall) {
        m_anchor = Now(wall);
        m_running = false;
    }
    void SetRate(double rate, int64_t wall) {
        m_anchor = Now(wall);
        m_anchorWall = wall;
        m_rate = rate;
    }
    void Set(int64_t instant, int64_t wall) {
        m_anchor = instant;
        m_anchorWall = wall;
    }

private:
    int64_t m_anchor = 0;
    int64_t m_anchorWall = 0;
    double m_rate = 1.0;
    bool m_running = false;
};
