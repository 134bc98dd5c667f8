#ifndef TAVROSA_TESTS_COMMON_TEMP_FOLDER_H
#define TAVROSA_TESTS_COMMON_TEMP_FOLDER_H

// A fresh folder under GoogleTest's temporary folder, removed with its content at the end of the
// scope; and the path type for a UTF-8 name, so that the tests' own file calls reach the same
// file as the engine's on every system (the narrow calls of Windows read the ANSI code page).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

namespace tavrosa {
namespace test {

inline std::filesystem::path nativePath(const std::string& utf8) { return std::filesystem::u8path(utf8); }

inline std::string slurpFile(const std::string& utf8)
{
	std::ifstream in(nativePath(utf8), std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void spitFile(const std::string& utf8, const std::string& bytes)
{
	std::ofstream out(nativePath(utf8), std::ios::binary);
	out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class tempFolder_t
{
public:
	explicit tempFolder_t(const std::string& stem)
	{
		std::random_device entropy;
		for (int attempt = 0; attempt < 100 && folder.empty(); ++attempt)
		{
			const std::filesystem::path p = std::filesystem::path(::testing::TempDir()) /
			                                (stem + "_" + std::to_string(entropy()));
			std::error_code ec;
			if (std::filesystem::create_directory(p, ec)) folder = p;
		}
	}
	~tempFolder_t()
	{
		std::error_code ec;
		if (!folder.empty()) std::filesystem::remove_all(folder, ec);
	}
	tempFolder_t(const tempFolder_t&) = delete;
	tempFolder_t& operator=(const tempFolder_t&) = delete;

	// Empty when no folder could be made.
	const std::filesystem::path& path() const { return folder; }
	// The folder as a UTF-8 string, the engine's form of a path.
	std::string utf8() const { return folder.u8string(); }

private:
	std::filesystem::path folder;
};

} // namespace test
} // namespace tavrosa

#endif
