#pragma once
// What the ALSA wave-output tests share: a sink that records the notices, a
// ring of buffers as the audio component keeps one, and byte patterns that
// show a lost, repeated or reordered piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wave_out.h"

namespace zelvo::wave::test {

// A folder of the test run's own under the temporary folder, made before the
// first ALSA call (ALSA reads its configuration then) and removed at the end.
class TTestFolder {
public:
    void Make(const char* Prefix) {
        std::string Templ = (std::filesystem::temp_directory_path() / (std::string(Prefix) + "-XXXXXX")).string();
        ASSERT_NE(mkdtemp(Templ.data()), nullptr);
        Path = Templ;
    }
    void Remove() {
        std::error_code Ec;
        std::filesystem::remove_all(Path, Ec);
    }
    std::filesystem::path Path;
};

struct TNote {
    Notice N;
    HWaveOut H;
    WaveHdr* Hdr;
};

class TSink final : public INoticeSink {
public:
    void PostNotice(Notice N, HWaveOut H, WaveHdr* Hdr) override {
        std::lock_guard L(M);
        Log.push_back({N, H, Hdr});
        Cv.notify_all();
    }
    // The limit only keeps a hang from blocking the run.
    bool WaitFor(size_t Count, std::chrono::milliseconds Limit = std::chrono::seconds(20)) {
        std::unique_lock L(M);
        return Cv.wait_for(L, Limit, [&] { return Log.size() >= Count; });
    }
    std::vector<TNote> Notes() {
        std::lock_guard L(M);
        return Log;
    }
    size_t Size() {
        std::lock_guard L(M);
        return Log.size();
    }

private:
    std::mutex M;
    std::condition_variable Cv;
    std::vector<TNote> Log;
};

WaveFormatEx Format(uint16_t Channels, uint32_t Rate, uint16_t Bits) {
    WaveFormatEx F;
    F.nChannels = Channels;
    F.nSamplesPerSec = Rate;
    F.wBitsPerSample = Bits;
    F.nBlockAlign = static_cast<uint16_t>(Bits / 8 * Channels);
    F.nAvgBytesPerSec = Rate * F.nBlockAlign;
    return F;
}

// Different in every buffer and at every byte, so that a lost, repeated or
// reordered piece shows.
std::vector<uint8_t> Pattern(size_t Bytes, uint32_t Seed) {
    std::vector<uint8_t> V(Bytes);
    uint32_t X = Seed * 2654435761u + 12345u;
    for (auto& B : V) {
        X = X * 1103515245u + 12345u;
        B = static_cast<uint8_t>(X >> 16);
    }
    return V;
}

// Size and first difference; a dump of two long byte vectors says nothing.
::testing::AssertionResult SameBytes(const std::vector<uint8_t>& Got, const std::vector<uint8_t>& Want) {
    const auto [G, W] = std::mismatch(Got.begin(), Got.end(), Want.begin(), Want.end());
    if (G == Got.end() && W == Want.end()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Got.size() << " bytes captured, " << Want.size()
                                         << " written; first difference at byte " << (G - Got.begin());
}

// A ring of buffers and their headers, as the audio component keeps them.
struct TRing {
    TRing(size_t Count, size_t Bytes) : Data(Count, std::vector<uint8_t>(Bytes)), Hdrs(Count) {
        for (size_t I = 0; I < Count; ++I) {
            Hdrs[I].lpData = Data[I].data();
            Hdrs[I].dwBufferLength = static_cast<uint32_t>(Bytes);
        }
    }
    // Fills slot I with the next piece of the stream and remembers it.
    WaveHdr* Fill(size_t I) {
        const auto P = Pattern(Hdrs[I].dwBufferLength, Pieces++);
        std::copy(P.begin(), P.end(), Data[I].begin());  // in place: the header points there
        Stream.insert(Stream.end(), P.begin(), P.end());
        Hdrs[I].dwFlags = WHDR_PREPARED;
        return &Hdrs[I];
    }
    std::vector<std::vector<uint8_t>> Data;
    std::vector<WaveHdr> Hdrs;
    std::vector<uint8_t> Stream;  // everything written, in order
    uint32_t Pieces = 0;
};

} // namespace zelvo::wave::test
