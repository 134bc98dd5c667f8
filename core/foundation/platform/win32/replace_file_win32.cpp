#include "core/foundation/platform/platform.h"
#include "core/foundation/platform/win32/utf16.h"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <string>

namespace tavrosa {
namespace platform {

namespace {

std::string systemMessage(DWORD code)
{
	wchar_t* text = nullptr;
	const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
	                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
	std::wstring w = n && text ? std::wstring(text, n) : std::wstring();
	if (text) ::LocalFree(text);
	while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ' || w.back() == L'.')) w.pop_back();
	std::string out;
	if (w.empty() || !win32::utf16ToUtf8(w, out)) out = "system error " + std::to_string(code);
	return out;
}

std::string reason(const char* what, const std::wstring& path, DWORD code)
{
	std::string p;
	win32::utf16ToUtf8(path, p);
	return std::string(what) + " '" + p + "': " + systemMessage(code);
}

std::size_t lastSeparator(const std::wstring& path)
{
	return path.find_last_of(L"\\/");
}

// The file a chain of links leads to. A target that does not exist yet, or is no link, is
// itself; the system's final path gives the resolved file of one that is.
std::wstring resolveLinks(const std::wstring& target)
{
	const DWORD attributes = ::GetFileAttributesW(target.c_str());
	if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return target;
	HANDLE h = ::CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
	                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (h == INVALID_HANDLE_VALUE) return target;
	std::wstring out(32768, L'\0');
	const DWORD n = ::GetFinalPathNameByHandleW(h, &out[0], static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
	::CloseHandle(h);
	if (n == 0 || n >= out.size()) return target;
	out.resize(n);
	return out;
}

// The form of a path that the wide calls take beyond MAX_PATH ("\\?\C:\...", "\\?\UNC\..."):
// the temporary's name is longer than the target's, and a target near the limit must still work.
// Devices ("\\.\NUL") and paths already in that form stay as they are.
std::wstring extendedPath(const std::wstring& path)
{
	const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
	if (n == 0) return path;
	std::wstring full(n, L'\0');
	const DWORD m = ::GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
	if (m == 0 || m >= n) return path;
	full.resize(m);
	if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
	if (full.size() >= 3 && full[0] == L'\\' && full[1] == L'\\' && full[2] != L'?' && full[2] != L'.')
		return L"\\\\?\\UNC\\" + full.substr(2);
	return path;
}

// A name no other writer picks at the same time: the process, a counter of this process and
// random bits, after the target's name cut to the 255 UTF-16 units a name may hold (never
// between the two halves of a surrogate pair).
std::wstring temporaryName(const std::wstring& destination, std::size_t nameMax)
{
	static std::atomic<unsigned long> counter{0};
	thread_local std::mt19937 random{std::random_device{}() ^ static_cast<unsigned>(::GetCurrentProcessId())};
	const std::size_t sep = lastSeparator(destination);
	const std::wstring folder = sep == std::wstring::npos ? std::wstring() : destination.substr(0, sep + 1);
	std::wstring name = sep == std::wstring::npos ? destination : destination.substr(sep + 1);
	wchar_t suffix[96];
	std::swprintf(suffix, sizeof suffix / sizeof suffix[0], L".%lu.%lu.%08x.tmp",
	              static_cast<unsigned long>(::GetCurrentProcessId()), counter.fetch_add(1),
	              static_cast<unsigned>(random()));
	const std::size_t room = nameMax > std::wcslen(suffix) ? nameMax - std::wcslen(suffix) : 0;
	if (name.size() > room) {
		std::size_t cut = room;
		if (cut > 0 && name[cut] >= 0xDC00 && name[cut] <= 0xDFFF) --cut;
		name.resize(cut);
	}
	return folder + name + suffix;
}

} // namespace

fileReplacement_t::~fileReplacement_t()
{
	abandon();
}

void fileReplacement_t::abandon()
{
	if (stream) std::fclose(stream);
	stream = nullptr;
	if (!temporary.empty()) {
		std::wstring w;
		if (win32::utf8ToUtf16(temporary, w)) ::DeleteFileW(w.c_str());
	}
	temporary.clear();
}

bool fileReplacement_t::open(const std::string& target, std::string& error)
{
	abandon();
	inPlace = false;
	std::wstring wtarget;
	if (target.empty()) {
		error = "no file name";
		return false;
	}
	if (!win32::utf8ToUtf16(target, wtarget)) {
		error = "the file name '" + target + "' is not valid UTF-8";
		return false;
	}
	const std::wstring wdest = resolveLinks(wtarget);
	destination = target;

	// A device or a pipe (NUL, CON, \\.\pipe\...) holds no file to keep: it is written directly.
	HANDLE probe = ::CreateFileW(wdest.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
	                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (probe != INVALID_HANDLE_VALUE) {
		const DWORD type = ::GetFileType(probe);
		BY_HANDLE_FILE_INFORMATION info;
		const bool folder = type == FILE_TYPE_DISK && ::GetFileInformationByHandle(probe, &info) &&
		                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
		::CloseHandle(probe);
		if (folder) {
			error = reason("cannot write", wdest, ERROR_DIRECTORY);
			return false;
		}
		if (type != FILE_TYPE_DISK) {
			inPlace = true;
			stream = ::_wfopen(wdest.c_str(), L"wb");
			if (!stream) error = reason("cannot open", wdest, ::GetLastError());
			return stream != nullptr;
		}
	}

	// Written beside the file under its full name, so that long paths work and the temporary is
	// on the same volume as the file it replaces.
	const std::wstring wfull = extendedPath(wdest);
	win32::utf16ToUtf8(wfull, destination);
	HANDLE h = INVALID_HANDLE_VALUE;
	std::wstring wtemp;
	DWORD code = 0, firstCode = 0;
	std::size_t nameMax = 255;
	for (int attempt = 0; attempt < 24 && h == INVALID_HANDLE_VALUE; ++attempt) {
		wtemp = temporaryName(wfull, nameMax);
		// CREATE_NEW: never an existing file, and so never through a link planted at that name.
		h = ::CreateFileW(wtemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
		if (h != INVALID_HANDLE_VALUE) break;
		code = ::GetLastError();
		if (!firstCode) firstCode = code;
		if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
		// A file system under the volume's own limit (one that counts bytes, as under Wine, or a
		// shorter one) refuses the long name: the target's part of it is cut shorter. Wine reports
		// the host's ENAMETOOLONG as a file not found, which creating a new file never is otherwise.
		if ((code == ERROR_FILENAME_EXCED_RANGE || code == ERROR_INVALID_NAME || code == ERROR_FILE_NOT_FOUND) &&
		    nameMax > 40) {
			nameMax = nameMax * 2 / 3;
			continue;
		}
		break;
	}
	if (h == INVALID_HANDLE_VALUE && firstCode != ERROR_FILE_EXISTS && firstCode != ERROR_ALREADY_EXISTS)
		code = firstCode;
	if (h == INVALID_HANDLE_VALUE) {
		error = reason("cannot create a temporary file for", wdest, code);
		return false;
	}
	win32::utf16ToUtf8(wtemp, temporary);
	const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
	if (fd < 0) {
		::CloseHandle(h);
		abandon();
		error = reason("cannot open", wtemp, ERROR_TOO_MANY_OPEN_FILES);
		return false;
	}
	stream = ::_fdopen(fd, "wb");
	if (!stream) {
		::_close(fd);
		abandon();
		error = reason("cannot open", wtemp, ERROR_TOO_MANY_OPEN_FILES);
		return false;
	}
	return true;
}

bool fileReplacement_t::commit(std::string& error)
{
	if (!stream) {
		error = "nothing open to write";
		return false;
	}
	std::FILE* f = stream;
	stream = nullptr;
	std::wstring wdest;
	win32::utf8ToUtf16(destination, wdest);
	if (inPlace) {
		const bool flushed = std::fflush(f) == 0;
		const bool closed = std::fclose(f) == 0;
		if (flushed && closed) return true;
		error = reason("cannot write", wdest, ERROR_WRITE_FAULT);
		return false;
	}
	::SetLastError(0);
	bool ok = flushFileToDisk(f);
	DWORD code = ok ? 0 : ::GetLastError();
	if (!ok && code == 0) code = ERROR_WRITE_FAULT;
	if (std::fclose(f) != 0 && ok) {
		ok = false;
		code = ERROR_WRITE_FAULT;
	}
	std::wstring wtemp;
	win32::utf8ToUtf16(temporary, wtemp);
	if (!ok) {
		error = reason("cannot write", wtemp, code);
		abandon();
		return false;
	}
	// Another process that has the target open for a moment (a second writer's rename, a reader)
	// makes the replacement fail with a sharing error: it is tried again for a short while.
	for (int attempt = 0;; ++attempt) {
		if (::MoveFileExW(wtemp.c_str(), wdest.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) break;
		code = ::GetLastError();
		if (attempt >= 50 || (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION)) {
			error = reason("cannot replace", wdest, code);
			abandon();
			return false;
		}
		::Sleep(10);
	}
	temporary.clear();
	return true;
}

} // namespace platform
} // namespace tavrosa
