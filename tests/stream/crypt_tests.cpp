// Enciphered frames. The recordings here are enciphered by OpenSSL's command
// line, not by the engine's cipher, so a fault shared by enciphering and
// deciphering cannot hide; the pictures are compared by MD5 with those of the
// plain recording. Every test also scans what the engine logged for its keys.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/file_format.h"
#include "engine/core/slots.h"
#include "engine/stream/frame_cipher.h"
#include "engine/stream/stream_state.h"
#include "platform/log.h"
#include "tests/poll_until.h"
#include "tests/stream/demo_frames.h"
#include "vireo/vireo.h"

using namespace vireo;

namespace {

constexpr int kFrames = 60;  // key frames 1, 26 and 51 of the demo recording
const std::string kKey = "Zebra-7-Quartz!";
const std::string kWrongKey = "zebra-7-quartz?";

bool WaitFor(const std::function<bool()> &done, int ms = 20000) {
    return test::PollUntil(done, ms, 2);
}

std::string Hex(const uint8_t *p, size_t n) {
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}
std::vector<uint8_t> Unhex(const std::string &s) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return out;
}

// A scratch folder of this process, removed with everything in it.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        std::string t = ::testing::TempDir() + "/crypt_XXXXXX";
        if (mkdtemp(t.data())) path = t;
    }
    ~ScratchDir() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
};

