// Runs a fuzz target without libFuzzer: over the files given, then over
// pseudo-random inputs (and mutations of the files) from a fixed seed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

// Calls the fuzz target's entry point directly from main, first on each file's bytes, which are
// kept as seeds, then on the generated inputs. The return value is ignored, so a failure shows
// only when the target itself stops the process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
    long iterations = 1000;
    std::vector<std::vector<uint8_t>> seeds;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc) {
            iterations = std::atol(argv[++i]);
            continue;
        }
        std::ifstream f(argv[i], std::ios::binary);
        // A file that cannot be opened becomes an empty seed, still run and counted.
        seeds.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(seeds.back().data(), seeds.back().size());
    }
    std::mt19937 rng(12345);
    for (long n = 0; n < iterations; ++n) {
        std::vector<uint8_t> input;
        // Even rounds mutate a seed; with no files, every round generates its bytes.
        if (!seeds.empty() && n % 2 == 0) {
            input = seeds[rng() % seeds.size()];
            for (int k = 0, flips = 1 + static_cast<int>(rng() % 16); k < flips && !input.empty(); ++k)
                input[rng() % input.size()] = static_cast<uint8_t>(rng());
            // About one mutation in four is also cut short, possibly to nothing.
            if (!input.empty() && rng() % 4 == 0) input.resize(rng() % input.size());
        } else {
            input.resize(rng() % 4096);
            // About one byte in eight takes any value; the others are 0, 1 or 2.
            for (auto &b : input) b = static_cast<uint8_t>(rng() % 8 == 0 ? rng() : (rng() % 3));
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%ld inputs run\n", iterations + static_cast<long>(seeds.size()));
    return 0;
}
