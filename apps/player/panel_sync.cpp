/*
 * Keeps several players on one clock by correcting each of them on a timer. Join measures a
 * recording and stores it as a Member. Play, Pause, Step, SetSpeed and SeekTo change m_clock and
 * then call Tick, which passes each member to Follow. Follow gives a player at most one order per
 * call and holds further corrections while a seek or step is outstanding. OnDecoded fills g_stamps
 * on the play threads, and Shown and SequenceOf read them to tell where a player stands.
 */
#include "apps/player/panel_sync.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "apps/player/geometry.h"
#include "apps/player/recording_header.h"
#include "vireo/vireo.h"

namespace {

constexpr int kTickMs = 40;
// Player ids index g_stamps modulo this number, so two ids that differ by 128 would share an
// entry.
constexpr int kSlots = 128;

// The last decoded picture of each engine slot, written on the play threads.
struct SlotStamp {
    std::atomic<uint32_t> timestamp{0};
    // Compared for equality only, so the count may wrap.
    std::atomic<uint32_t> sequence{0};
};
SlotStamp g_stamps[kSlots];

int32_t OnDecoded(int32_t slot, const VQ_DECAV_INFO *info) {
    if (slot < 0 || slot >= kSlots || !info || info->kind != 0 || !info->extra) return 0;
    g_stamps[slot].timestamp.store(info->extra->timestamp, std::memory_order_relaxed);
    // The release comes after the time stamp is stored, so a reader that sees the new count with
    // an acquire load also sees that stamp or a later one.
    g_stamps[slot].sequence.fetch_add(1, std::memory_order_release);
    return 0;
}

uint32_t SequenceOf(int id) {
    return g_stamps[id % kSlots].sequence.load(std::memory_order_acquire);
}

}  // namespace

PanelSync::PanelSync(QObject *parent) : QObject(parent) {
    m_wall.start();
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &PanelSync::Tick);
}

PanelSync::~PanelSync() = default;

// Refuses a negative player id, a panel that already joined and a player without a frame count,
// and changes nothing then.
bool PanelSync::Join(int panel, int playerId, const QString &path) {
    if (playerId < 0 || m_members.count(panel)) return false;
    const int count = VQ_GetFrameCount(playerId);
    if (count <= 0) return false;
    uint32_t begin = 0, end = 0;
    const bool stamped = VQ_GetBeginEndTimeStamp(playerId, &begin, &end) == 0 && end > begin;
    const int rate = VQ_GetFrameRate(playerId);
    Member m;
    m.id = playerId;
    m.beginTs = stamped ? begin : 0;
    // There is one gap fewer than there are frames: stamps 1000 to 5000 over 101 frames give 4000
    // / 100 = 40 ms. An unknown frame rate counts as 25, also 40 ms.
    m.frameCount = count;
    // Without usable time stamps at both ends the frame rate spaces the frames.
    m.period = stamped && count > 1 ? static_cast<double>(end - begin) / (count - 1) : 1000.0 / (rate > 0 ? rate : 25);
    m.length = stamped ? end - begin : static_cast<int64_t>(std::lround(m.period * (count - 1)));
    // A recording without a usable start time begins where the timeline begins.
    const std::optional<int64_t> start = FileStartTime(path);
    // Begin() is read before m is added, so it reflects the earlier members only.
    m.start = start ? *start : (m_members.empty() ? 0 : Begin());
    VQ_RegisterNotifyGetDecAV(playerId, OnDecoded, 1);
    m.joinSequence = SequenceOf(playerId);
    // Taken as shown, so that the first tick pauses and blanks it when the clock lies outside it.
    m.covering = true;
    // Must be read before the insertion. Only the first member sets the clock; later ones fit into
    // the timeline as it runs.
    const bool first = m_members.empty();
    m_members[panel] = m;
    if (first) m_clock.Set(m.start, Wall());
    if (!m_timer.isActive()) m_timer.start();
    return true;
}

void PanelSync::Leave(int panel) {
    auto it = m_members.find(panel);
    if (it == m_members.end()) return;
    VQ_RegisterNotifyGetDecAV(it->second.id, nullptr, 1);
    m_members.erase(it);
    if (m_members.empty()) m_timer.stop();
}

void PanelSync::LeaveAll() {
    while (!m_members.empty()) Leave(m_members.begin()->first);
}

void PanelSync::Play() {
    if (m_members.empty()) return;
    // Playing from the end starts over at the beginning.
    if (Now() >= End()) m_clock.Set(Begin(), Wall());
    m_clock.Start(Wall());
    emit ClockChanged();
    Tick();
}

void PanelSync::Pause() {
    m_clock.Stop(Wall());
    emit ClockChanged();
    Tick();
}

