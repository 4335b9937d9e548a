/*
 * Turns the six 16-bit date and time fields of a recording header into a UTC timestamp.
 */
#include "apps/player/recording_header.h"

#include <QDateTime>
#include <QFile>

namespace {

int U16(const QByteArray &b, int offset) {
    // Little-endian; the casts stop a negative char from spreading its sign. Bytes E8 07 give
    // 2024.
    return static_cast<uint8_t>(b[offset]) | (static_cast<uint8_t>(b[offset + 1]) << 8);
}

}  // namespace

std::optional<int64_t> HeaderStartTime(const QByteArray &header) {
    if (header.size() < kRecordingHeaderSize) return std::nullopt;
    const QDate date(U16(header, 10), U16(header, 12), U16(header, 14));
    const QTime time(U16(header, 16), U16(header, 18), U16(header, 20));
    if (!date.isValid() || !time.isValid() || date.year() < 1970) return std::nullopt;
    return QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
}

std::optional<int64_t> FileStartTime(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // A shorter file yields fewer bytes, which HeaderStartTime refuses.
    return HeaderStartTime(f.read(kRecordingHeaderSize));
}
