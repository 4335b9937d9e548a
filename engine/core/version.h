#pragma once

namespace vireo {
// How many times the version was read from its source (tests check the cache).
int VersionReadCount();
}  // namespace vireo