// The keystream blocks of the frame numbers under a key, by `openssl enc` in
// ECB mode over the counter blocks; the key is padded with 0xFF to 16 bytes.
std::vector<std::vector<uint8_t>> OpensslKeystreams(const std::string &key, const std::vector<uint32_t> &numbers) {
    std::vector<uint8_t> padded(key.begin(), key.begin() + static_cast<long>(std::min<size_t>(key.size(), 16)));
    padded.resize(16, 0xFF);
    ScratchDir dir;
    EXPECT_FALSE(dir.path.empty());
    {
        std::ofstream in(dir.path + "/counters", std::ios::binary);
        for (uint32_t n : numbers) {
            uint8_t block[16] = {};
            PutLe32(block, n);
            in.write(reinterpret_cast<const char *>(block), 16);
        }
    }
    const std::string command = "openssl enc -aes-128-ecb -nopad -K " + Hex(padded.data(), 16) + " -in '" + dir.path +
                                "/counters' -out '" + dir.path + "/blocks'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream out(dir.path + "/blocks", std::ios::binary);
    const std::vector<uint8_t> all((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    std::vector<std::vector<uint8_t>> blocks;
    EXPECT_EQ(all.size(), numbers.size() * 16);
    for (size_t i = 0; i * 16 + 16 <= all.size(); ++i)
        blocks.emplace_back(all.begin() + 16 * i, all.begin() + 16 * i + 16);
    return blocks;
}

using Recording = test::DemoFrames;
Recording LoadDemo() {
    return test::ReadDemoFrames(kFrames);
}

// Frames from index `from` on enciphered under the key, as a recorder does it.
Recording Encipher(Recording r, size_t from, const std::string &key) {
    std::vector<uint32_t> numbers;
    for (size_t i = from; i < r.frames.size(); ++i) numbers.push_back(Le32(r.frames[i].data() + 12));
    const auto blocks = OpensslKeystreams(key, numbers);
    for (size_t i = from; i < r.frames.size() && i - from < blocks.size(); ++i) {
        std::vector<uint8_t> &f = r.frames[i];
        f[30] = static_cast<uint8_t>((f[30] & ~3) | 2);
        for (size_t b = 0; b < 64 && kFrameHeaderSize + b < f.size(); ++b)
            f[kFrameHeaderSize + b] ^= blocks[i - from][b % 16];
    }
    return r;
}

// Per player: the MD5 of every picture in order, and the events by code.
struct Watch {
    std::mutex lock;
    std::vector<std::string> pictures;
    std::atomic<int> events[8] = {};
    size_t Count() {
        std::lock_guard<std::mutex> g(lock);
        return pictures.size();
    }
    std::vector<std::string> From(size_t at) {
        std::lock_guard<std::mutex> g(lock);
        return {pictures.begin() + static_cast<long>(std::min(at, pictures.size())), pictures.end()};
    }
};

int32_t OnPicture(int32_t, const uint8_t *data, int32_t size, const VQ_DEC_FRAME_INFO *info, void *user) {
    if (info->kind != 1 || size <= 0) return 0;
    uint8_t md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data, static_cast<size_t>(size), md, &n, EVP_md5(), nullptr);
    auto *w = static_cast<Watch *>(user);
    std::lock_guard<std::mutex> g(w->lock);
    w->pictures.push_back(Hex(md, n));
    return 0;
}
int32_t OnEvent(int32_t, uint32_t code, void *user) {
    if (code < 8) ++static_cast<Watch *>(user)->events[code];
    return 0;
}

// The engine, a log sink catching every line, and the keys that must never be
// found in it.
class CryptTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogSink([this](const char *line) {
            std::lock_guard<std::mutex> g(logLock);
            log += line;
        });
        ASSERT_EQ(VQ_CreateSystem(), 0);
    }
    void TearDown() override {
        for (int id : ids) VQ_DeletePlayer(id);
        while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
        SetLogSink({});
        for (const std::string &k : {kKey, kWrongKey}) {
            const std::string hex = Hex(reinterpret_cast<const uint8_t *>(k.data()), k.size());
            std::string lower = log;
            for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(log.find(k.substr(0, 6)), std::string::npos) << "a key in the log:\n" << log;
            EXPECT_EQ(lower.find(hex.substr(0, 12)), std::string::npos) << "a key in the log:\n" << log;
        }
    }
    // Players still send events while TearDown deletes them: their watches live
    // as long as the fixture.
    Watch &NewWatch() { return watches.emplace_back(); }
    int Watched(int id, Watch &w) {
        if (id < 0) return id;
        ids.push_back(id);
        VQ_SetDecCallBack(id, OnPicture, &w);
        VQ_RegisterCommonEventCallBack_V4(id, OnEvent, &w);
        return id;
    }
    static void SetKey(int id, const std::string &key) {
        ASSERT_EQ(VQ_SetVideoDecryptKey(id, key.data(), static_cast<int32_t>(key.size())), 0);
    }
    // Pushes everything, again whenever the buffer is full.
    static void Push(int id, const std::vector<uint8_t> &bytes) {
        for (size_t at = 0; at < bytes.size();) {
            const size_t n = std::min<size_t>(65536, bytes.size() - at);
            if (VQ_PutStreamToPlayer(id, bytes.data() + at, static_cast<int32_t>(n)) == -11) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            at += n;
        }
    }
    static int Queued(int id) {
        StreamState &s = *PlayerOf(id)->m_pStream;
        ScopedLock g(s.m_csFrameList);
        return s.m_pFrameList->Count();
    }
    // What playing the plain recording as a file shows.
    std::vector<std::string> PlainPictures(const Recording &r) {
        r.Write(dir.path + "/plain.sdv");
        Watch &w = NewWatch();
        const int id = Watched(VQ_CreatePlayerFromFile(0, (dir.path + "/plain.sdv").c_str(), 0, 0, 0, 0, 0), w);
        EXPECT_GE(id, 0);
        VQ_Play(id);
        EXPECT_TRUE(WaitFor([&] { return w.events[LPARAM_PLAY_END] > 0; }));
        VQ_DeletePlayer(id);
        ids.pop_back();
        return w.From(0);
    }
    // True when nothing more is shown or raised for a while.
    static bool Settles(Watch &w) {
        size_t before = w.Count();
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            if (w.Count() == before) return true;
            before = w.Count();
        }
        return false;
    }

    ScratchDir dir;
    std::mutex logLock;
    std::string log;
    std::list<Watch> watches;  // outlive TearDown, which deletes the players writing into them
    std::vector<int> ids;
};

}  // namespace

TEST(FrameCipher, Fips197KnownAnswers) {
    // FIPS-197 appendices B and C.1.
    const struct {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    };
    for (const auto &c : cases) {
        uint8_t out[16];
        ASSERT_TRUE(AesEncryptBlock(Unhex(c.key).data(), Unhex(c.plain).data(), out));
        EXPECT_EQ(Hex(out, 16), c.cipher);
    }
}

