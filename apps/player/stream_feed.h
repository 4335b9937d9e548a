// Feeding files into the engine on the window's timers: a stream file (a
// recording pushed through a stream or VOD player, 2 MiB per tick, paced by the
// fill codes) and a YUV file (one planar 4:2:0 picture per tick).
#pragma once

#include <QFile>
#include <QSize>
#include <QString>
#include <atomic>

// The stream file's feeding. Only the window's thread calls it; the end flag is
// also read by the engine's event callback.
class StreamFeed {
public:
    static constexpr qint64 kChunk = 2097152;
    static constexpr int kNormalInterval = 500;
    static constexpr int kSlowInterval = 1000;

    // Opens the file and reads its 88-byte header; false when it cannot.
    bool Open(const QString &path, QByteArray *header);
    void Close();
    bool IsOpen() const { return m_file.isOpen(); }
    bool EndReached() const { return m_end.load(); }
    void ClearEnd() { m_end = false; }

    // One tick: reads up to 2 MiB, pushes it (also when empty, at the end) and
    // answers the timer period the next ticks should have (0: unchanged).
    int Feed(int playerId, int speedStep);

    // The period a fill code asks for: slower when nearly full (unless at the
    // fastest speed), faster when nearly empty (unless at the slowest); 0 keeps it.
    static int IntervalFor(int fillCode, int speedStep);

private:
    QFile m_file;
    std::atomic<bool> m_end{false};
};

// The YUV file's feeding: whole pictures of the given size, nothing after the end.
class YuvFeed {
public:
    bool Open(const QString &path);
    void Close() { m_file.close(); }
    bool IsOpen() const { return m_file.isOpen(); }
    void SetFrameSize(QSize size) { m_size = size; }
    QSize FrameSize() const { return m_size; }
    // One tick: pushes the next picture if it was read whole; false at the end.
    bool Feed(int playerId);
    // The pictures the engine took since the file was opened, and the whole
    // pictures the file holds at the frame size.
    int Pushed() const { return m_pushed; }
    int Total() const;

private:
    QFile m_file;
    QSize m_size{704, 576};
    qint64 m_fileSize = 0;
    int m_pushed = 0;
};
