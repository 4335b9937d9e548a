// Synchronised panels: every joined recording is placed on one timeline by its
// header's start time plus its frames' time stamps, and one wall clock says which
// recorded instant all panels show. Play, pause, steps, speed and seeks move the
// clock; a tick every 40 ms brings each panel's player to the clock through the
// public interface only (seeks, steps, speeds, pause), judging where a panel
// stands by the time stamps of the pictures it decoded. A panel whose recording
// does not cover the clock's instant is paused and black until it does.
//
// Everything runs on the window's thread; the decoded-frame callback (on the
// players' play threads) only stores the last time stamp per engine slot.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <map>
#include <optional>

#include "apps/player/sync_clock.h"

class PanelSync : public QObject {
    Q_OBJECT
public:
    explicit PanelSync(QObject *parent = nullptr);
    ~PanelSync() override;

    // Places the recording of a panel's file player on the timeline; false when
    // the engine cannot say where its frames lie (not a complete recording file).
    bool Join(int panel, int playerId, const QString &path);
    void Leave(int panel);
    void LeaveAll();
    bool IsMember(int panel) const { return m_members.count(panel) != 0; }
    bool Empty() const { return m_members.empty(); }

    void Play();
    void Pause();
    // One picture forward (+1) or back (-1), at the clock: the shortest frame
    // period among the recordings shown.
    void Step(int direction);
    // Speed step 1..9 (5 = normal).
    void SetSpeed(int step);
    int SpeedStep() const { return m_speedStep; }
    bool Running() const { return m_clock.Running(); }

    void SeekTo(int64_t instant);
    // Permille of the common timeline.
    void SeekToPermille(int permille);
    int NowPermille() const;

    int64_t Now() const;
    int64_t Begin() const;
    int64_t End() const;
    // The recorded instant a panel shows, from its decoded pictures.
    std::optional<int64_t> ShownInstant(int panel) const;
    // Whether the panel's recording covers the clock's instant (else it is black).
    bool Covering(int panel) const;
    // The recorded instant a panel's frame index stands for.
    std::optional<int64_t> InstantOfFrame(int panel, int index) const;
    // All panels have settled: no seek or step outstanding, and paused panels show the clock's picture.
    bool Settled() const;

signals:
    // The clock changed (started, stopped, moved, changed rate, reached the end).
    void ClockChanged();
    // The clock left a panel's recording: its picture must go.
    void Uncovered(int panel);

private:
    struct Member {
        int id = -1;
        int64_t start = 0;     // instant of the first key frame
        int64_t length = 0;    // ms from the first key frame to the last frame
        uint32_t beginTs = 0;  // time stamp of the first key frame
        int frameCount = 0;
        double period = 40;     // ms per frame
        bool covering = false;  // shown: the clock lies inside the recording
        int mode = 0;           // what the player was last told: 0 paused, else the speed step it plays at
        enum class Op { None, Seek, Step } op = Op::None;
        int64_t opDeadline = 0;
        int64_t opTarget = 0;       // the instant a seek aims at
        int opIndex = 0;            // the frame index a step aims at
        int blankTicks = 0;         // ticks until an uncovered panel is blanked
        uint32_t opSequence = 0;    // decoded pictures counted when the operation began
        bool opSeenDone = false;    // done at the last tick; the next tick acts
        uint32_t joinSequence = 0;  // pictures decoded before joining do not count
    };

    int64_t Wall() const { return m_wall.elapsed(); }
    void Tick();
    void Follow(Member &m, int64_t now);
    bool OperationDone(const Member &m) const;
    void SeekMember(Member &m, int64_t instant);
    void ApplySpeed(Member &m);
    int IndexAt(const Member &m, int64_t instant) const;
    static bool Covers(const Member &m, int64_t instant) { return instant >= m.start && instant <= m.start + m.length; }
    // The recorded instant of a frame index, spaced by the frame period.
    static int64_t InstantAt(const Member &m, int index);
    std::optional<int64_t> Shown(const Member &m) const;
    double Tolerance(const Member &m) const;

    std::map<int, Member> m_members;
    SyncClock m_clock;
    QElapsedTimer m_wall;
    QTimer m_timer;
    int m_speedStep = 5;
};