TEST(FrameCipher, KeysOfEveryLengthMatchTheCommandLineCipher) {
    // Up to 16 bytes the key is padded with 0xFF; beyond, only its first 16 count.
    const std::string longKey = "0123456789abcdefGHIJKLMNOPQRSTUVWXYZ-the-rest-is-kept-but-unused-and-cut-after-64";
    for (const std::string &key : {std::string("k"), kKey, longKey.substr(0, 16), longKey.substr(0, 17), longKey}) {
        SCOPED_TRACE(key.size());
        CLS_DecryptKey k;
        k.Set(reinterpret_cast<const uint8_t *>(key.data()), static_cast<int32_t>(key.size()));
        uint8_t cipherKey[16], block[16];
        ASSERT_TRUE(k.CipherKey(cipherKey));
        ASSERT_TRUE(FrameKeystream(cipherKey, 0x01020304u, block));
        const auto expected = OpensslKeystreams(key, {0x01020304u});
        ASSERT_EQ(expected.size(), 1u);
        EXPECT_EQ(Hex(block, 16), Hex(expected[0].data(), 16));
        char back[80] = {};
        EXPECT_EQ(k.Get(reinterpret_cast<uint8_t *>(back), sizeof back), 0);
        EXPECT_EQ(std::string(back), key.substr(0, 64));
    }
}

TEST(FrameCipher, DeciphersInPlaceOnlyWhatTheFrameHolds) {
    // A frame of mode 21 whose payload is `payload` bytes, followed by a canary.
    auto makeFrame = [](size_t payload, uint8_t flags, const std::string &key) {
        FrameHeader h;
        h.sync = 0x02000000;
        h.frameLength = static_cast<uint32_t>(kFrameHeaderSize + payload);
        h.frameNumber = 77;
        h.videoLength = static_cast<uint32_t>(payload);
        h.flags = flags;
        std::vector<uint8_t> f(kFrameHeaderSize + payload + 16, 0xAA);
        WriteFrameHeader(h, f.data());
        const uint8_t start[4] = {0, 0, 0, 1};
        std::memcpy(f.data() + kFrameHeaderSize, start, std::min<size_t>(4, payload));
        for (size_t i = 4; i < payload; ++i) f[kFrameHeaderSize + i] = static_cast<uint8_t>(i);
        std::vector<uint8_t> plain = f;
        if (IsEnciphered(flags)) {
            const auto block = OpensslKeystreams(key, {77})[0];
            for (size_t i = 0; i < std::min<size_t>(payload, 64); ++i) f[kFrameHeaderSize + i] ^= block[i % 16];
        }
        return std::make_pair(f, plain);
    };
    CLS_DecryptKey key, wrong, none;
    key.Set(reinterpret_cast<const uint8_t *>(kKey.data()), static_cast<int32_t>(kKey.size()));
    wrong.Set(reinterpret_cast<const uint8_t *>(kWrongKey.data()), static_cast<int32_t>(kWrongKey.size()));
    const struct {
        size_t payload;
        uint8_t flags;
        const CLS_DecryptKey *key;
        int decoderIndex, headerMode, result;
        bool deciphered;
    } cases[] = {
        {200, 2, &key, 3, 21, kDecryptOk, true},   // the first 64 bytes only
        {20, 2, &key, 0, 21, kDecryptOk, true},    // a short payload, up to its end
        {4, 0xFE, &key, 3, 21, kDecryptOk, true},  // other flag bits do not matter
        {200, 2, &wrong, 3, 21, kDecryptKeyWrong, false},
        {200, 2, &none, 3, 21, kDecryptNoKey, false},
        {200, 0, &none, 3, 21, kDecryptNotEnciphered, false},
        {200, 2, &key, 1, 21, kDecryptNotEnciphered, false},  // other decoders never decipher
        {2, 2, &key, 3, 21, kDecryptBadFrame, false},         // no room for the check
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "payload " << c.payload << " flags " << int(c.flags) << " result "
                                        << c.result);
        auto [frame, plain] = makeFrame(c.payload, c.flags, kKey);
        const std::vector<uint8_t> before = frame;
        EXPECT_EQ(DecipherFrame(frame.data(), static_cast<int64_t>(kFrameHeaderSize + c.payload), c.headerMode,
                                c.decoderIndex, *c.key),
                  c.result);
        EXPECT_EQ(frame, c.deciphered ? plain : before);
    }
}

