/*
 * Reads stream and YUV files piece by piece and pushes them into an engine player, one piece per
 * call. A stream file is opened first, which takes off its header, and each later call both
 * delivers a chunk and suggests the next timer period. The YUV side needs its frame size set
 * before feeding, since that decides how many bytes make a picture.
 */
#include "apps/player/stream_feed.h"

#include <QByteArray>
#include <algorithm>
#include <climits>

#include "apps/player/recording_header.h"
#include "vireo/vireo.h"

bool StreamFeed::Open(const QString &path, QByteArray *header) {
    Close();
    m_end = false;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) return false;
    *header = m_file.read(kRecordingHeaderSize);
    if (header->size() != kRecordingHeaderSize) {
        m_file.close();
        return false;
    }
    return true;
}

void StreamFeed::Close() {
    if (m_file.isOpen()) m_file.close();
}

int StreamFeed::Feed(int playerId, int speedStep) {
    if (!m_file.isOpen()) return 0;
    // Remembered so that a refused chunk can be read again from the same place.
    const qint64 position = m_file.pos();
    const QByteArray chunk = m_file.read(kChunk);
    // The end is signalled once: the file is closed here, so later calls return 0 before pushing
    // anything.
    if (chunk.isEmpty()) {
        m_end = true;
        m_file.close();
    }
    const int code = VQ_PutStreamToPlayer(playerId, reinterpret_cast<const uint8_t *>(chunk.constData()),
                                          static_cast<int32_t>(chunk.size()));
    // Refused bytes go again on the next tick.
    if (code == VQ_STREAM_REFUSED && m_file.isOpen()) m_file.seek(position);
    return IntervalFor(code, speedStep);
}

// At step 5 a nearly full player gives 1000 ms; at step 9 the same code gives 0, so fast playback
// is not starved.
int StreamFeed::IntervalFor(int fillCode, int speedStep) {
    if (fillCode == VQ_STREAM_FILL_HIGH && speedStep != 9) return kSlowInterval;
    if (fillCode == VQ_STREAM_FILL_LOW && speedStep != 1) return kNormalInterval;
    return 0;
}

bool YuvFeed::Open(const QString &path) {
    Close();
    m_pushed = 0;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) return false;
    m_fileSize = m_file.size();
    return true;
}

// A 4:2:0 picture takes one and a half bytes per pixel: 704 by 576 needs 608256 bytes, so a file
// of 1300000 bytes holds 2 pictures and the rest is not counted.
int YuvFeed::Total() const {
    const qint64 bytes = static_cast<qint64>(m_size.width()) * m_size.height() * 3 / 2;
    return bytes > 0 ? static_cast<int>(std::min<qint64>(m_fileSize / bytes, INT_MAX)) : 0;
}

bool YuvFeed::Feed(int playerId) {
    if (!m_file.isOpen()) return false;
    const qint64 bytes = static_cast<qint64>(m_size.width()) * m_size.height() * 3 / 2;
    if (bytes <= 0) return false;
    const QByteArray picture = m_file.read(bytes);
    if (picture.size() != bytes) return false;
    // Only pictures the engine accepted are counted, but the file moves on either way.
    if (VQ_PutStreamToPlayer(playerId, reinterpret_cast<const uint8_t *>(picture.constData()),
                             static_cast<int32_t>(picture.size())) == 0)
        ++m_pushed;
    return true;
}
