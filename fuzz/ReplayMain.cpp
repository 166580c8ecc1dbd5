// The plain-program form of a fuzz target: feeds every file of the folders
// (or the files) named on the command line to LLVMFuzzerTestOneInput once,
// in name order, after LLVMFuzzerInitialize when the target has one. The
// normal test builds run each target this way on its seed corpus, so a target
// that no longer builds, or aborts on a seed, fails the tests.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder or file>...\n", argv[0]);
        return 2;
    }
    // Names are taken before the target's set-up, which may change the
    // working folder.
    std::vector<fs::path> names;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        names.push_back(fs::absolute(argv[i], ec));
    }
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> inputs;
    for (const fs::path& named : names) {
        std::error_code ec;
        if (fs::is_directory(named, ec)) {
            for (const fs::directory_entry& entry : fs::directory_iterator(named, ec))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else if (fs::is_regular_file(named, ec)) {
            inputs.push_back(named);
        } else {
            std::fprintf(stderr, "%s: no such corpus folder or file\n", named.c_str());
            return 2;
        }
    }
    // A corpus that went missing must not pass as a target that ran clean.
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 2;
    }
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "%s: cannot be read\n", input.c_str());
            return 2;
        }
        // Said first, so the input that aborts is the last one named.
        const std::size_t size = bytes.size();
        std::printf("%s (%zu bytes)\n", input.c_str(), size);
        std::fflush(stdout);
        // Never a null pointer, even for an empty input (as libFuzzer gives).
        bytes.push_back('\0');
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), size);
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