// Stops a running clock first, then moves it by one period. With members at 40 and 20 ms the clock
// moves 20 ms, so the slower panel may keep its picture for a step.
void PanelSync::Step(int direction) {
    if (m_members.empty()) return;
    if (m_clock.Running()) m_clock.Stop(Wall());
    double period = 0;
    const int64_t now = Now();
    for (const auto &[panel, m] : m_members) {
        if (Covers(m, now) && (period == 0 || m.period < period)) period = m.period;
    }
    // In a gap between recordings no member covers the clock, and this default still lets it move.
    if (period == 0) period = 40;
    const int64_t next = now + static_cast<int64_t>(std::lround(direction * period));
    m_clock.Set(std::clamp(next, Begin(), End()), Wall());
    emit ClockChanged();
    Tick();
}

void PanelSync::SetSpeed(int step) {
    m_speedStep = std::clamp(step, 1, 9);
    m_clock.SetRate(geometry::SpeedRate(m_speedStep), Wall());
    emit ClockChanged();
    Tick();
}

void PanelSync::SeekTo(int64_t instant) {
    if (m_members.empty()) return;
    instant = std::clamp(instant, Begin(), End());
    m_clock.Set(instant, Wall());
    for (auto &[panel, m] : m_members) {
        // Only members shown before and after the jump are sent off here, replacing any
        // outstanding order. Follow, through Tick, seeks those newly covered and pauses those left
        // behind.
        if (m.covering && Covers(m, instant)) SeekMember(m, instant);
    }
    emit ClockChanged();
    Tick();
}

void PanelSync::SeekToPermille(int permille) {
    const int64_t span = End() - Begin();
    // Multiplying before dividing keeps the precision: a span of 90000 ms at 250 gives 22500.
    SeekTo(Begin() + span * std::clamp(permille, 0, 1000) / 1000);
}

int PanelSync::NowPermille() const {
    const int64_t span = End() - Begin();
    if (span <= 0) return 0;
    return static_cast<int>(std::clamp<int64_t>((Now() - Begin()) * 1000 / span, 0, 1000));
}

int64_t PanelSync::Now() const {
    return m_clock.Now(Wall());
}

int64_t PanelSync::Begin() const {
    int64_t begin = INT64_MAX;
    for (const auto &[panel, m] : m_members) begin = std::min(begin, m.start);
    return m_members.empty() ? 0 : begin;
}

int64_t PanelSync::End() const {
    int64_t end = INT64_MIN;
    for (const auto &[panel, m] : m_members) end = std::max(end, m.start + m.length);
    return m_members.empty() ? 0 : end;
}

std::optional<int64_t> PanelSync::ShownInstant(int panel) const {
    auto it = m_members.find(panel);
    if (it == m_members.end()) return std::nullopt;
    return Shown(it->second);
}

bool PanelSync::Covering(int panel) const {
    auto it = m_members.find(panel);
    return it != m_members.end() && it->second.covering;
}

std::optional<int64_t> PanelSync::InstantOfFrame(int panel, int index) const {
    auto it = m_members.find(panel);
    if (it == m_members.end()) return std::nullopt;
    return InstantAt(it->second, index);
}

// While the clock runs, the right speed is enough and drift is not looked at. While it is paused,
// the picture must lie within half a frame period of the clock.
bool PanelSync::Settled() const {
    const int64_t now = Now();
    for (const auto &[panel, m] : m_members) {
        const bool cover = Covers(m, now);
        if (cover != m.covering || m.op != Member::Op::None) return false;
        if (!cover) continue;
        if (m_clock.Running()) {
            if (m.mode != m_speedStep) return false;
            continue;
        }
        const std::optional<int64_t> shown = Shown(m);
        if (m.mode != 0 || !shown || std::abs(static_cast<double>(*shown - now)) > m.period / 2) return false;
    }
    return true;
}

void PanelSync::Tick() {
    if (m_clock.Running() && Now() > End()) {
        // Stopped first, then set back, because the clock has already run past the end by up to a
        // tick or more.
        m_clock.Stop(Wall());
        m_clock.Set(End(), Wall());
        emit ClockChanged();
    }
    // Read once, so that all members are judged against the same instant.
    const int64_t now = Now();
    for (auto &[panel, m] : m_members) {
        const bool was = m.covering;
        Follow(m, now);
        if (was && !m.covering) emit Uncovered(panel);
        if (m.covering) m.blankTicks = 0;
    }
}

