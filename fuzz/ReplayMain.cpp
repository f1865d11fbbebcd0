// Replays a fuzz corpus without libFuzzer: every regular file below the given folders (or every
// file named) goes through the target once. Used as a test and under the sanitizers. A folder or
// file that is missing, and a folder without inputs, fail the replay.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void RunOne(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER_OR_FILE...\n", argv[0]);
        return 2;
    }
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(arg, error)) {
            int inFolder = 0;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
                if (entry.is_regular_file()) {
                    RunOne(entry.path());
                    ++inFolder;
                }
            // A corpus that went missing would otherwise pass without testing anything.
            if (inFolder == 0) {
                std::fprintf(stderr, "%s: the corpus folder holds no inputs\n", argv[i]);
                return 1;
            }
            count += inFolder;
        } else if (std::filesystem::is_regular_file(arg, error)) {
            RunOne(arg);
            ++count;
        } else {
            std::fprintf(stderr, "%s: no such corpus folder or file\n", argv[i]);
            return 1;
        }
    }
    std::printf("%d inputs replayed\n", count);
    return 0;
}