TEST(FrameCipher, KeyBytesAreWipedWhenReplacedAndWhenGone) {
    alignas(CLS_DecryptKey) unsigned char storage[sizeof(CLS_DecryptKey)];
    auto holds = [&storage](const std::string &k) {
        return std::search(storage, storage + sizeof storage, k.begin(), k.end()) != storage + sizeof storage;
    };
    auto *k = new (storage) CLS_DecryptKey;
    const std::string first = "the-first-key-of-forty-bytes-0123456789";
    k->Set(reinterpret_cast<const uint8_t *>(first.data()), static_cast<int32_t>(first.size()));
    ASSERT_TRUE(holds(first));
    k->Set(reinterpret_cast<const uint8_t *>(kKey.data()), static_cast<int32_t>(kKey.size()));
    EXPECT_FALSE(holds(first.substr(kKey.size())));  // no tail of the longer key left behind
    ASSERT_TRUE(holds(kKey));
    k->~CLS_DecryptKey();
    EXPECT_FALSE(holds(kKey.substr(0, 4)));
}

TEST_F(CryptTest, KeyCallsKeepCutAndClearTheKey) {
    Recording r = LoadDemo();
    ASSERT_EQ(r.frames.size(), static_cast<size_t>(kFrames)) << "data/demo.sdv";
    const int id = VQ_CreatePlayerFromStream(0, r.header.data(), 88);
    ASSERT_GE(id, 0);
    ids.push_back(id);
    char buf[100];
    EXPECT_EQ(VQ_SetVideoDecryptKey(id + 1, "abc", 3), -1);
    EXPECT_EQ(VQ_GetVideoDecryptKey(id, buf, 0), -1);
    EXPECT_EQ(VQ_GetVideoDecryptKey(id, nullptr, 10), -1);
    EXPECT_EQ(VQ_GetVideoDecryptKey(id, buf, 10), 0);  // no key: nothing copied
    SetKey(id, "twelve bytes");
    EXPECT_EQ(VQ_GetVideoDecryptKey(id, buf, 10), -2);
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(VQ_GetVideoDecryptKey(id, buf, 12), 0);
    EXPECT_EQ(std::string(buf), "twelve bytes");
    const std::string seventy(70, 'x');
    SetKey(id, seventy);
    EXPECT_EQ(VQ_GetVideoDecryptKey(id, buf, 63), -2);
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(VQ_GetVideoDecryptKey(id, buf, 64), 0);
    EXPECT_EQ(std::string(buf), seventy.substr(0, 64));
    EXPECT_EQ(VQ_SetVideoDecryptKey(id, nullptr, 5), 0);  // clears
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(VQ_GetVideoDecryptKey(id, buf, 1), 0);
    EXPECT_EQ(buf[0], 0);
}

TEST_F(CryptTest, FilePlayerRestsWithoutTheKeyAndResumesFromTheKeyFrame) {
    const Recording plain = LoadDemo();
    ASSERT_EQ(plain.frames.size(), static_cast<size_t>(kFrames)) << "data/demo.sdv";
    ASSERT_EQ(plain.frames[25][8], 0) << "frame 26 is a key frame";
    const std::vector<std::string> reference = PlainPictures(plain);
    ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames));

    // Enciphered from frame 30, inside the group of key frame 26.
    Encipher(plain, 29, kKey).Write(dir.path + "/enciphered.sdv");
    Watch &w = NewWatch();
    const int id = Watched(VQ_CreatePlayerFromFile(0, (dir.path + "/enciphered.sdv").c_str(), 0, 0, 0, 0, 0), w);
    ASSERT_GE(id, 0);
    VQ_Play(id);
    ASSERT_TRUE(WaitFor([&] { return w.events[LPARAM_NEED_DECRYPT_KEY] > 0; }));
    ASSERT_TRUE(Settles(w));
    EXPECT_EQ(w.events[LPARAM_NEED_DECRYPT_KEY], 1);
    const std::vector<std::string> before = w.From(0);
    ASSERT_LE(before.size(), 29u);
    EXPECT_EQ(before,
              std::vector<std::string>(reference.begin(), reference.begin() + static_cast<long>(before.size())));

    SetKey(id, kWrongKey);
    VQ_Play(id);
    ASSERT_TRUE(WaitFor([&] { return w.events[LPARAM_DECRYPT_KEY_FAILED] > 0; }));
    ASSERT_TRUE(Settles(w));
    EXPECT_EQ(w.events[LPARAM_DECRYPT_KEY_FAILED], 1);
    EXPECT_EQ(w.events[LPARAM_NEED_DECRYPT_KEY], 1);
    EXPECT_EQ(w.events[LPARAM_DECRYPT_SUCCESS], 0);
    EXPECT_EQ(w.events[LPARAM_PLAY_END], 0);

    // The right key: play takes up again from key frame 26, to the end. The
    // decoder first completes the picture of frame 29, whose last slice was
    // still pending when the file went back.
    const size_t shown = w.Count();
    SetKey(id, kKey);
    VQ_Play(id);
    ASSERT_TRUE(WaitFor([&] { return w.events[LPARAM_PLAY_END] > 0; }));
    EXPECT_EQ(w.events[LPARAM_DECRYPT_SUCCESS], 1);
    EXPECT_EQ(w.events[LPARAM_DECRYPT_KEY_FAILED], 1);
    EXPECT_EQ(w.events[LPARAM_NEED_DECRYPT_KEY], 1);
    std::vector<std::string> expected = {reference[28]};
    expected.insert(expected.end(), reference.begin() + 25, reference.end());
    EXPECT_EQ(w.From(shown), expected);
}

