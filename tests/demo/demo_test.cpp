#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/device_node.h"
#include "tests/common/temp_folder.h"

#ifdef _WIN32
#include "core/foundation/platform/win32/utf16.h"
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using tavrosa::test::nativePath;
using tavrosa::test::slurpFile;

// Runs the demonstration program in `folder` with the arguments (UTF-8); its exit code, or -1
// when it could not be started. Its standard output goes to `output`.
int runDemo(const std::string& folder, const std::vector<std::string>& args, const std::string& output)
{
#ifdef _WIN32
	std::wstring command = L"\"" + nativePath(TAV_DEMO_PROGRAM).wstring() + L"\"";
	for (const std::string& a : args)
	{
		std::wstring w;
		if (!tavrosa::platform::win32::utf8ToUtf16(a, w)) return -1;
		command += L" \"" + w + L"\"";
	}
	SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
	HANDLE out = ::CreateFileW(nativePath(output).wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
	                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
	if (out == INVALID_HANDLE_VALUE) return -1;
	STARTUPINFOW si{};
	si.cb = sizeof si;
	si.dwFlags = STARTF_USESTDHANDLES;
	si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
	si.hStdOutput = out;
	si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
	PROCESS_INFORMATION pi{};
	const std::wstring cwd = nativePath(folder).wstring();
	const BOOL started = ::CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, cwd.c_str(), &si, &pi);
	::CloseHandle(out);
	if (!started) return -1;
	::WaitForSingleObject(pi.hProcess, INFINITE);
	DWORD code = 0;
	::GetExitCodeProcess(pi.hProcess, &code);
	::CloseHandle(pi.hThread);
	::CloseHandle(pi.hProcess);
	return static_cast<int>(code);
#else
	const pid_t pid = ::fork();
	if (pid < 0) return -1;
	if (pid == 0)
	{
		const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (fd < 0 || ::dup2(fd, 1) < 0 || ::chdir(folder.c_str()) != 0) ::_exit(126);
		std::vector<char*> argv{const_cast<char*>(TAV_DEMO_PROGRAM)};
		for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
		argv.push_back(nullptr);
		::execv(TAV_DEMO_PROGRAM, argv.data());
		::_exit(127);
	}
	int status = 0;
	if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
	return WEXITSTATUS(status);
#endif
}

bool isPng(const std::string& path)
{
	return slurpFile(path).compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

bool hasScene(const std::string& path)
{
	return slurpFile(path).find("</scene>") != std::string::npos;
}

struct Demo : ::testing::Test
{
	tavrosa::test::tempFolder_t work{"tav_demo"};
	std::string folder = work.utf8();
	std::string output = folder + "/../" + work.path().filename().u8string() + ".out";
	void TearDown() override { std::filesystem::remove(nativePath(output)); }
};

} // namespace

// Installed, the program's own folder is seldom the user's to write: it writes into the current
// folder, or into the folder it is given (a name in any script), and prints the paths.
TEST_F(Demo, WritesIntoTheCurrentFolderOrTheFolderItIsGiven)
{
	ASSERT_EQ(runDemo(folder, {}, output), 0);
	EXPECT_TRUE(isPng(folder + "/tavrosa.png"));
	EXPECT_TRUE(hasScene(folder + "/tavrosa.xml"));
	EXPECT_NE(slurpFile(output).find("tavrosa.png"), std::string::npos);

	const std::string named = "Zo\xc3\xab \xe6\x97\xa5\xe6\x9c\xac \xce\x94";  // "Zoë 日本 Δ"
	ASSERT_TRUE(std::filesystem::create_directory(nativePath(folder + "/" + named)));
	ASSERT_EQ(runDemo(folder, {named}, output), 0);
	EXPECT_TRUE(isPng(folder + "/" + named + "/tavrosa.png"));
	EXPECT_TRUE(hasScene(folder + "/" + named + "/tavrosa.xml"));
	EXPECT_NE(slurpFile(output).find(named + "/tavrosa.xml"), std::string::npos);
}

// A picture or a scene file that could not be written is a failure, whatever came before it.
TEST_F(Demo, FailedWritesEndWithExitCodeOne)
{
	EXPECT_EQ(runDemo(folder, {"no such folder"}, output), 1);
	EXPECT_EQ(runDemo(folder, {"one", "two"}, output), 2) << "usage";
#ifndef _WIN32
	// A link to a full device, the test's own where it may make one (a fault that renamed a file
	// over the link's destination would then replace the test's node, not the system's).
	const std::string own = folder + "/../" + work.path().filename().u8string() + ".full";
	const std::string device = tavrosa::test::makeDeviceNode(own, 1, 7) ? own : "/dev/full";
	if (!std::filesystem::exists(device)) GTEST_SKIP() << "no full device";
	std::filesystem::create_symlink(device, folder + "/tavrosa.xml");
	EXPECT_EQ(runDemo(folder, {}, output), 1);
	EXPECT_EQ(slurpFile(output).find("scene recorded"), std::string::npos);
	EXPECT_TRUE(std::filesystem::is_symlink(folder + "/tavrosa.xml"));
	if (device == own) std::filesystem::remove(own);
#endif
}
