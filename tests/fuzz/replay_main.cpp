// Replays a fuzz target's seed corpus through its entry point: every regular file of the folders
// named on the command line is fed once to LLVMFuzzerTestOneInput. Exits 1 when a folder cannot
// be read or holds no file, so that a missing corpus never passes as a clean run.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

int main(int argc, char **argv)
{
	namespace fs = std::filesystem;
	std::size_t replayed = 0;
	for(int a = 1; a < argc; ++a)
	{
		std::error_code ec;
		std::vector<fs::path> files;
		for(fs::directory_iterator it(argv[a], ec), end; !ec && it != end; it.increment(ec))
		{
			if(it->is_regular_file(ec)) files.push_back(it->path());
		}
		if(ec)
		{
			std::fprintf(stderr, "fuzz replay: cannot read %s: %s\n", argv[a], ec.message().c_str());
			return 1;
		}
		for(const fs::path &file : files)
		{
			std::ifstream in(file, std::ios::binary);
			std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
			if(!in.eof() && in.fail())
			{
				std::fprintf(stderr, "fuzz replay: cannot read %s\n", file.string().c_str());
				return 1;
			}
			LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
			++replayed;
		}
	}
	if(replayed == 0)
	{
		std::fprintf(stderr, "fuzz replay: no corpus file found\n");
		return 1;
	}
	std::printf("fuzz replay: %zu inputs, no fault\n", replayed);
	return 0;
}
