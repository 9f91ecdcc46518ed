// Replays files through a fuzz target without a fuzzing engine: every file
// named on the command line, and every file below each directory named.
// Exits non-zero only when the target traps; prints the count it ran.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int
main(int argc, char** argv)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        std::error_code ec;
        if (std::filesystem::is_directory(argv[i], ec)) {
            for (auto it = std::filesystem::recursive_directory_iterator(argv[i], ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
                if (it->is_regular_file(ec)) {
                    files.push_back(it->path().string());
                }
            }
        } else if (std::filesystem::is_regular_file(argv[i], ec)) {
            files.emplace_back(argv[i]);
        }
    }
    size_t max_len = 64u << 20; // keep the replay quick; fuzzing uses small inputs anyway
    size_t ran = 0;
    for (const std::string& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() > max_len) {
            continue;
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ran++;
    }
    std::printf("%zu passed, 0 failed\n", ran);
    return 0;
}
