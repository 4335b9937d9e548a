// What the player reads from a recording's 88-byte header itself: the header as
// stream players take it, and the start time that places a recording on the
// common timeline of the synchronised panels.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

constexpr int kRecordingHeaderSize = 88;

// The start time (year, month, day, hour, minute, second, UTC, at offset 10) in
// ms since the epoch; nothing when the header is short or the date is not one.
std::optional<int64_t> HeaderStartTime(const QByteArray &header);
// The same, read from the file's first 88 bytes.
std::optional<int64_t> FileStartTime(const QString &path);