void PanelSync::Follow(Member &m, int64_t now) {
    if (!Covers(m, now)) {
        if (m.covering) {
            VQ_Pause(m.id);
            m.covering = false;
            m.mode = 0;
            m.op = Member::Op::None;
            // The picture in hand when the pause came is still drawn: blank a few ticks later.
            m.blankTicks = 3;
        } else if (m.blankTicks > 0 && --m.blankTicks == 0) {
            // Reached once, on the third tick after the pause, as the count goes 3, 2, 1, 0.
            VQ_RefreshPlay(m.id, 0, 0, 0);
        }
        return;
    }
    if (m.op != Member::Op::None) {
        const bool done = OperationDone(m);
        // Past its deadline an order is given up, and the code below judges the panel afresh.
        if (!done && Wall() < m.opDeadline) return;
        // The seek's own play order follows its picture: the next order waits one tick.
        if (done && !m.opSeenDone) {
            m.opSeenDone = true;
            return;
        }
        m.op = Member::Op::None;
    }
    // The player still stands where it was paused, so it is sent to the clock without looking at
    // drift.
    if (!m.covering) {
        m.covering = true;
        SeekMember(m, now);
        return;
    }
    const std::optional<int64_t> shown = Shown(m);
    if (!shown) return;
    // Negative means the panel is behind the clock and must go forward.
    const double drift = static_cast<double>(*shown - now);
    if (m_clock.Running()) {
        // Speed comes before drift. A seek leaves mode at 5, so at other speeds this branch runs
        // again after each seek.
        if (m.mode != m_speedStep) {
            ApplySpeed(m);
            return;
        }
        if (std::abs(drift) > Tolerance(m)) SeekMember(m, now);
        return;
    }
    if (m.mode != 0) {
        VQ_Pause(m.id);
        m.mode = 0;
        return;
    }
    if (std::abs(drift) <= m.period / 2) return;
    // A seek plays on until the pause behind it arrives, a few pictures late (more
    // with sound): only far off does another seek help; near, steps close in.
    if (std::abs(drift) > 25 * m.period) {
        SeekMember(m, now);
        return;
    }
    // Read before the step is ordered, since the expected index is counted from it.
    const int index = VQ_GetPlayingFrameNum(m.id);
    if (drift < 0)
        VQ_StepForward(m.id);
    else
        VQ_StepBackward(m.id);
    m.op = Member::Op::Step;
    m.opIndex = index + (drift < 0 ? 1 : -1);
    m.opSequence = SequenceOf(m.id);
    m.opSeenDone = false;
    m.opDeadline = Wall() + 1000;
}

bool PanelSync::OperationDone(const Member &m) const {
    // A step back decodes from the key frame before it, each picture reported:
    // only the frame number says it arrived.
    if (m.op == Member::Op::Step) return VQ_GetPlayingFrameNum(m.id) == m.opIndex;
    // Until a new picture arrives, the stamp still belongs to the place before the seek.
    if (SequenceOf(m.id) == m.opSequence) return false;
    const std::optional<int64_t> shown = Shown(m);
    return shown && std::abs(static_cast<double>(*shown - m.opTarget)) <= 3 * m.period;
}

void PanelSync::SeekMember(Member &m, int64_t instant) {
    const int index = IndexAt(m, instant);
    VQ_SeekEx(m.id, index);
    m.op = Member::Op::Seek;
    // The target is the chosen frame's own instant, not the requested one, so rounding does not
    // count as an error.
    m.opTarget = InstantAt(m, index);
    m.opSequence = SequenceOf(m.id);
    m.opSeenDone = false;
    m.opDeadline = Wall() + 2000;
    m.mode = 5;  // an exact seek ends playing at normal speed; a paused clock pauses it next
}

// Sets no op, so the next tick may already correct drift.
void PanelSync::ApplySpeed(Member &m) {
    const geometry::SpeedCall call = geometry::SpeedCallFor(m_speedStep);
    if (call.kind > 0)
        VQ_FastForward(m.id, call.argument);
    else if (call.kind < 0)
        VQ_SlowForward(m.id, call.argument);
    else
        VQ_Play(m.id);
    m.mode = m_speedStep;
}

// Frame numbers start at 1. With start 1000 and period 40, instant 1090 gives 90 / 40 = 2.25,
// rounded to 2, so frame 3; InstantAt turns that back into 1080.
int PanelSync::IndexAt(const Member &m, int64_t instant) const {
    const double frames = static_cast<double>(instant - m.start) / m.period;
    return std::clamp(static_cast<int>(std::lround(frames)) + 1, 1, m.frameCount);
}

int64_t PanelSync::InstantAt(const Member &m, int index) {
    return m.start + static_cast<int64_t>(std::lround((index - 1) * m.period));
}

std::optional<int64_t> PanelSync::Shown(const Member &m) const {
    const SlotStamp &s = g_stamps[m.id % kSlots];
    if (s.sequence.load(std::memory_order_acquire) != m.joinSequence) {
        const uint32_t ts = s.timestamp.load(std::memory_order_relaxed);
        // The unsigned difference survives a wrap of the 32-bit stamp: 500 after 4294967000 is 796
        // ms. The signed cast lets a picture before beginTs come out earlier than start.
        return m.start + static_cast<int64_t>(static_cast<int32_t>(ts - m.beginTs));
    }
    // No picture has been decoded since joining, so the frame number stands in.
    const int index = VQ_GetPlayingFrameNum(m.id);
    if (index <= 0) return std::nullopt;
    return InstantAt(m, index);
}

// A 40 ms period gives max(200, 120) = 200 ms, and 800 ms at a rate of 4. Rates below 1 count as
// 1.
double PanelSync::Tolerance(const Member &m) const {
    // Fast play shows key frames only and slow play moves in long frame periods:
    // the tolerance grows with the rate.
    return std::max(200.0, 3 * m.period) * std::max(1.0, geometry::SpeedRate(m_speedStep));
}