TEST_F(CryptTest, LivePlayerDropsWhatItCannotDecipherAndGoesOn) {
    const Recording plain = LoadDemo();
    ASSERT_EQ(plain.frames.size(), static_cast<size_t>(kFrames)) << "data/demo.sdv";
    ASSERT_EQ(plain.frames[50][8], 0) << "frame 51 is a key frame";
    const std::vector<std::string> reference = PlainPictures(plain);
    ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames));
    const Recording enciphered = Encipher(plain, 0, kKey);

    Watch &w = NewWatch();
    const int id = Watched(VQ_CreatePlayerFromStream(0, plain.header.data(), 88), w);
    ASSERT_GE(id, 0);
    VQ_Play(id);
    // No key: the first group is dropped, with one event.
    Push(id, enciphered.Bytes(0, 25));
    ASSERT_TRUE(WaitFor([&] { return Queued(id) == 0 && w.events[LPARAM_STREAM_SEARCH_END] > 0; }));
    EXPECT_EQ(w.events[LPARAM_NEED_DECRYPT_KEY], 1);
    // A wrong key: the second group goes the same way.
    SetKey(id, kWrongKey);
    w.events[LPARAM_STREAM_SEARCH_END] = 0;
    Push(id, enciphered.Bytes(25, 50));
    ASSERT_TRUE(WaitFor([&] { return Queued(id) == 0 && w.events[LPARAM_STREAM_SEARCH_END] > 0; }));
    EXPECT_EQ(w.events[LPARAM_DECRYPT_KEY_FAILED], 1);
    EXPECT_EQ(w.Count(), 0u);
    // The right key, no new play request: the third group is shown.
    SetKey(id, kKey);
    Push(id, enciphered.Bytes(50));
    // The last frame's picture waits in the decoder for a frame that does not come.
    ASSERT_TRUE(WaitFor([&] { return w.Count() >= 9; }));
    ASSERT_TRUE(Settles(w));
    EXPECT_EQ(w.From(0), std::vector<std::string>(reference.begin() + 50, reference.end() - 1));
    EXPECT_EQ(w.events[LPARAM_DECRYPT_SUCCESS], 1);
    EXPECT_EQ(w.events[LPARAM_NEED_DECRYPT_KEY], 1);
    EXPECT_EQ(w.events[LPARAM_DECRYPT_KEY_FAILED], 1);
    // Plain frames and then deciphered ones again: no change worth an event.
    std::vector<uint8_t> mixed = plain.Bytes(0, 3);
    const std::vector<uint8_t> more = enciphered.Bytes(3, 6);
    mixed.insert(mixed.end(), more.begin(), more.end());
    const size_t shown = w.Count();
    Push(id, mixed);
    ASSERT_TRUE(WaitFor([&] { return w.Count() >= shown + 6; }));
    EXPECT_EQ(w.events[LPARAM_DECRYPT_SUCCESS], 1);
    std::lock_guard<std::mutex> g(logLock);
    EXPECT_FALSE(log.empty()) << "the log is caught";
}

TEST_F(CryptTest, LivePlayerTakesUpAtAKeyFrameAfterFramesItDropped) {
    // While frames are dropped the last frame number stays that of the last
    // frame played: a key set in the middle of a group makes the rest of the
    // group lost frames, not pictures decoded without their references.
    const Recording plain = LoadDemo();
    ASSERT_EQ(plain.frames.size(), static_cast<size_t>(kFrames)) << "data/demo.sdv";
    const std::vector<std::string> reference = PlainPictures(plain);
    ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames));
    const Recording enciphered = Encipher(plain, 10, kKey);

    Watch &w = NewWatch();
    const int id = Watched(VQ_CreatePlayerFromStream(0, plain.header.data(), 88), w);
    ASSERT_GE(id, 0);
    VQ_Play(id);
    Push(id, enciphered.Bytes(0, 15));
    ASSERT_TRUE(WaitFor([&] { return Queued(id) == 0 && w.events[LPARAM_NEED_DECRYPT_KEY] > 0; }));
    SetKey(id, kKey);
    Push(id, enciphered.Bytes(15));
    ASSERT_TRUE(WaitFor([&] { return w.Count() >= 10 + 34; }));
    ASSERT_TRUE(Settles(w));
    std::vector<std::string> expected(reference.begin(), reference.begin() + 10);
    expected.insert(expected.end(), reference.begin() + 25, reference.end() - 1);
    EXPECT_EQ(w.From(0), expected);
    EXPECT_EQ(w.events[LPARAM_DECRYPT_SUCCESS], 1);
}

TEST_F(CryptTest, VodPlayerRestsOnTheFrameAndResumesFromIt) {
    const Recording plain = LoadDemo();
    ASSERT_EQ(plain.frames.size(), static_cast<size_t>(kFrames)) << "data/demo.sdv";
    const std::vector<std::string> reference = PlainPictures(plain);
    ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames));
    // Plain up to frame 29, enciphered from frame 30 on.
    const Recording enciphered = Encipher(plain, 29, kKey);

    Watch &w = NewWatch();
    const int id = Watched(VQ_CreatePlayerFromVoD(0, plain.header.data(), 88), w);
    ASSERT_GE(id, 0);
    Push(id, enciphered.Bytes());
    ASSERT_EQ(VQ_SetVoDPlayerOver(id), 0);
    const std::string capture = dir.path + "/capture.sdv";
    ASSERT_EQ(VQ_StartCaptureFile(id, capture.c_str(), 0), 0);
    VQ_Play(id);
    ASSERT_TRUE(WaitFor([&] { return w.events[LPARAM_NEED_DECRYPT_KEY] > 0; }));
    ASSERT_TRUE(Settles(w));
    EXPECT_EQ(Queued(id), kFrames - 29) << "frame 30 stays at the front";
    EXPECT_EQ(w.events[LPARAM_NEED_DECRYPT_KEY], 1);

    SetKey(id, kWrongKey);
    VQ_Play(id);
    ASSERT_TRUE(WaitFor([&] { return w.events[LPARAM_DECRYPT_KEY_FAILED] > 0; }));
    ASSERT_TRUE(Settles(w));
    EXPECT_EQ(Queued(id), kFrames - 29);
    EXPECT_EQ(w.events[LPARAM_STREAM_OVER], 0);

    SetKey(id, kKey);
    VQ_Play(id);
    ASSERT_TRUE(WaitFor([&] { return w.events[LPARAM_STREAM_OVER] > 0; }));
    EXPECT_EQ(w.From(0), reference) << "every picture once, in order";
    // Capture took every frame once, as it came: still enciphered.
    ASSERT_EQ(VQ_StopCaptureFile(id), 0);
    std::ifstream in(capture, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> captured(bytes.begin() + static_cast<long>(std::min(bytes.size(), kFileHeaderSize)),
                                  bytes.end());
    EXPECT_EQ(captured, enciphered.Bytes());
    EXPECT_EQ(w.events[LPARAM_DECRYPT_SUCCESS], 1);
    EXPECT_EQ(w.events[LPARAM_NEED_DECRYPT_KEY], 1);
    EXPECT_EQ(w.events[LPARAM_DECRYPT_KEY_FAILED], 1);
}
